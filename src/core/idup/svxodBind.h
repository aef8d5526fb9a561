/* Internal operations of the toolkit binding: library loading, symbol
 * binding, the toolkit choice from the queuing product's configuration
 * files, and the guarded walk to the queue manager's value query. Results
 * are 0 for success and 2 for failure unless said otherwise. */
#ifndef SVXOD_BIND_H
#define SVXOD_BIND_H

#include <stdint.h>
#include <stdio.h>

#include "core/idup/svxod.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the path and directory buffers. */
#define SVXOD_PATH_SIZE 8192

/* Service-table entry of the queue manager's value query in this build of
 * the library (13, or 15 in the threaded build). */
extern const int svxodValueQueryEntry;

/* Loads the toolkit library of that version from dir + "/lib64" (the
 * default directory of the version when dir is null) after the threads
 * library, and binds the table. */
int svxodLoadVentrel(const char *dir, int version8);

/* Writes the default library directory of the version; always 0. */
int svxodGetDefaultVentrelLocation(int version8, char *buffer, size_t size);

/* Loads the threads library the toolkit needs. */
int svxodLoadPrereqs(void);

/* Binds the table from the loaded library: 2 when a mandatory entry point
 * is missing (the table is then cleared). */
int svxodResolveSymbols(void *handle);

/* Clears every entry of the table (the version stays). */
void svxodClearTable(void);

/* 1 when the alternate toolkit (version 8) is wanted, else 0. qmName as for
 * svxodInitialize. */
int svxodShouldAlternate(const char *qmName);
int svxodShouldAlternateClnt(void);
int svxodShouldAlternateSrv(const char *qmName);

/* The first client configuration file that opens for reading, or null. */
FILE *svxodGetVXClientIniFile(void);

/* The value of key in stanza, a new copy the caller frees, or null. */
char *svxodGetValueFromIni(FILE *file, const char *stanza, const char *key);

/* Removes white space at both ends of text, in place. */
void svxodTrim(char *text);

/* 1 when count bytes at address can be read, else 0. Uses no signals. */
int svxodCheckPointer(const void *address, size_t count);

/* The queue manager's internal entry-point block reached from the
 * value-query reference, or null. */
void *svxodPtr2Ziep(void *valueQueryRef);

/* Level-9 trace of a block whose eye-catcher is not the expected one. */
void svxodTraceWrongIdentifier(const char *expected, const void *found);

#ifdef __cplusplus
}
#endif

#endif
