// Digest and content-encryption algorithms with their qualities of
// protection.
#ifndef VENTREL_ALGORITHMS_H
#define VENTREL_ALGORITHMS_H

#include "ventrel_idup.h"

struct VtrAlgorithm {
  OM_uint32 qop;
  const char *name;  // OpenSSL fetch name
  int nid;
};

// The digest or cipher of a QoP, or null.
const VtrAlgorithm *vtrDigestByQop(OM_uint32 qop);
const VtrAlgorithm *vtrCipherByQop(OM_uint32 qop);
// The QoP of an algorithm NID, 0 for one outside the table.
OM_uint32 vtrDigestQop(int nid);
OM_uint32 vtrCipherQop(int nid);
// True for a SHA-2 digest NID (also those outside the table).
bool vtrDigestIsSha2(int nid);

#endif
