/* Code sets and locale of the serviceability layer: the process's local
 * code page and locale names, made once per process, and their text-services
 * objects, made once per thread so that no object is shared between
 * threads; the UTF-8 code set of the record writer and of message lookup. */
#ifndef RKVXSVC_H
#define RKVXSVC_H

#include "zov/lib/zov_cat.h"
#include "zov/lib/zov_cs.h"
#include "zov/lib/zov_loc.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Name of the local code page (none when it could not be had). */
extern char *rkvx_svc_local_code_page_name;
/* UTF-8 code set made by rkvxsvc_init. */
extern zov_cs_handle rkvx_svc_utf8_cs;
/* UTF-8 code set of the record writer and message lookup, made from the
 * name text rk_svc_utf8_cs. */
extern zov_cs_handle rk_svc_cs_utf8;
extern const char rk_svc_utf8_cs[];

/* Makes the names and process objects where missing; 0. */
int rkvxsvc_init(void);
/* The calling thread's local code page object (none: the default code set). */
zov_cs_handle rkvxsvc_get_local_code_page(void);
zov_cs_handle rkvxsvc_get_utf8_code_page(void);
/* The calling thread's locale object; none when it cannot be made. */
zov_loc_handle *rkvxsvc_get_locale(void);
const char *rkvxsvc_get_locale_name(void);
/* Makes rk_svc_cs_utf8 once per process; status 0. */
void rk_svc_nls_init(uint32_t *status);

/* Entry points that do nothing. */
void rk_get_path(void);
int rk_fennick_common_directory_init(void);

/* Set while the calling thread holds the serviceability mutex (it writes a
 * record, or routes): a failure met then is not reported as a message. */
void rk_svc__set_in_record(int inside);
int rk_svc__in_record(void);

#ifdef __cplusplus
}
#endif

#endif
