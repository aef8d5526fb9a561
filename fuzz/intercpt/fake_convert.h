// VXXCNVC as a queue manager of CCSID 1208 that knows only 819 besides:
// between those two it copies, any other pair is not converted.
#ifndef FAKE_CONVERT_H
#define FAKE_CONVERT_H

#include <string.h>

#include <vx/vxxc.h>

const VXLONG kFakeQmgrCcsid = 1208;

inline void fakeConvert(VXHCONN, VXLONG, VXLONG source, VXLONG sourceLength,
                        VXCHAR *pSource, VXLONG target, VXLONG targetLength,
                        VXCHAR *pTarget, PVXLONG pDataLength,
                        PVXLONG pCompCode, PVXLONG pReason)
{
    bool known = (source == kFakeQmgrCcsid || source == 819) &&
                 (target == kFakeQmgrCcsid || target == 819);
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

#endif
