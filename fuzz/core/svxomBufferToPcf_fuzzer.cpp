// PCF parsing of arbitrary bytes (a command server parses requests from
// any sender): every listed parameter, and every string, list or value
// its lengths announce, must lie inside the buffer.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "core/vx/svxomPcf.h"

namespace {

// Keeps the reads of touch() from being optimised away.
volatile unsigned g_sink;

VXLONG field(const void *p, size_t offset)
{
    VXLONG v;
    memcpy(&v, static_cast<const char *>(p) + offset, sizeof v);
    return v;
}

// Reads every byte a consumer would read from the parameter.
unsigned touch(const void *param)
{
    const unsigned char *p = static_cast<const unsigned char *>(param);
    int64_t n = 0;
    switch (svxomGetParamType(param)) {
    case VXCFT_STRING:
        n = 20 + int64_t(field(p, 16));
        break;
    case VXCFT_STRING_LIST:
        n = 24 + int64_t(field(p, 16)) * field(p, 20);
        break;
    case VXCFT_BYTE_STRING:
        n = 16 + int64_t(field(p, 12));
        break;
    case VXCFT_INTEGER_LIST:
        n = 16 + 4 * int64_t(field(p, 12));
        break;
    default:
        n = field(p, 4);
    }
    if (n > field(p, 4))
        abort();
    unsigned sum = 0;
    for (int64_t i = 0; i < n; i++)
        sum += p[i];
    return sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    void *copy = malloc(size ? size : 1);
    memcpy(copy, data, size);
    PFCmessage *m = svxomCreatePcfMessage();
    unsigned sum = 0;
    svxomBufferToPcf(copy, static_cast<VXLONG>(size), m);
    for (void *p = svxomGetNextParam(m, nullptr); p != nullptr; p = svxomGetNextParam(m, p))
        sum += touch(p);
    svxomFreePcfMessage(m);
    free(copy);
    g_sink = sum;
    return 0;
}
