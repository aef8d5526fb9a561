/* Texts of one policy for polshow: the DN lists of its display and the
 * poledit command line that recreates it. Texts are new strings from the C
 * allocator; null means memory ran out. */
#ifndef SVXTP_DISPLAY_H
#define SVXTP_DISPLAY_H

#include "core/policy/svxop.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Longest escaped DN a display shows; longer ones are cut. */
#define SVXTP_DISPLAY_DN_LIMIT 2048

/* "NONE", "INTEGRITY", "PRIVACY", or "" for any other value. */
const char *svxtpQopAsString(VXLONG qop);

/* For every DN: a newline, two blanks and the DN with '"' and '\' escaped
 * by a backslash, cut at SVXTP_DISPLAY_DN_LIMIT bytes; "-" for none. */
char *svxtpDnListText(char *const *dns);

/* The policy's name as an export writes it: the stored name cut at its
 * first blank or tab and at 48 characters. */
void svxtpExportName(const SvxopPolicy *policy, char name[SVXOP_NAME_LENGTH + 1]);

/* "poledit -m QM -p NAME -s SIGN [-a "DN"]... -e ENC [-r "DN"]... -t 0|1",
 * without a newline: signers for quality 1 and 2, recipients for quality 2,
 * each DN between double quotes with '"', '\', '$' and '`' escaped by a
 * backslash so that sh passes it unchanged. */
char *svxtpExportLine(const char *qmgrName, const char *policyName,
                      const SvxopPolicy *policy);

/* The first DN the export line writes that poledit would refuse (a control
 * character stored before poledit and the store refused one), or null;
 * *recipient is 1 when it is a recipient's. Such a line could not be typed
 * back as one command. */
const char *svxtpUntypedDn(const SvxopPolicy *policy, int *recipient);

#ifdef __cplusplus
}
#endif

#endif
