/* Observation of catalogued messages as they are issued: the seam through
 * which tests see which messages (id and inserts) a call issued. */
#ifndef RK_SVC_OBSERVE_H
#define RK_SVC_OBSERVE_H

#include "util/rkvxsvc/rk_svc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Called under the serviceability mutex for every message call with a
 * handle, before the record is written: the formatted text (without the
 * identifier's prefix line) and each insert formatted by its conversion. */
typedef void (*rk_svc_message_observer)(void *context, rk_svc_handle handle,
                                        uint32_t subcomp, uint32_t attributes,
                                        uint32_t msgid, const char *text,
                                        uint32_t n_inserts,
                                        const char *const *inserts);

/* Installs the observer (null removes it); one at a time. */
void rk_svc__set_message_observer(rk_svc_message_observer observer, void *context);

#ifdef __cplusplus
}
#endif

#endif
