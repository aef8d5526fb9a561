// Trace display of the put-message options with their put-message records
// and response records.
#include "util/trace/rkvx_display_local.h"

#include <cstring>
#include <new>

using namespace rkvxdisplay;

namespace {

// The fields a put-message record may hold, in the order of their bits in
// the record-fields word, each with its length and how it is shown.
struct RecordField {
    // Bit of this field in the record-fields word; a record holds the field only when this bit is
    // set.
    VXLONG bit;
    const char *label;
    size_t size;
    // Writes the field's text into out, given its room, and returns the length of that text.
    size_t (*format)(char *out, size_t room, const VXBYTE *field);
};

// The order matters because fields lie in a record in this order, so each field's offset is the
// sum of the sizes of the present fields before it.
const RecordField kFields[] = {
    {1, "MsgId:     ", 24, pmr_format_vxbyte24},  {2, "CorrelId:  ", 24, pmr_format_vxbyte24},
    {4, "GroupId:   ", 24, pmr_format_vxbyte24},  {8, "Feedback:  ", 4, pmr_format_vxlong},
    {16, "AcctToken: ", 32, pmr_format_vxbyte32},
};

size_t recordLength(VXLONG fields)
{
    // Sums the sizes of the fields whose bits are set: fields 1|8 give 24 + 4 = 28 bytes, and a
    // word of 0 gives 0.
    size_t length = 0;
    for (const RecordField &f : kFields)
        if (fields & f.bit)
            length += f.size;
    return length;
}

// One put-message record's present fields, the second and later on lines
// of their own indented by 11 blanks.
void appendRecord(std::string *out, const unsigned char *record, VXLONG fields)
{
    bool first = true;
    for (const RecordField &f : kFields) {
        if (!(fields & f.bit))
            continue;
        if (!first)
            out->append("\n           ");
        first = false;
        out->append(f.label);
        // Each formatter gets this buffer's size. When it lacks room it leaves an empty text and
        // returns 0, so only the label is appended.
        char text[PMR_VXBYTE32_TEXT];
        out->append(text, f.format(text, sizeof text, record));
        // The pointer advances only past present fields, which matches the layout that
        // recordLength sums.
        record += f.size;
    }
}

std::string putMessageRecords(const VXPMO *pmo)
{
    const unsigned char *at = records(pmo, pmo->PutMsgRecPtr, pmo->PutMsgRecOffset);
    // With no record area there is no text at all, not even the heading.
    if (at == nullptr)
        return std::string();
    std::string out = "\n    Put Message Records:";
    // Records are packed back to back at this fixed length, so record n starts at n times it; with
    // 28-byte records the third starts at byte 56.
    size_t length = recordLength(pmo->PutMsgRecFields);
    for (VXLONG n = 0; n < pmo->RecsPresent; n++) {
        char number[32];
        // Records are numbered from 1 and right-aligned in three columns.
        snprintf(number, sizeof number, "\n      %3u: ", static_cast<unsigned>(n + 1));
        out.append(number);
        appendRecord(&out, at + n * length, pmo->PutMsgRecFields);
    }
    return out;
}

std::string responseRecords(const VXPMO *pmo)
{
    const unsigned char *at = records(pmo, pmo->ResponseRecPtr, pmo->ResponseRecOffset);
    if (at == nullptr)
        return std::string();
    std::string out = "\n    Response Records:";
    for (VXLONG n = 0; n < pmo->RecsPresent; n++) {
        VXRR response;
        // The record is copied into a local so it is read whatever the alignment of its address;
        // response records are packed at multiples of their size.
        memcpy(&response, at + n * sizeof(VXRR), sizeof response);
        char line[80];
        snprintf(line, sizeof line, "\n        %u: CompCode: %ld, Reason: %ld",
                 static_cast<unsigned>(n + 1), static_cast<long>(response.CompCode),
                 static_cast<long>(response.Reason));
        out.append(line);
    }
    return out;
}

} // namespace

extern "C" void rkvx_display_vxpmo(rk_svc_handle handle, uint32_t subcomp, uint32_t level,
                                   const VXPMO *pmo)
{
    if (!toShow(handle, subcomp, level, pmo, "---- PutMsgOpts is NULL ----\n"))
        return;
    // Fields past version 1 are read only from version 2 on; below that they show as 0 and no
    // record text is built.
    bool v2 = pmo->Version >= VXPMO_VERSION_2;
    std::string puts;
    std::string responses;
    if (v2 && pmo->RecsPresent > 0) {
        // Each text is empty when it cannot be allocated.
        try {
            puts = putMessageRecords(pmo);
        } catch (const std::bad_alloc &) {
            puts.clear();
        }
        // A separate try keeps the put-message text when only the response text fails.
        try {
            responses = responseRecords(pmo);
        } catch (const std::bad_alloc &) {
            responses.clear();
        }
    }
    // Both record texts begin with a newline and follow the response-record pointer; an empty one
    // adds nothing to the output.
    rk_svc__debug(
        handle, subcomp, level,
        "\n---- PutMsgOpts : X'%.8x' ----\n\n    StrucId  : '%.4s'  Version : %d\n    Options  : X'%x'   Timeout : %d\n    Context  : '%d'\n    KnownDestCount   : %d\n    UnknownDestCount : %d\n    InvalidDestCount : %d\n    ResolvedQName    : '%.*s'\n    ResolvedQMgrName : '%.*s'\n    RecsPresent      : %d  \n    PutMsgRecFields  : %d\n    PutMsgRecOffset  : %d\n    ResponseRecOffset: %d\n    PutMsgRecPtr     : X'%.8x'\n    ResponseRecPtr   : X'%.8x'%s%s\n",
        address(pmo), pmo->StrucId, pmo->Version, static_cast<unsigned>(pmo->Options),
        pmo->Timeout, pmo->Context, pmo->KnownDestCount, pmo->UnknownDestCount,
        pmo->InvalidDestCount, 48, pmo->ResolvedQName, 48, pmo->ResolvedQMgrName,
        v2 ? pmo->RecsPresent : 0, v2 ? pmo->PutMsgRecFields : 0, v2 ? pmo->PutMsgRecOffset : 0,
        v2 ? pmo->ResponseRecOffset : 0, v2 ? address(pmo->PutMsgRecPtr) : 0u,
        v2 ? address(pmo->ResponseRecPtr) : 0u, puts.c_str(), responses.c_str());
}
