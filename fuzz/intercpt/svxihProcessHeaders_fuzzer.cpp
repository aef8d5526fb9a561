// The walk over clear queuing headers of arbitrary message bytes (a got
// message comes from any sender): it must stay inside the walked length,
// never write the buffer, and describe a data part that lies inside it.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "core/intercpt/svxih.h"
#include "core/vx/svxom.h"
#include "fake_convert.h"

namespace {

// The first input byte picks one of these nine format names, modulo 9, as the descriptor's format,
// so the walk starts from each kind of header.
const char *const kFormats[] = {"VXHMDE  ", "VXHWIH  ", "VXHRF   ",
                                "VXHRF2  ", "VXHREF  ", "VXNEB   ",
                                "VXKOLM  ", "VXDEAD  ", "VXSTR   "};
const VXLONG kEncodings[] = {VXENC_BIG_ENDIAN, VXENC_LITTLE_ENDIAN};
// Zero and inherit are included besides two plain code pages.
const VXLONG kCcsids[] = {0, VXCCSI_INHERIT, 819, 500};

// A null pointer counts as inside, and the end pointer start + size is allowed so that an empty
// tail passes.
bool inside(const void *p, const VXBYTE *start, size_t size)
{
    const VXBYTE *b = static_cast<const VXBYTE *>(p);
    return p == nullptr || (b >= start && b <= start + size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Four control bytes pick the format, the encoding, the CCSID, and bit flags for get versus
    // put and for the RFH CCSID global.
    if (size < 4)
        return 0;
    _DL_VXXCNVC = fakeConvert;
    VXMD md = VXMD_DEFAULT;
    md.Version = VXMD_VERSION_2;
    memcpy(md.Format, kFormats[data[0] % 9], 8);
    md.Encoding = kEncodings[data[1] % 2];
    md.CodedCharSetId = kCcsids[data[2] % 4];
    int getFlag = data[3] & 1;
    svxiRfhCcsidCanBeZero = (data[3] >> 1) & 1;
    size -= 4;
    data += 4;

    // Exactly the message's bytes, so a read past them is caught.
    VXBYTE *buffer = static_cast<VXBYTE *>(malloc(size > 0 ? size : 1));
    memcpy(buffer, data, size);
    PVXMD pmd = &md;
    VXGMO gmo = VXGMO_DEFAULT;
    VXPMO pmo = VXPMO_DEFAULT;
    SvxihHeaderChain chain;
    VXLONG formatCcsid = 0, reason = 0;
    // With getFlag the get options are passed and the put options are null; without it, the
    // reverse.
    int status = svxihProcessHeaders(
        1, kFakeQmgrCcsid, &pmd, getFlag, getFlag ? &gmo : nullptr,
        getFlag ? nullptr : &pmo, buffer, (VXLONG)size, &chain, &formatCcsid,
        nullptr, &reason);
    if (memcmp(buffer, data, size) != 0)
        abort();
    if (status != 0 && status != 2)
        abort();
    if (status == 0) {
        // Each last-header pointer must be null or lie in the buffer.
        VXBYTE *const slots[] = {chain.lastMde, chain.lastWih, chain.lastRfh,
                                 chain.lastRfh2, chain.lastRmh, chain.lastNbh,
                                 chain.lastKbh, chain.lastDlh};
        for (VXBYTE *slot : slots)
            if (!inside(slot, buffer, size))
                abort();
        // The data part must end exactly at the buffer's end. With size 100, data at buffer + 36
        // needs dataLength 64.
        if (chain.data < buffer || chain.dataLength < 0 ||
            chain.data + chain.dataLength != buffer + size)
            abort();
        // A format field outside the descriptor must be null, or lie in the buffer with its 8
        // bytes ending at or before the data part.
        bool inDescriptor = chain.formatField == md.Format;
        if (!inDescriptor &&
            !(chain.formatField == nullptr ||
              (inside(chain.formatField, buffer, size) &&
               (VXBYTE *)chain.formatField + 8 <= chain.data)))
            abort();
    }
    free(buffer);
    return 0;
}
