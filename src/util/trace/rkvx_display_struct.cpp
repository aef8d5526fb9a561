// Trace displays of the message descriptor, the object descriptor with its
// distribution list, the connect and get options, and the RKVX header. A
// field the structure's version lacks shows a fixed default.
#include "util/trace/rkvx_display_local.h"

#include <cstring>
#include <new>

using namespace rkvxdisplay;

namespace {

// Builds one line per object record and pairs it with the response record of the same index. It
// returns empty below version 2, when there are no records, or when there is no object-record
// area.
std::string distributionList(const VXOD *od)
{
    if (od->Version < VXOD_VERSION_2 || od->RecsPresent <= 0)
        return std::string();
    const unsigned char *objects = records(od, od->ObjectRecPtr, od->ObjectRecOffset);
    // Response records are optional; without them CC and RC show as 0 and the list is still shown.
    const unsigned char *responses = records(od, od->ResponseRecPtr, od->ResponseRecOffset);
    if (objects == nullptr)
        return std::string();
    std::string out = "\n    Distribution List:";
    for (VXLONG n = 0; n < od->RecsPresent; n++) {
        VXOR object;
        // Records are copied into locals so each is read whatever the alignment of its address;
        // they are packed at multiples of the record size.
        memcpy(&object, objects + n * sizeof(VXOR), sizeof object);
        VXRR response = {0, 0};
        if (responses != nullptr)
            memcpy(&response, responses + n * sizeof(VXRR), sizeof response);
        // Names are bounded to 48 bytes each because they may fill their fields without a
        // terminator; snprintf cuts a longer line at the buffer's end.
        char line[200];
        snprintf(line, sizeof line, "\n        %u: QMgr: '%.48s' Q: '%.48s' CC: %u RC: %u",
                 static_cast<unsigned>(n + 1), object.ObjectQMgrName, object.ObjectName,
                 static_cast<unsigned>(response.CompCode), static_cast<unsigned>(response.Reason));
        out += line;
    }
    return out;
}

// Reads a VXLONG at a byte offset by copying it, so the offset need not be aligned.
VXLONG int32At(const unsigned char *bytes, size_t offset)
{
    VXLONG value;
    memcpy(&value, bytes + offset, sizeof value);
    return value;
}

} // namespace

extern "C" void rkvx_display_vxmd(rk_svc_handle handle, uint32_t subcomp, uint32_t level,
                                  const VXMD *md)
{
    if (!toShow(handle, subcomp, level, md, "---- VXMD is NULL ----\n"))
        return;
    // hex builds std::string values, so an allocation failure is caught here and the whole display
    // is skipped.
    try {
        bool v2 = md->Version >= VXMD_VERSION_2;
        // Below version 2 the group id shows as 32 '0' characters.
        std::string groupId = v2 ? hex(md->GroupId, sizeof md->GroupId) : std::string(32, '0');
        // Each %.*s takes its field's width as precision, so fixed-width text fields print without
        // a terminator. Below version 2, sequence number, offset, flags and original length show
        // 1, 0, 0 and -1.
        rk_svc__debug(
            handle, subcomp, level,
            "\n---- MsgDesc : X'%.8x' ----\n\n    StrucId  : '%.4s'  Version : %d\n    Report   : %d  MsgType : %d\n    Expiry   : %d  Feedback : %d\n    Encoding : %d  CodedCharSetId : %d\n    Format : '%.*s'\n    Priority : %d  Persistence : %d\n    MsgId : X'%s'\n    CorrelID : X'%s'\n    BackoutCount : %d\n    ReplyToQ     : '%.*s'\n    ReplyToQMgr  : '%.*s'\n    ** Identity Context\n    UserIdentifier : '%.*s'\n    AccountingToken : \n   X'%s'\n    ApplIdentityData : '%.*s'\n    ** Origin Context\n    PutApplType    : '%s'\n    PutApplName    : '%.*s'\n    PutDate  : '%.*s'\n    PutTime  : '%.*s'\n    ApplOriginData : '%.*s'\n\n    GroupId : X'%s'\n    MsgSeqNumber   : '%d'\n    Offset         : '%d'\n    MsgFlags       : '%d'\n    OriginalLength : '%d'\n",
            address(md), md->StrucId, md->Version, md->Report, md->MsgType, md->Expiry,
            md->Feedback, md->Encoding, md->CodedCharSetId, 8, md->Format, md->Priority,
            md->Persistence, hex(md->MsgId, sizeof md->MsgId).c_str(),
            hex(md->CorrelId, sizeof md->CorrelId).c_str(), md->BackoutCount, 48, md->ReplyToQ,
            48, md->ReplyToQMgr, 12, md->UserIdentifier,
            hex(md->AccountingToken, sizeof md->AccountingToken).c_str(), 32,
            md->ApplIdentityData, strApplType(md->PutApplType), 28, md->PutApplName, 8,
            md->PutDate, 8, md->PutTime, 4, md->ApplOriginData, groupId.c_str(),
            v2 ? md->MsgSeqNumber : 1, v2 ? md->Offset : 0, v2 ? md->MsgFlags : 0,
            v2 ? md->OriginalLength : -1);
    } catch (const std::bad_alloc &) {
        // A display never fails; without memory it shows nothing.
    }
}

