/* Catalogued messages printed by the command-line programs: the text of a
 * message id used as a printf format for the caller's arguments, written to
 * standard output or a given stream or returned as a new string, with or
 * without the program-name prefix "<name>:  " (and, when printed, a
 * newline).
 *
 * Two text paths: the local-code-page members take the text in the local
 * code page and format it with the C library (strings with the text
 * services, cut at 4095 bytes); the _utf8 members take the text in UTF-8,
 * format it with the positional engine and print it converted to the local
 * code page (strings stay UTF-8).
 *
 * A looked-up text is used as the format only when it holds no %n and takes
 * the arguments the compiled text of its id takes (numbering aside); else
 * the compiled text is used.
 *
 * Printing members return the number of bytes of the formatted message
 * (prefix and newline not counted), or -1 when no text could be had; string
 * members return a new string from the C allocator (the caller frees it) or
 * null. Each runs with thread cancellation disabled and restores the
 * previous state. */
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
char *rk_sprintf(uint32_t msgid, ...);
char *rk_vsprintf(uint32_t msgid, va_list args);
char *rk_pgm_sprintf(uint32_t msgid, ...);
char *rk_pgm_vsprintf(uint32_t msgid, va_list args);

int rk_printf_utf8(uint32_t msgid, ...);
int rk_vprintf_utf8(uint32_t msgid, va_list args);
int rk_fprintf_utf8(FILE *stream, uint32_t msgid, ...);
int rk_vfprintf_utf8(FILE *stream, uint32_t msgid, va_list args);
int rk_pgm_printf_utf8(uint32_t msgid, ...);
int rk_pgm_vprintf_utf8(uint32_t msgid, va_list args);
int rk_pgm_fprintf_utf8(FILE *stream, uint32_t msgid, ...);
int rk_pgm_vfprintf_utf8(FILE *stream, uint32_t msgid, va_list args);
char *rk_sprintf_utf8(uint32_t msgid, ...);
char *rk_vsprintf_utf8(uint32_t msgid, va_list args);
char *rk_pgm_sprintf_utf8(uint32_t msgid, ...);
char *rk_pgm_vsprintf_utf8(uint32_t msgid, va_list args);

/* The text the local-code-page members and the record writer format for a
 * message id, as a new string from the C allocator (the caller frees it):
 * the looked-up text when it may serve as the format, else the compiled
 * text, else "Unknown message number 0x%8.8lx" with the id; null without
 * memory. */
char *rk_print__get_text(uint32_t msgid);

/* A looked-up text of the id (new, from the C allocator) when it may serve
 * as the format of the id's arguments; else it is freed and a copy of the
 * program's own text takes its place (null when the program holds none). */
char *rk_print__checked_text(uint32_t msgid, char *text);

/* 1 when text may serve as the format of the arguments of a message whose
 * compiled text is compiled (null: the message has none, so no argument):
 * text holds no %n and nothing C printf reads otherwise than the text
 * services, and takes the same arguments (number and type) as compiled,
 * whatever the numbering. Else 0. */
int rk_print__format_fits(const char *text, const char *compiled);

#ifdef __cplusplus
}
#endif

#endif
