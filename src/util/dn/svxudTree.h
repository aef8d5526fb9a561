// Release of partly built DN trees, shared by the parser.
#ifndef SVXUD_TREE_H
#define SVXUD_TREE_H

#include "util/dn/svxud.h"

// Frees a pair with its type and value (null: nothing).
void svxudFreePair(SvxudPair *pair);
// Frees an RDN list with its pairs (null: nothing).
void svxudFreeRdn(SvxuList *rdn);

#endif
