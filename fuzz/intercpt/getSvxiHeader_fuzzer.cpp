// The RKVX header reader over arbitrary message bytes (a got message comes
// from any sender): result 0, 1 or 2 only, the message never changed, no
// read past its end, and an accepted header whose token lies inside it.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vx/vxxc.h>

#include "core/intercpt/svxirkvx.h"
#include "core/vx/svxom.h"

namespace {

const VXLONG kQmgrCcsid = 1208;

// Converts between the queue manager's CCSID and 819 by copying; any other
// pair is not converted.
void fakeConvert(VXHCONN, VXLONG, VXLONG source, VXLONG sourceLength,
                 VXCHAR *pSource, VXLONG target, VXLONG targetLength,
                 VXCHAR *pTarget, PVXLONG pDataLength, PVXLONG pCompCode,
                 PVXLONG pReason)
{
    bool known = (source == kQmgrCcsid || source == 819) &&
                 (target == kQmgrCcsid || target == 819);
    if (!known || sourceLength != targetLength) {
        *pCompCode = VXCC_FAILED;
        *pReason = VXRC_NOT_CONVERTED;
        return;
    }
    memcpy(pTarget, pSource, (size_t)sourceLength);
    *pDataLength = sourceLength;
    *pCompCode = VXCC_OK;
    *pReason = VXRC_NONE;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    _DL_VXXCNVC = fakeConvert;
    bool blankFormat = (data[0] & 1) == 0;
    --size;
    ++data;
    VXBYTE *message = static_cast<VXBYTE *>(malloc(size > 0 ? size : 1));
    memcpy(message, data, size);

    SvxihHeaderChain chain;
    memset(&chain, 0, sizeof chain);
    chain.data = message;
    chain.dataLength = (VXLONG)size;
    memcpy(chain.dataFormat, blankFormat ? "        " : "VXSTR   ", 8);
    ConnContext context;
    memset(&context, 0, sizeof context);
    strcpy(context.qmgrName, "QM");
    context.qmgrCcsid = kQmgrCcsid;
    SvxiObject object;
    memset(&object, 0, sizeof object);
    strcpy(object.objectName, "Q");

    SvxiRkvxHeader work;
    SvxiRkvxHeader *header = &work;
    VXLONG reason = 0;
    int result = getSvxiHeader(1, &chain, &header, &work, &context, &object,
                               &reason);
    if (memcmp(message, data, size) != 0)
        abort();
    if (result == 0) {
        if (header != &work || work.HeaderSize < SVXI_RKVX_HEADER_SIZE ||
            (size_t)work.HeaderSize > size)
            abort();
    } else if ((result != 1 && result != 2) || header != nullptr ||
               reason != VXRC_SECURITY_ERROR) {
        abort();
    }
    free(message);
    return 0;
}
