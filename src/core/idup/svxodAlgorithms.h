/* Engine algorithm codes and the toolkit's quality-of-protection values. */
#ifndef SVXOD_ALGORITHMS_H
#define SVXOD_ALGORITHMS_H

#include <stdint.h>

#include "ventrel_idup.h"

/* The toolkit QoP of an engine code; false for NONE and unknown codes. */
bool svxodSignQop(int32_t code, OM_uint32 *qop);
bool svxodEncQop(int32_t code, OM_uint32 *qop);

/* The engine code of a token's QoP; false for an unknown QoP. */
bool svxodSignCodeOf(OM_uint32 qop, int32_t *code);
bool svxodEncCodeOf(OM_uint32 qop, int32_t *code);

#endif
