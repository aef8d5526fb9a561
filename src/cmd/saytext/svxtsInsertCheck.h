/* Whether a message text may be printed as a format with a number of
 * string inserts. */
#ifndef SVXTS_INSERT_CHECK_H
#define SVXTS_INSERT_CHECK_H

#ifdef __cplusplus
extern "C" {
#endif

/* Most inserts saytext passes to the text. */
#define SVXTS_MAX_INSERTS 4

/* 1 when the text can be formatted with that many string inserts: every
 * percent sign (but a last character) is followed by '%', 's' or a
 * positional "<digit>$s" whose digit is 1 to the number of inserts; the
 * percent signs, each counted, are no more than the inserts; plain and
 * positional inserts are not mixed; and with more than SVXTS_MAX_INSERTS
 * inserts (none of which are passed) the text takes none. Else 0. */
int svxtsCheckInserts(const char *text, int inserts);

#ifdef __cplusplus
}
#endif

#endif
