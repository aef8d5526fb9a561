// The library's object identifiers and OID sets.
#ifndef VENTREL_OIDS_H
#define VENTREL_OIDS_H

#include <cstddef>

#include "ventrel_idup.h"

// True when oid is the static OID of this OXLEGetOID index.
bool vtrOidIs(const gss_OID oid, int index);

// A new registered set holding copies of n OIDs (throws bad_alloc).
gss_OID_set vtrOidSetNew(const gss_OID_desc *members, size_t n);

#endif
