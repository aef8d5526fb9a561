// The RKVX header reader over arbitrary message bytes (a got message comes
// from any sender): result 0, 1 or 2 only, the message never changed, no
// read past its end, and an accepted header whose token lies inside it.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "core/intercpt/svxirkvx.h"
#include "core/vx/svxom.h"
#include "fake_convert.h"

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
    context.qmgrCcsid = kFakeQmgrCcsid;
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
