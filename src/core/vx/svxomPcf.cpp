// The PCF message model: building, serialising and parsing.
#include "core/vx/svxomPcf.h"

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "core/vx/svxomTrace.h"
#include "util/rkvxsvc/rk_svc.h"

const VXCFH DefaultCFH = VXCFH_DEFAULT;

namespace {

const VXLONG kMaxParams = 2147483647;

#define SVXOM_API_ENTRY() \
    RK_TRACE(vxm_svc_handle, RK_VXM_VXCMD, 4, "\nAPI ENTRY: %s\n", __func__)
#define SVXOM_API_EXIT() \
    RK_TRACE(vxm_svc_handle, RK_VXM_VXCMD, 4, "\nAPI EXIT %s\n", __func__)
#define SVXOM_PCF_DEBUG(level, format, ...) \
    RK_TRACE(vxm_svc_handle, RK_VXM_MESSAGE, level, format, ##__VA_ARGS__)

// Structure fields are read byte-wise: a received buffer gives no
// alignment guarantee.
VXLONG fieldAt(const void *structure, size_t offset)
{
    VXLONG value;
    memcpy(&value, static_cast<const char *>(structure) + offset, sizeof value);
    return value;
}

// Length of the fixed part of a structure type, where its variable part's
// element count and element size lie (0 offset: not present), and the
// reason that refuses a structure of the type whose length its content
// does not require.
struct Layout {
    VXLONG type;
    VXLONG fixed;
    size_t countAt;  // offset of the element count, 0 for one element
    size_t sizeAt;   // offset of the element size, 0 for a fixed size
    int64_t elementSize;
    VXLONG lengthReason;
};

const Layout kLayouts[] = {
    {VXCFT_INTEGER, VXCFIN_STRUC_LENGTH, 0, 0, 0, VXRCCF_CFIN_LENGTH_ERROR},
    {VXCFT_STRING, VXCFST_STRUC_LENGTH_FIXED, 0, 16, 0, VXRCCF_CFST_LENGTH_ERROR},
    {VXCFT_INTEGER_LIST, VXCFIL_STRUC_LENGTH_FIXED, 12, 0, 4, VXRCCF_CFIN_LENGTH_ERROR},
    {VXCFT_STRING_LIST, VXCFSL_STRUC_LENGTH_FIXED, 16, 20, 0, VXRCCF_CFSL_LENGTH_ERROR},
    {VXCFT_BYTE_STRING, VXCFBS_STRUC_LENGTH_FIXED, 0, 12, 0, VXRCCF_CFST_LENGTH_ERROR},
    {VXCFT_INTEGER_FILTER, VXCFIF_STRUC_LENGTH, 0, 0, 0, VXRCCF_CFIN_LENGTH_ERROR},
    {VXCFT_STRING_FILTER, VXCFSF_STRUC_LENGTH_FIXED, 0, 20, 0, VXRCCF_CFST_LENGTH_ERROR},
    {VXCFT_BYTE_STRING_FILTER, VXCFBF_STRUC_LENGTH_FIXED, 0, 16, 0, VXRCCF_CFST_LENGTH_ERROR},
    {VXCFT_GROUP, VXCFGR_STRUC_LENGTH, 0, 0, 0, VXRCCF_CFIN_LENGTH_ERROR},
};

const Layout *layoutOf(VXLONG type)
{
    for (const Layout &l : kLayouts)
        if (l.type == type)
            return &l;
    return nullptr;
}

// The bytes of the variable part its counts and lengths announce
// (computed in 64 bits), -1 when one of them is negative.
int64_t contentOf(const unsigned char *p, const Layout *l)
{
    int64_t count = l->countAt ? fieldAt(p, l->countAt) : 1;
    int64_t size = l->sizeAt ? fieldAt(p, l->sizeAt) : l->elementSize;
    return count < 0 || size < 0 ? -1 : count * size;
}

// True when the structure's own lengths are consistent: StrucLength covers
// at least its type's fixed part and every element that its counts and
// lengths announce.
bool consistent(const unsigned char *p, VXLONG strucLength)
{
    const Layout *l = layoutOf(fieldAt(p, 0));
    if (l == nullptr)
        return strucLength >= 8;
    // The fixed part first: the counts and lengths lie in it.
    if (strucLength < l->fixed)
        return false;
    const int64_t content = contentOf(p, l);
    return content >= 0 && l->fixed + content <= strucLength;
}

// True when the structure at offset lies inside the length bytes of the
// parameters, with lengths of its own that are consistent.
bool fits(const unsigned char *params, int64_t offset, int64_t length)
{
    bool inside = offset + 8 <= length;
    if (inside) {
        const VXLONG strucLength = fieldAt(params + offset, 4);
        inside = strucLength >= 8 && offset + strucLength <= length &&
                 consistent(params + offset, strucLength);
    }
    if (!inside)
        SVXOM_PCF_DEBUG(2, "\nInvalid PFC message (parameters seem to exceed "
                           "message buffer).\n");
    return inside;
}

// A string structure whose length would misalign what follows it.
bool misaligned(const void *structure)
{
    if (fieldAt(structure, 0) != VXCFT_STRING || fieldAt(structure, 4) % 4 == 0)
        return false;
    SVXOM_PCF_DEBUG(2, "\nString length must be a multiple of four.\n");
    return true;
}

// A structure the model lists in a message: of a type it knows, not a
// group (whose structures follow it).
bool isListed(VXLONG type)
{
    return layoutOf(type) != nullptr && type != VXCFT_GROUP;
}

// Walks the count structures of the parameters after the header, each
// checked against the buffer and its own StrucLength before visit sees it:
// 0 when every structure was visited, 2 for one that does not fit, else
// what visit answered to stop the walk.
int walkStructures(const unsigned char *params, int64_t length, VXLONG count,
                   int (*visit)(const void *structure, void *arg), void *arg)
{
    // Every structure takes at least 8 bytes: a count beyond that cannot be.
    if (count > length / 8) {
        SVXOM_PCF_DEBUG(2, "\nInvalid PFC message (parameters seem to exceed "
                           "message buffer).\n");
        return 2;
    }
    int64_t offset = 0;
    for (VXLONG i = 0; i < count; i++) {
        const unsigned char *p = params + offset;
        if (!fits(params, offset, length))
            return 2;
        const VXLONG strucLength = fieldAt(p, 4);
        SVXOM_PCF_DEBUG(9, "\nParsing param #%d/%d, type: %d, offset: %d, "
                           "length: %d.\n",
                        i + 1, count, fieldAt(p, 0), (int)offset, strucLength);
        const int rc = visit(p, arg);
        if (rc != 0)
            return rc;
        offset += strucLength;
        SVXOM_PCF_DEBUG(9, "\nParam #%d parsed, offset = %d.\n", i, (int)offset);
    }
    return 0;
}

// Lists a structure of a type the model knows as a pointer into the
// buffer; every other type (and a group) is skipped. 0, or 2 for a string
// whose length would misalign what follows, or without memory.
int listParam(const void *structure, void *message)
{
    const VXLONG type = fieldAt(structure, 0);
    if (misaligned(structure))
        return 2;
    if (!isListed(type))
        return 0;
    return svxomAddParam(static_cast<PFCmessage *>(message), const_cast<void *>(structure)) != 0
               ? 2
               : 0;
}

// Walks the parameters after the header, listing them; 0 or 2.
int walkParams(const unsigned char *params, int64_t length, PFCmessage *message)
{
    SVXOM_API_ENTRY();
    const VXLONG count = message->header->ParameterCount;
    const int rc = walkStructures(params, length, count, listParam, message) == 0 ? 0 : 2;
    // The header keeps the count it came with, also when types were skipped.
    message->header->ParameterCount = count;
    SVXOM_API_EXIT();
    return rc;
}

// Ends an exact reading at a fault: the reason that names it.
int refuse(PVXLONG pReason, VXLONG reason)
{
    *pReason = reason;
    return 2;
}

// The length a structure of a known type takes: its fixed part and the
// content its counts and lengths announce, padded to a multiple of four
// bytes so that what follows stays aligned.
int64_t requiredLength(const unsigned char *p, const Layout *l)
{
    return l->fixed + ((contentOf(p, l) + 3) & ~int64_t(3));
}

// Reads the structures after the header exactly (see svxomVisitParams).
// A structure belongs to the header's count, or to the count of a group
// before it that still owns structures: the groups own the structures
// right behind them, nested groups theirs in turn. A structure whose
// StrucLength is not what its type and content take (longer, or not
// padded to a multiple of four bytes) is refused with its type's reason.
int walkExactly(const unsigned char *params, int64_t length, VXLONG count,
                PFCmessage *message, SvxomVisitFunc visit, void *arg, PVXLONG pReason)
{
    int64_t offset = 0, topLeft = count, ownedLeft = 0, read = 0;
    while (topLeft + ownedLeft > 0) {
        const unsigned char *p = params + offset;
        if (!fits(params, offset, length))
            return refuse(pReason, VXRCCF_COMMAND_FAILED);
        const VXLONG type = fieldAt(p, 0), strucLength = fieldAt(p, 4);
        SVXOM_PCF_DEBUG(9, "\nParsing param #%d/%d, type: %d, offset: %d, length: %d.\n",
                        (int)(read + 1), (int)(read + topLeft + ownedLeft), type, (int)offset,
                        strucLength);
        const Layout *l = layoutOf(type);
        if (l == nullptr) {
            SVXOM_PCF_DEBUG(2, "\nStructure of type %d at offset %d: no PCF type.\n", type,
                            (int)offset);
            return refuse(pReason, VXRCCF_CFH_TYPE_ERROR);
        }
        if (strucLength != requiredLength(p, l)) {
            SVXOM_PCF_DEBUG(2, "\nStructure of type %d at offset %d is %d bytes long, its "
                               "content takes %d.\n",
                            type, (int)offset, strucLength, (int)requiredLength(p, l));
            return refuse(pReason, l->lengthReason);
        }
        const int inGroup = ownedLeft > 0 ? 1 : 0;
        (inGroup ? ownedLeft : topLeft)--;
        if (type == VXCFT_GROUP) {
            const VXLONG owned = fieldAt(p, offsetof(VXCFGR, ParameterCount));
            if (owned < 0)
                return refuse(pReason, VXRCCF_CFH_PARM_COUNT_ERROR);
            ownedLeft += owned;
        }
        const int rc = visit(p, inGroup, arg);
        if (rc != 0)
            return rc;
        if (!inGroup && isListed(type) && message != nullptr &&
            svxomAddParam(message, const_cast<unsigned char *>(p)) != 0)
            return refuse(pReason, VXRC_RESOURCE_PROBLEM);
        offset += strucLength;
        SVXOM_PCF_DEBUG(9, "\nParam #%d parsed, offset = %d.\n", (int)read++, (int)offset);
    }
    if (offset != length) {
        SVXOM_PCF_DEBUG(2, "\n%d bytes after the structures the header counts.\n",
                        (int)(length - offset));
        return refuse(pReason, VXRCCF_CFH_PARM_COUNT_ERROR);
    }
    return 0;
}

void noMemory(PVXLONG pReason)
{
    *pReason = VXRC_RESOURCE_PROBLEM;
    RK_MESSAGE(vxm_svc_handle, 0, KLVDM1000E);
}

// Allocates a zero-filled structure of the given length.
void *newStructure(int64_t length, PVXLONG pReason)
{
    void *p = length <= kMaxParams ? calloc(1, static_cast<size_t>(length))
                                   : nullptr;
    if (p == nullptr)
        noMemory(pReason);
    return p;
}

// A zero-filled string or byte-string structure of a fixed part and length
// bytes; a length that is not a multiple of four would misalign what
// follows and fails with lengthReason.
void *newStringStructure(VXLONG length, VXLONG fixed, VXLONG lengthReason,
                         PVXLONG pReason)
{
    if (length < 0 || length % 4 != 0) {
        *pReason = lengthReason;
        SVXOM_PCF_DEBUG(2, "\nstring length %d will cause alignment problems ",
                        length);
        return nullptr;
    }
    return newStructure(int64_t(length) + fixed, pReason);
}

int builderExit(const char *name, int rc, PVXLONG pReason)
{
    SVXOM_TRACE_VX_EXIT(vxm_svc_handle, RK_VXM_MESSAGE, name, rc, *pReason);
    return rc;
}

} // namespace

extern "C" PFCmessage *svxomCreatePcfMessage(void)
{
    PFCmessage *m = static_cast<PFCmessage *>(calloc(1, sizeof(PFCmessage)));
    if (m == nullptr)
        return nullptr;
    m->header = static_cast<VXCFH *>(malloc(sizeof(VXCFH)));
    m->params = SvxuListCreate();
    if (m->header == nullptr || m->params == nullptr) {
        free(m->header);
        free(m->params);
        free(m);
        return nullptr;
    }
    *m->header = DefaultCFH;
    return m;
}

extern "C" void svxomInitializePcfMessage(PFCmessage *message)
{
    if (message == nullptr)
        return;
    *message->header = DefaultCFH;
    svxomClearParams(message);
}

extern "C" void svxomClearParams(PFCmessage *message)
{
    message->params->listDestroyAll(message->params, 1, nullptr);
    message->header->ParameterCount = 0;
    message->cursor = nullptr;
}

extern "C" void svxomFreePcfMessage(PFCmessage *message)
{
    if (message == nullptr)
        return;
    message->params->listDestroyAll(message->params, 0, nullptr);
    free(message->params);
    free(message->header);
    free(message);
}

extern "C" int svxomAddParam(PFCmessage *message, void *param)
{
    SVXOM_API_ENTRY();
    int rc = 2;
    if (message->params->count < static_cast<uint32_t>(kMaxParams) &&
        message->params->listPushBack(message->params, param) != nullptr) {
        message->header->ParameterCount =
            static_cast<VXLONG>(message->params->count);
        rc = 0;
    }
    SVXOM_API_EXIT();
    return rc;
}

extern "C" VXCFH *svxomGetHeader(PFCmessage *message)
{
    return message != nullptr ? message->header : nullptr;
}

extern "C" VXLONG svxomGetParamCount(PFCmessage *message)
{
    if (message == nullptr || message->header == nullptr)
        return 0;
    return message->header->ParameterCount;
}

extern "C" void *svxomGetNextParam(PFCmessage *message, void *previous)
{
    if (svxomGetParamCount(message) == 0)
        return nullptr;
    SvxuListNode *node = message->params->head;
    if (previous != nullptr) {
        // A walk passes the parameter it was given last: its node is the
        // cursor, so each step costs the same however long the list.
        SvxuListNode *at = message->cursor;
        if (at == nullptr || at->element != previous)
            at = message->params->listFindNode(message->params, previous);
        node = at != nullptr ? at->next : nullptr;
    }
    message->cursor = node;
    return node != nullptr ? node->element : nullptr;
}

extern "C" VXLONG svxomGetParamType(const void *param)
{
    return param != nullptr ? fieldAt(param, 0) : 0;
}

#define SVXOM_CAST(name, type, structure)                                     \
    extern "C" int name(void *param, structure **out)                          \
    {                                                                          \
        bool match = svxomGetParamType(param) == (type);                       \
        *out = match ? static_cast<structure *>(param) : nullptr;              \
        return match ? 1 : 0;                                                  \
    }
SVXOM_CAST(svxomCastToIntParam, VXCFT_INTEGER, VXCFIN)
SVXOM_CAST(svxomCastToStringParam, VXCFT_STRING, VXCFST)
SVXOM_CAST(svxomCastToIntListParam, VXCFT_INTEGER_LIST, VXCFIL)
SVXOM_CAST(svxomCastToStringListParam, VXCFT_STRING_LIST, VXCFSL)
SVXOM_CAST(svxomCastToByteStringParam, VXCFT_BYTE_STRING, VXCFBS)
SVXOM_CAST(svxomCastToIntFilterParam, VXCFT_INTEGER_FILTER, VXCFIF)
SVXOM_CAST(svxomCastToStringFilterParam, VXCFT_STRING_FILTER, VXCFSF)
SVXOM_CAST(svxomCastToByteStringFilterParam, VXCFT_BYTE_STRING_FILTER, VXCFBF)
#undef SVXOM_CAST

extern "C" int svxomBufferToPcf(const void *buffer, VXLONG length,
                                PFCmessage *message)
{
    SVXOM_API_ENTRY();
    int rc = 2;
    if (buffer == nullptr || length <= 0) {
        SVXOM_PCF_DEBUG(2, "\nBuffer cannot be empty.\n");
    } else if (message == nullptr) {
        SVXOM_PCF_DEBUG(2, "\nPFCmessage structure passed to svxomBufferToPcf "
                           "should be initialized.\n");
    } else if (length < VXCFH_STRUC_LENGTH) {
        SVXOM_PCF_DEBUG(2, "\nBuffer shorter than a PCF header.\n");
    } else {
        memcpy(message->header, buffer, VXCFH_STRUC_LENGTH);
        rc = 0;
        if (message->header->ParameterCount > 0 &&
            walkParams(static_cast<const unsigned char *>(buffer) +
                           VXCFH_STRUC_LENGTH,
                       length - VXCFH_STRUC_LENGTH, message) != 0) {
            SVXOM_PCF_DEBUG(2, "\nCould not read PFC parameters.\n");
            rc = 2;
        }
    }
    SVXOM_API_EXIT();
    return rc;
}

extern "C" int svxomVisitParams(const void *buffer, VXLONG length, PFCmessage *message,
                                SvxomVisitFunc visit, void *arg, PVXLONG pReason)
{
    SVXOM_API_ENTRY();
    int rc = 0;
    if (buffer == nullptr || length < VXCFH_STRUC_LENGTH) {
        SVXOM_PCF_DEBUG(2, "\nBuffer shorter than a PCF header.\n");
        rc = refuse(pReason, VXRCCF_COMMAND_FAILED);
    } else {
        VXCFH header;
        memcpy(&header, buffer, VXCFH_STRUC_LENGTH);
        if (message != nullptr)
            *message->header = header;
        // A negative count, as a group's, counts nothing the bytes could
        // belong to; with a count of 0 no byte may follow the header.
        rc = header.ParameterCount < 0
                 ? refuse(pReason, VXRCCF_CFH_PARM_COUNT_ERROR)
                 : walkExactly(static_cast<const unsigned char *>(buffer) + VXCFH_STRUC_LENGTH,
                               length - VXCFH_STRUC_LENGTH, header.ParameterCount, message,
                               visit, arg, pReason);
        // The header keeps the count it came with; the list holds the
        // top-level structures.
        if (message != nullptr)
            message->header->ParameterCount = header.ParameterCount;
    }
    if (rc != 0)
        SVXOM_PCF_DEBUG(2, "\nCould not read PFC parameters.\n");
    SVXOM_API_EXIT();
    return rc;
}

extern "C" VXLONG svxopGetPcfLength(PFCmessage *message, int withHeader)
{
    int64_t total = withHeader ? VXCFH_STRUC_LENGTH : 0;
    for (SvxuListNode *n = message->params->head; n != nullptr; n = n->next)
        total += fieldAt(n->element, 4);
    return total > kMaxParams ? kMaxParams : static_cast<VXLONG>(total);
}

extern "C" int svxomPcfToBuffer(void *buffer, VXLONG bufferLength,
                                PFCmessage *message, int withHeader,
                                PVXLONG pNeeded)
{
    if (buffer == nullptr || bufferLength <= 0) {
        SVXOM_PCF_DEBUG(2, "\nBuffer cannot be empty.\n");
        return 2;
    }
    if (message == nullptr) {
        SVXOM_PCF_DEBUG(2, "\nPFCmessage structure passed to svxomPcfToBuffer "
                           "should be initialized.\n");
        return 2;
    }
    *pNeeded = svxopGetPcfLength(message, withHeader);
    if (*pNeeded > bufferLength)
        return 1;
    char *out = static_cast<char *>(buffer);
    if (withHeader) {
        memcpy(out, message->header, VXCFH_STRUC_LENGTH);
        out += VXCFH_STRUC_LENGTH;
    }
    for (SvxuListNode *n = message->params->head; n != nullptr; n = n->next) {
        VXLONG len = fieldAt(n->element, 4);
        memcpy(out, n->element, static_cast<size_t>(len));
        out += len;
    }
    return 0;
}

extern "C" void svxomPadWithBlanks(char *bytes, VXLONG length)
{
    VXLONG i = 0;
    while (i < length && bytes[i] != '\0')
        i++;
    if (i < length)
        memset(bytes + i, ' ', static_cast<size_t>(length - i));
}

extern "C" int svxomPcfString(const char *source, VXLONG length,
                              VXLONG parameter, PVXCFST *out, PVXLONG pReason)
{
    RK_TRACE_ENTRY(vxm_svc_handle, RK_VXM_MESSAGE, 8);
    PVXCFST s = static_cast<PVXCFST>(newStringStructure(
        length, VXCFST_STRUC_LENGTH_FIXED, VXRCCF_CFST_STRING_LENGTH_ERR, pReason));
    *out = nullptr;
    if (s == nullptr)
        return builderExit(__func__, 2, pReason);
    s->Type = VXCFT_STRING;
    s->StrucLength = length + VXCFST_STRUC_LENGTH_FIXED;
    s->Parameter = parameter;
    s->CodedCharSetId = VXCCSI_Q_MGR;
    s->StringLength = length;
    if (source != nullptr)
        strncpy(s->String, source, static_cast<size_t>(length));
    svxomPadWithBlanks(s->String, length);
    *out = s;
    return builderExit(__func__, 0, pReason);
}

extern "C" int svxomPcfByteString(const void *source, VXLONG length,
                                  VXLONG parameter, PVXCFBS *out,
                                  PVXLONG pReason)
{
    RK_TRACE_ENTRY(vxm_svc_handle, RK_VXM_MESSAGE, 8);
    PVXCFBS s = static_cast<PVXCFBS>(newStringStructure(
        length, VXCFBS_STRUC_LENGTH_FIXED, VXRCCF_CFBS_STRING_LENGTH_ERR, pReason));
    *out = nullptr;
    if (s == nullptr)
        return builderExit(__func__, 2, pReason);
    s->Type = VXCFT_BYTE_STRING;
    s->StrucLength = length + VXCFBS_STRUC_LENGTH_FIXED;
    s->Parameter = parameter;
    s->StringLength = length;
    if (source != nullptr)
        memcpy(s->String, source, static_cast<size_t>(length));
    *out = s;
    return builderExit(__func__, 0, pReason);
}

extern "C" void svxomCopyToBuffer(void *element, void *context)
{
    SvxomCopyContext *c = static_cast<SvxomCopyContext *>(context);
    const char *text = static_cast<const char *>(element);
    size_t n = strnlen(text, static_cast<size_t>(c->entryLength));
    memcpy(c->cursor, text, n);
    memset(c->cursor + n, ' ', static_cast<size_t>(c->entryLength) - n);
    c->cursor += c->entryLength;
    c->written++;
}

extern "C" int svxomPcfList(SvxuList *list, VXLONG maxCount,
                            VXLONG entryLength, VXLONG parameter,
                            SvxomCopyFunc copy, PVXCFSL *out, PVXLONG pReason)
{
    RK_TRACE_ENTRY(vxm_svc_handle, RK_VXM_MESSAGE, 8);
    *out = nullptr;
    const int64_t n = list->count;
    const int64_t body = n * entryLength;
    if ((maxCount > 0 && n > maxCount) || entryLength < 0 ||
        body + VXCFSL_STRUC_LENGTH_FIXED > kMaxParams - 3) {
        *pReason = VXRCCF_CFSL_COUNT_ERROR;
        SVXOM_PCF_DEBUG(2, "\nVXRCCF_CFSL_COUNT_ERROR returned because of too "
                           "large number of PCF list elements");
        return builderExit(__func__, 2, pReason);
    }
    // Entries of any length: the structure is zero-padded to a multiple of
    // four bytes so that the structures after it stay aligned.
    const int64_t strucLength = (body + VXCFSL_STRUC_LENGTH_FIXED + 3) & ~3;
    PVXCFSL s = static_cast<PVXCFSL>(newStructure(strucLength, pReason));
    if (s == nullptr)
        return builderExit(__func__, 2, pReason);
    s->Type = VXCFT_STRING_LIST;
    s->StrucLength = static_cast<VXLONG>(strucLength);
    s->Parameter = parameter;
    s->CodedCharSetId = VXCCSI_Q_MGR;
    s->Count = static_cast<VXLONG>(n);
    s->StringLength = entryLength;
    SvxomCopyContext context = {s->Strings, 0, entryLength};
    list->listForEach2(list, copy != nullptr ? copy : svxomCopyToBuffer,
                       &context);
    *out = s;
    if (context.written != n) {
        *pReason = VXRCCF_CFSL_COUNT_ERROR;
        return builderExit(__func__, 2, pReason);
    }
    return builderExit(__func__, 0, pReason);
}