extern "C" void rkvx_display_vxod(rk_svc_handle handle, uint32_t subcomp, uint32_t level,
                                  const VXOD *od)
{
    if (!toShow(handle, subcomp, level, od, "---- VXOD is NULL ----\n"))
        return;
    // When the structure's address is not a multiple of 4, only the address is reported and no
    // field is read.
    if (reinterpret_cast<uintptr_t>(od) % 4 != 0) {
        rk_svc__debug(handle, subcomp, level, "---- VXOD(%p) is unaligned ----",
                      static_cast<const void *>(od));
        return;
    }
    std::string list;
    std::string securityId;
    // The texts are built before the trace call, so an allocation failure leaves them empty while
    // the rest still prints.
    try {
        list = distributionList(od);
        if (od->Version >= VXOD_VERSION_3)
            securityId = hex(od->AlternateSecurityId, sizeof od->AlternateSecurityId);
    } catch (const std::bad_alloc &) {
        // securityId needs no clearing here: if hex throws, securityId is never assigned and stays
        // empty.
        list.clear();
    }
    bool v2 = od->Version >= VXOD_VERSION_2;
    bool v3 = od->Version >= VXOD_VERSION_3;
    // Below version 3 the security id and resolved names print with precision 0, so their labels
    // show empty quotes. AlterUser is read at every version and bounded to 12 bytes.
    rk_svc__debug(
        handle, subcomp, level,
        "\n---- objdesc : X'%.8x' ----\n\n    StrucId  : '%.4s'  Version : %d\n    ObjType  : %d\n    ObjName  : '%.*s'\n    ObjQMgrName: '%.*s'\n    DynQName : '%.*s'\n    AlterUser: '%.12s'\n    RecsPresent: %d    KnownDestCount: %d\n    UnknownDestCnt: %d InvalidDestCnt: %d\n    ObjRecOffset:   %d RspRecOffset:   %d\n    ObjRecPtr: %.8x\n    RspRecPtr: %.8x%s\n    AltSecId : '%.*s'\n    ResolvedQName   : '%.*s'\n    ResolvedQMgrName: '%.*s'\n",
        address(od), od->StrucId, od->Version, od->ObjectType, 48, od->ObjectName, 48,
        od->ObjectQMgrName, 48, od->DynamicQName, od->AlternateUserId, v2 ? od->RecsPresent : 0,
        v2 ? od->KnownDestCount : 0, v2 ? od->UnknownDestCount : 0,
        v2 ? od->InvalidDestCount : 0, v2 ? od->ObjectRecOffset : 0,
        v2 ? od->ResponseRecOffset : 0, v2 ? address(od->ObjectRecPtr) : 0u,
        v2 ? address(od->ResponseRecPtr) : 0u, list.c_str(), static_cast<int>(securityId.size()),
        securityId.c_str(), v3 ? 48 : 0, v3 ? od->ResolvedQName : "", v3 ? 48 : 0,
        v3 ? od->ResolvedQMgrName : "");
}

extern "C" void rkvx_display_vxcno(rk_svc_handle handle, uint32_t subcomp, uint32_t level,
                                   const VXCNO *cno)
{
    if (!toShow(handle, subcomp, level, cno, "---- VXCNO is NULL ----\n"))
        return;
    // Only the client-connection offset and pointer depend on version 2; below it they show 0.
    bool v2 = cno->Version >= VXCNO_VERSION_2;
    rk_svc__debug(handle, subcomp, level,
                  "\n---- ConOpts : X'%.8x' ----\n\n    StrucId  : '%.4s'  Version : %d\n    Options  : X'%x'\n    ClientConnOffset : %d\n    ClientConnPtr : X'%.8x'\n",
                  address(cno), cno->StrucId, cno->Version, static_cast<unsigned>(cno->Options),
                  v2 ? cno->ClientConnOffset : 0, v2 ? address(cno->ClientConnPtr) : 0u);
}

