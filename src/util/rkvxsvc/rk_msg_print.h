/* Catalogued messages printed by the command-line programs: the text of a
 * message id used as a printf format for the caller's arguments, written to
 * standard output or a given stream, with or without the program-name
 * prefix "<name>:  " and a newline. These members take the text in the
 * local code page and format it with the C library.
 *
 * Printing members return the number of bytes of the formatted message
 * (prefix and newline not counted), or -1 when no text could be had. Each
 * runs with thread cancellation disabled and restores the previous state. */
#ifndef RK_MSG_PRINT_H
#define RK_MSG_PRINT_H

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

int rk_printf(uint32_t msgid, ...);
int rk_vprintf(uint32_t msgid, va_list args);
int rk_fprintf(FILE *stream, uint32_t msgid, ...);
int rk_vfprintf(FILE *stream, uint32_t msgid, va_list args);
int rk_pgm_printf(uint32_t msgid, ...);
int rk_pgm_vprintf(uint32_t msgid, va_list args);
int rk_pgm_fprintf(FILE *stream, uint32_t msgid, ...);
int rk_pgm_vfprintf(FILE *stream, uint32_t msgid, va_list args);

/* The text these members format for a message id, as a new string from the
 * C allocator (the caller frees it): the message tables' text, else
 * "Unknown message number 0x%8.8lx" with the id; null without memory. */
char *rk_print__get_text(uint32_t msgid);

#ifdef __cplusplus
}
#endif

#endif
