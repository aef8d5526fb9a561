/* The data of one record as dynamic routes and saved messages keep it. */
#ifndef RK_SVC_PROLOG_H
#define RK_SVC_PROLOG_H

#include "util/rkvxsvc/rk_svc.h"
#include "util/rkvxsvc/rk_utc.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct rk_svc_prolog {
    uint32_t version; /* 1 */
    rk_utc_value time;
    rk_svc_handle handle;
    const char *argtypes;
    uint32_t subcomp;
    uint32_t attributes;
    uint32_t msgid; /* 0 for traces */
    const char *text;
    const char *file;
    int line;
    unsigned long thread;
    char process[32];
    int utf8; /* text in UTF-8, else in the local code page */
} rk_svc_prolog;

#ifdef __cplusplus
}
#endif

#endif
