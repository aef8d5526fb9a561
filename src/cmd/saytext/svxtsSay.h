/* saytext's work: one catalogued message, chosen by its symbolic name,
 * printed on standard output with up to four string inserts. */
#ifndef SVXTS_SAY_H
#define SVXTS_SAY_H

#ifdef __cplusplus
extern "C" {
#endif

/* Prints the message named name with count inserts and a line feed: 0 when
 * printed or when no message has that name (nothing printed), 2 when its
 * text does not fit the inserts (KLVDT3020E printed instead). */
int svxtsSay(const char *name, int count, char **inserts);

#ifdef __cplusplus
}
#endif

#endif
