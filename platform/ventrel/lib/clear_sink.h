// A BIO that receives clear data (decrypted or verified content) into one
// buffer whose size is fixed when it is made. A write only copies: the data
// never moves and no byte is zeroed before it is written (a memory BIO
// zeroes each byte it grows by, a second pass over the data), and a write
// that would not fit fails. Freeing the BIO cleanses what was written and
// frees the buffer, unless the caller took the buffer over.
#ifndef VENTREL_CLEAR_SINK_H
#define VENTREL_CLEAR_SINK_H

#include <cstddef>

#include "ossl_ptr.h"

// A sink with room for `room` bytes and a NUL after them. Throws bad_alloc.
VtrBio vtrClearSink(size_t room);

// The bytes written so far into a sink (writable, they are the sink's own);
// their count goes to *len.
unsigned char *vtrClearSinkData(BIO *sink, size_t *len);

// Takes the buffer over from a sink, which is left empty: its bytes (count
// in *len, at least one free byte after them) and its size (*capacity), for
// OPENSSL_clear_free. Null, with both counts 0, when nothing was written.
char *vtrClearSinkTake(BIO *sink, size_t *len, size_t *capacity);

#endif
