/* Process name, home directory and user name of the running process. */
#ifndef SVXUSYS_H
#define SVXUSYS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Longest process name kept, in characters. */
#define SVXU_PROC_NAME_MAX 28

/* Results: 0 done, 1 truncated (home directory and user name only),
 * 2 failed. */
int svxuGetProcName(char *buffer, uint32_t *length);
int svxuGetHomeDir(char *buffer, uint32_t *length);
int svxuGetUserName(char *buffer, uint32_t *length);
int svxuLookUpSID(char *buffer, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif
