/* The engine's hand-over of toolkit output buffers to its callers. */
#ifndef SVXOD_BUFFER_H
#define SVXOD_BUFFER_H

#include <stdint.h>

#include "ventrel_idup.h"

/* Reasons the engine's operations give. */
#define SVXOD_REASON_SECURITY 2063
#define SVXOD_REASON_RESOURCE 2102

/* Releases a toolkit buffer, clearing its bytes first when wipe is set. A
 * refused release is a warning naming the buffer, or a trace when name is
 * null. */
void svxodDropBuffer(gss_buffer_t buffer, bool wipe, const char *name);

/* Copies a toolkit buffer into a new one of the caller's (*copy, *length)
 * and releases the toolkit's as svxodDropBuffer does. Returns 0, or the
 * reason: 2102 without memory, 2063 when the buffer is too long for a
 * length. */
int32_t svxodTakeBuffer(gss_buffer_t buffer, const char *name, unsigned char **copy, int32_t *length, bool wipe);

/* Sets the completion code and reason of an operation from its reason (0:
 * done) and returns its result, 0 or 2. */
int svxodComplete(int32_t why, int32_t *compCode, int32_t *reason);

#endif
