// The policy index read by every policy lookup: a damaged index must never
// crash, over-read or leak.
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
    SvxopIndex index;
    svxopInitIndex(&index);
    VXLONG reason = 0;
    int rc = svxopIndexFromPcf(copy, static_cast<VXLONG>(size), &index, &reason);
    if ((rc == 0) != (reason == 0))
        abort();
    svxopFreeIndexMappings(&index);
    free(copy);
    return 0;
}
