// What differs between the library variants, each supplied by one small
// object file linked into that variant (variant_v8.cpp, variant_v7.cpp,
// variant_faults.cpp).
#ifndef VENTREL_VARIANT_H
#define VENTREL_VARIANT_H

#include "ventrel_idup.h"

// 8, or 7 for the variant that refuses SHA-2.
int vtrVariantVersion();

// True when this call of the named entry point must fail with the returned
// status and minor code (fault-injection variant only).
bool vtrFaultHit(const char *entry, OM_uint32 *status, OM_uint32 *minor);

#endif
