/* Installation and data directories of the system. */
#ifndef SVXOC_H
#define SVXOC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the buffer callers pass for a directory. */
#define SVXOC_PATH_MAX 8192

/* Write the directory, terminated, into the buffer; 0 done, 2 when the
 * buffer cannot hold it (then it holds an empty text). */
int svxocGetOptPath(char *buffer, uint32_t size);
int svxocGetVarPath(char *buffer, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif
