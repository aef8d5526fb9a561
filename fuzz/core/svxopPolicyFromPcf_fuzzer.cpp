// Policy messages read at every application's open: a damaged message
// must never crash, over-read or leak.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "core/policy/svxopPcf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    void *copy = malloc(size ? size : 1);
    memcpy(copy, data, size);
    SvxopPolicy policy;
    svxopCreateCleanPolicy(&policy);
    VXLONG reason = 0;
    int rc = svxopPolicyFromPcf(copy, static_cast<VXLONG>(size), &policy, &reason);
    if ((rc == 0) != (reason == 0))
        abort();
    if (rc == 0 && strnlen(policy.policyName, sizeof policy.policyName) > SVXOP_NAME_LENGTH)
        abort();
    svxopFreePolicy(&policy);
    free(copy);
    return 0;
}
