/*
 * Reports version 7 and never injects a fault.
 */
#include "variant.h"

int vtrVariantVersion() { return 7; }

bool vtrFaultHit(const char *, OM_uint32 *, OM_uint32 *) { return false; }
