// Building blocks shared by the writers of policy, index and event
// messages.
#include "core/policy/svxopBuild.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "util/rkvxsvc/rk_svc.h"

void svxopNoMemory(PVXLONG pReason)
{
    *pReason = VXRC_RESOURCE_PROBLEM;
    RK_MESSAGE(vxo_svc_handle, 0, KLVDO0500E);
}

// Appends a built structure to the message; frees it when it cannot.
int svxopAddBuilt(PFCmessage *m, void *structure, PVXLONG pReason)
{
    // On success the message keeps the structure, so the caller must not free it; on failure it is
    // freed here and 2 is returned, the failure code every builder in these files passes on.
    if (svxomAddParam(m, structure) == 0)
        return 0;
    free(structure);
    svxopNoMemory(pReason);
    return 2;
}

extern "C" void svxopSetPcfInt(VXLONG parameter, VXLONG value, VXCFIN *s)
{
    s->Parameter = parameter;
    s->Value = value;
}

int svxopAddInt(PFCmessage *m, VXLONG parameter, VXLONG value, PVXLONG pReason)
{
    VXCFIN *s = static_cast<VXCFIN *>(malloc(sizeof(VXCFIN)));
    if (s == nullptr) {
        svxopNoMemory(pReason);
        return 2;
    }
    *s = VXCFIN_DEFAULT;
    svxopSetPcfInt(parameter, value, s);
    return svxopAddBuilt(m, s, pReason);
}

int svxopAddString(PFCmessage *m, const char *text, VXLONG length, VXLONG parameter,
              PVXLONG pReason)
{
    PVXCFST s = nullptr;
    if (svxomPcfString(text, length, parameter, &s, pReason) != 0)
        return 2;
    return svxopAddBuilt(m, s, pReason);
}

int svxopMessageToBuffer(PFCmessage *m, int withHeader, const void *tail,
                         VXLONG tailLength, void **ppBuffer, PVXLONG pLength,
                         PVXLONG pReason)
{
    VXLONG length = svxopGetPcfLength(m, withHeader);
    // The sum is taken in 64 bits so adding the tail cannot wrap, and a total above INT32_MAX is
    // treated like a failed allocation; one zero byte is allocated past the total, so a 36-byte
    // message with a 100-byte tail zeroes 137 bytes and reports 136.
    int64_t total = int64_t(length) + tailLength;
    char *buffer = total <= INT32_MAX
                       ? static_cast<char *>(calloc(1, static_cast<size_t>(total) + 1))
                       : nullptr;
    if (buffer == nullptr) {
        svxopNoMemory(pReason);
        return 2;
    }
    // An empty message skips serialising; svxomPcfToBuffer may update length, and the tail is
    // placed right after the length it leaves.
    if (length > 0 && svxomPcfToBuffer(buffer, length, m, withHeader, &length) != 0) {
        free(buffer);
        *pReason = VXRC_UNEXPECTED_ERROR;
        return 2;
    }
    if (tailLength > 0)
        memcpy(buffer + length, tail, static_cast<size_t>(tailLength));
    *ppBuffer = buffer;
    *pLength = static_cast<VXLONG>(total);
    return 0;
}

VXMD svxopPcfMsgDesc(const char *format, VXLONG persistence)
{
    VXMD md = VXMD_DEFAULT;
    md.Version = VXMD_VERSION_1;
    md.Report = VXRO_NONE;
    md.MsgType = VXMT_DATAGRAM;
    md.Expiry = VXEI_UNLIMITED;
    md.Encoding = VXENC_NATIVE;
    md.CodedCharSetId = VXCCSI_Q_MGR;
    // format must supply at least VX_FORMAT_LENGTH bytes; no terminator is copied.
    memcpy(md.Format, format, VX_FORMAT_LENGTH);
    md.Priority = VXPRI_PRIORITY_AS_Q_DEF;
    md.Persistence = persistence;
    return md;
}

void svxopEventHeader(VXCFH *header, VXLONG command, VXLONG msgSeqNumber,
                      VXLONG control, VXLONG reason)
{
    *header = DefaultCFH;
    header->Type = VXCFT_EVENT;
    header->Version = VXCFH_VERSION_2;
    header->Command = command;
    header->MsgSeqNumber = msgSeqNumber;
    header->Control = control;
    header->CompCode = VXCC_WARNING;
    header->Reason = reason;
}
