/* The symbolic names of the system's messages (tables of vxm, vxt, vxo and
 * vxu, in table order), generated from the message source; the last of the
 * msgArrayLength rows has no name and id 0. */
#ifndef SVXTS_MSG_ARRAY_H
#define SVXTS_MSG_ARRAY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SvxtsMsgName {
    const char *name;
    uint32_t id;
} SvxtsMsgName;

extern const SvxtsMsgName msgArray[];
extern const uint32_t msgArrayLength;

#ifdef __cplusplus
}
#endif

#endif