extern "C" void rkvx_display_vxgmo(rk_svc_handle handle, uint32_t subcomp, uint32_t level,
                                   const VXGMO *gmo)
{
    if (!toShow(handle, subcomp, level, gmo, "---- VXGMO is NULL ----\n"))
        return;
    bool v2 = gmo->Version >= VXGMO_VERSION_2;
    bool v3 = gmo->Version >= VXGMO_VERSION_3;
    bool v4 = gmo->Version >= VXGMO_VERSION_4;
    // The buffer holds two hex digits per token byte plus a terminator.
    char token[2 * sizeof gmo->MsgToken + 1];
    if (v3) {
        // From version 3 the token shows in hex. Below it the buffer is filled with '0' digits of
        // the same length, so the output keeps its width.
        pmr_format_vxbyte(token, gmo->MsgToken, sizeof gmo->MsgToken);
    } else {
        memset(token, '0', sizeof token - 1);
        token[sizeof token - 1] = '\0';
    }
    // Below version 2 the fields show blanks or 0, and ReturnedLength shows -1 below version 3.
    // Below version 4, Reserved2 and MsgHandle both show 32.
    rk_svc__debug(
        handle, subcomp, level,
        "\n---- GMO X'%.8x' ----\n\n    StrucId  : '%.4s'  Version : %d\n    Options  : X'%.8x'\n    WaitInterval : %d\n    Signal1  : %d      Signal2 : %d\n    Resolved QName : '%.*s'\n    MatchOptions   : %d\n    GroupStatus    : '%c'\n    SegmentStatus  : '%c'\n    Segmentation   : '%c'\n    Reserved1      : '%c'\n    MsgToken       : '%.32s'\n    ReturnedLength : %d\n    Reserved2      : '%d'\n    MsgHandle      : X'%.8x'\n",
        address(gmo), gmo->StrucId, gmo->Version, static_cast<unsigned>(gmo->Options),
        gmo->WaitInterval, gmo->Signal1, gmo->Signal2, 48, gmo->ResolvedQName,
        v2 ? gmo->MatchOptions : 0, v2 ? gmo->GroupStatus : ' ', v2 ? gmo->SegmentStatus : ' ',
        v2 ? gmo->Segmentation : ' ', v2 ? gmo->Reserved1 : ' ', token,
        v3 ? gmo->ReturnedLength : -1, v4 ? gmo->Reserved2 : 32,
        v4 ? static_cast<unsigned>(gmo->MsgHandle) : 32u);
}

extern "C" void rkvx_display_rkvx_header(rk_svc_handle handle, uint32_t subcomp, uint32_t level,
                                         const void *header)
{
    if (!toShow(handle, subcomp, level, header, "---- RKVX Header is NULL ----"))
        return;
    // The header is read as raw bytes at fixed offsets: single bytes at 4 to 7 and at 40, VXLONG
    // values at 8, 12, 16, 20 and 24, an 8-byte text at 32 and a 48-byte name at 56. The byte at 7
    // both prints as Dynamic Queue and decides whether the name at 56 is read; when it is 0, NULL
    // prints instead. The byte at 40 shows Set only when it equals 1.
    const unsigned char *h = static_cast<const unsigned char *>(header);
    // The queue name fills its 48 bytes without a terminator when it is long.
    rk_svc__debug(handle, subcomp, level,
                  "\n---- RKVX Header ----\n\n  StructID : '%.4s'\n  MajorVersion : '%d' MinorVersion : '%d'\n  HeaderEncoding : %d\n  HeaderCCSID is : %d\n  Dynamic Queue  : %d\n  HeaderSize     : %d\n  DataOffset     : %d\n  Protection Type: %s\n  OrigFormat is  : '%.*s'\n  OrigSize       : %d\n  Flag is '%s'\n  Dynamic Queue is '%.48s'\n",
                  reinterpret_cast<const char *>(h), h[4], h[5], h[6], int32At(h, 20), h[7],
                  int32At(h, 8), int32At(h, 12), rkvx_protect_type_string(int32At(h, 16)), 8,
                  reinterpret_cast<const char *>(h + 32), int32At(h, 24),
                  h[40] == 1 ? "Set" : "not Set",
                  h[7] != 0 ? reinterpret_cast<const char *>(h + 56) : "NULL");
}
