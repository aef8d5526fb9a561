// Character-field conversion through VXXCNVC and integer byte order.
#include "core/intercpt/svxiconv.h"

#include <string.h>

#include <vx/vxxc.h>

#include "core/vx/svxom.h"
#include "util/rkvxsvc/rk_svc.h"

extern "C" void svxiConvertChars(VXHCONN hconn, VXLONG sourceCcsid,
                                 VXLONG targetCcsid, const VXCHAR *pSource,
                                 VXCHAR *pTarget, VXLONG length,
                                 PVXLONG pCompCode, PVXLONG pReason)
{
    // The local buffers below hold at most SVXI_CONVERT_MAX_LENGTH bytes, so a larger length is
    // refused before any copy; a length of 0 passes through to the conversion call.
    if (length < 0 || length > SVXI_CONVERT_MAX_LENGTH) {
        *pCompCode = VXCC_FAILED;
        *pReason = VXRC_DATA_LENGTH_ERROR;
        return;
    }
    VXCHAR source[SVXI_CONVERT_MAX_LENGTH];
    VXCHAR work[SVXI_CONVERT_MAX_LENGTH] = {0};
    // Copying the source into a local buffer and converting into a second one means pSource and
    // pTarget may be the same field.
    memcpy(source, pSource, (size_t)length);
    VXLONG dataLength = 0;
    svxomVXXCNVC(hconn, VXDCC_DEFAULT_CONVERSION | VXDCC_FILL_TARGET_BUFFER,
                 sourceCcsid, length, source, targetCcsid, length, work,
                 &dataLength, pCompCode, pReason);
    // pTarget is written only when the conversion completes OK, so a warning or failure leaves the
    // caller's field as it was.
    if (*pCompCode == VXCC_OK)
        memcpy(pTarget, work, (size_t)length);
}

extern "C" void svxiReportNotConverted(uint32_t subcomp, const char *field,
                                       VXLONG fromCcsid, VXLONG toCcsid,
                                       VXLONG compCode, VXLONG reason)
{
    // Only a failure with reason not-converted gets a message; every other code is ignored here.
    if (compCode == VXCC_FAILED && reason == VXRC_NOT_CONVERTED)
        RK_MESSAGE(vxm_svc_handle, subcomp, KLVDM1416E, field, (int)fromCcsid,
                   (int)toCcsid);
}

extern "C" int svxiEncodingReversed(VXLONG encoding)
{
    // XOR keeps the bits where the encoding differs from native, and the mask limits the test to
    // the integer bits.
    return ((encoding ^ VXENC_NATIVE) & VXENC_INTEGER_MASK) != 0;
}

extern "C" void svxiReverseBytes(void *p, size_t n)
{
    if (p == nullptr)
        return;
    auto *bytes = static_cast<unsigned char *>(p);
    // Swaps mirrored pairs up to n/2, so for n=4 bytes 0↔3 and 1↔2 change places, and an odd
    // middle byte stays.
    for (size_t i = 0; i < n / 2; i++) {
        unsigned char b = bytes[i];
        bytes[i] = bytes[n - 1 - i];
        bytes[n - 1 - i] = b;
    }
}

extern "C" VXLONG svxiReadLong(const void *p, int reversed)
{
    uint32_t v;
    // memcpy reads four bytes without needing p to be aligned for uint32_t.
    memcpy(&v, p, sizeof v);
    if (reversed)
        v = __builtin_bswap32(v);
    return (VXLONG)v;
}
