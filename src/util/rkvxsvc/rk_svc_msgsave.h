/* Per-thread message save: a thread can keep a copy of every message it
 * writes, formatted, to write the messages again later or discard them; in
 * save-only mode (0) the messages are held instead of written, in mode 1
 * they are written as well. Traces are never saved. */
#ifndef RK_SVC_MSGSAVE_H
#define RK_SVC_MSGSAVE_H

#include "util/rkvxsvc/rk_svc_prolog.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RK_SVC_S_SAVE_MEMORY 17u
#define RK_SVC_S_SAVE_ARGS   18u

/* Starts saving in the calling thread: status 18 unless reserved is 0, the
 * mode 0 or 1 and the mask at most 31; 17 without memory. Messages saved
 * before stay. */
void rk_svc_msgsave_start(uint32_t mask, uint32_t mode, uint32_t reserved, uint32_t *status);
/* Stops saving; with clear nonzero the saved messages are freed. */
void rk_svc_msgsave_stop(int clear);
/* With -1 (the calling thread) frees its saved messages; else nothing. */
void rk_svc_msgsave_clear(long thread);
/* With -1 (the calling thread) writes its saved messages again to the
 * routes of their severities, oldest first; they stay saved. */
void rk_svc_msgsave_print(long thread);
/* The number of messages the calling thread holds. */
uint32_t rk_svc_msgsave_count(void);

/* For the record writer: the calling thread's save mode, or -1 when it is
 * not saving; and the saving of one message (the record and its text,
 * formatted). False without memory (the message is then written as if
 * saving were off). */
int rk_svc__msgsave_mode(void);
int rk_svc__msgsave_add(const rk_svc_prolog *record, const char *text);
/* Writes one saved message to the routes of its severity (rk_svc_record). */
void rk_svc__write_saved(const rk_svc_prolog *record, const char *text);

#ifdef __cplusplus
}
#endif

#endif
