// The working state of one after step of the protected get: the descriptor
// its calls pass and give back, and the processing of the message it holds.
#include "core/intercpt/svxiGetStep.h"

#include <stddef.h>
#include <string.h>

#include "core/intercpt/svxiprp.h"

namespace {

bool hasDescriptor(const VXMD *md) { return reinterpret_cast<const VXBYTE *>(md)[0] != 0; }

} // namespace

namespace svxiget {

// The descriptor every call of the step passes: the application's saved
// one, of version 2 (the fields a version 1 lacks hold their defaults), so
// that the step knows every field of the message it gets, the group and
// segment fields included; a saved descriptor marked "none" made one of
// defaults and the saved fields, also when the message handle holds none
// of them.
PVXMD ownDescriptor(VXMD *md)
{
    if (!hasDescriptor(md))
        memcpy(md->StrucId, VXMD_STRUC_ID, 4);
    md->Version = VXMD_VERSION_2;
    return md;
}

// The descriptor a get of the step returned is the held message's, and the
// application's when it gave one, in the fields of its version.
void giveDescriptor(SvxiGetState *s, const VXMD *got)
{
    s->context->getGotMd = *got;
    if (s->ppMsgDesc != nullptr)
        svxiCopyVxmdFields(*s->ppMsgDesc, got);
}

int process(SvxiGetState *s)
{
    int rc = svxiProcess(s->mode, s->exitParms, s->hconn, s->ppMsgDesc, s->getMsgOpts, s->app,
                         s->pDataLength, s->msg, s->object, s->context, &s->clearFlag, s->pCompCode,
                         s->pReason);
    if (rc == 0)
        s->processed = 1;
    return rc;
}

} // namespace svxiget

extern "C" void svxiRaiseGmoToVersion3(PVXGMO gmo)
{
    static const VXGMO kDefault = VXGMO_DEFAULT;
    const size_t v2 = offsetof(VXGMO, MatchOptions), v3 = offsetof(VXGMO, MsgToken),
                 v4 = offsetof(VXGMO, Reserved2);
    if (gmo->Version < VXGMO_VERSION_2)
        memcpy(reinterpret_cast<VXBYTE *>(gmo) + v2, reinterpret_cast<const VXBYTE *>(&kDefault) + v2,
               v3 - v2);
    if (gmo->Version < VXGMO_VERSION_3) {
        memcpy(reinterpret_cast<VXBYTE *>(gmo) + v3, reinterpret_cast<const VXBYTE *>(&kDefault) + v3,
               v4 - v3);
        gmo->Version = VXGMO_VERSION_3;
    }
}
