/* Maps between the policy's algorithm codes and the protection engine's.
 * Each returns 0, or 2 for a code it does not know: *out is then the NONE
 * code of the target side, and KLVDM1329E (signature) or KLVDM1330E
 * (encryption) names the code. */
#ifndef SVXIALG_H
#define SVXIALG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int svxiSignAlgToIdup(int32_t policyCode, int32_t *engineCode);
int svxiEncAlgToIdup(int32_t policyCode, int32_t *engineCode);
int svxiIdupAlgToSign(int32_t engineCode, int32_t *policyCode);
int svxiIdupAlgToEnc(int32_t engineCode, int32_t *policyCode);

#ifdef __cplusplus
}
#endif

#endif
