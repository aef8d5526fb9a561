// Texts read from caller buffers, and buffers returned to the caller.
#ifndef VENTREL_BUFFERS_H
#define VENTREL_BUFFERS_H

#include <cstddef>
#include <string>

#include "ventrel_idup.h"

// The bytes of buf up to the first NUL among its `length` bytes ("" for a
// null or empty buffer).
std::string vtrBufferText(const gss_buffer_t buf);

// Fills out with a new library buffer holding len bytes and one uncounted NUL
// after them; released (cleansed, then freed) by gss_release_buffer. Length 0
// gives length 0 and a null value. Throws bad_alloc.
void vtrBufferSet(gss_buffer_t out, const void *data, size_t len);

// Whether a returned buffer is cleansed when released: it is unless it holds
// nothing but what anyone may read (a token, data that came in clear).
enum VtrBufferKind { VTR_BUFFER_SECRET, VTR_BUFFER_PUBLIC };

// Fills out with data (from OPENSSL_malloc, capacity bytes, capacity > len),
// taking it over: a NUL is written after len bytes; released by
// gss_release_buffer, cleansed first when kind is VTR_BUFFER_SECRET.
void vtrBufferAdopt(gss_buffer_t out, char *data, size_t len, size_t capacity, VtrBufferKind kind);

// Releases a buffer made by vtrBufferSet: true, or false when its value is
// not one of ours (the buffer is then left alone).
bool vtrBufferRelease(gss_buffer_t buf);

#endif
