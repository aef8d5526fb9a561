// The walk over the clear queuing headers and the rewrite of the data's
// format, with conversions through the stand-in queue manager's VXXCNVC.
#include <string.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/intercpt/svxih.h"
#include "intercpt_qm.h"
#include "util/rkvxsvc/svc_capture.h"

namespace {

// Every walk and conversion is passed this as the queue manager's character set; a descriptor with
// character set 0 ends up with this value as the data's character set, as the EveryKind test
// expects for kinds that declare nothing.
const VXLONG kQmgrCcsid = 1208;
// The byte order opposite to the platform's, so each test can also run with reversed integers
// whichever way the host stores them.
const VXLONG kOtherEncoding =
    VXENC_NATIVE == VXENC_BIG_ENDIAN ? VXENC_LITTLE_ENDIAN : VXENC_BIG_ENDIAN;

// A recognised header kind as the queuing product lays it out.
struct Kind {
    const char *format;
    const char *strucId;
    VXLONG minLength;
    bool deadLetter;    // 172 bytes, no length field, fields further on
    bool declaresNext;  // carries the encoding and CCSID of what follows
    // Pointer to the member of SvxihHeaderChain in which the walk records the last header of this
    // kind; the tests read it through .* to check that exactly one slot is set.
    VXBYTE *SvxihHeaderChain::*slot;
    // The dead-letter kind puts its next-format, encoding and CCSID fields further on than the
    // other kinds, which all share offsets 20, 12 and 16.
    size_t formatAt() const { return deadLetter ? 116 : 20; }
    size_t encodingAt() const { return deadLetter ? 108 : 12; }
    size_t ccsidAt() const { return deadLetter ? 112 : 16; }
};

const Kind kKinds[] = {
    {"VXHMDE  ", "MDE ", 72, false, true, &SvxihHeaderChain::lastMde},
    {"VXHWIH  ", "WIH ", 120, false, true, &SvxihHeaderChain::lastWih},
    {"VXHRF   ", "RFH ", 32, false, true, &SvxihHeaderChain::lastRfh},
    {"VXHRF2  ", "RFH ", 36, false, true, &SvxihHeaderChain::lastRfh2},
    {"VXHREF  ", "RMH ", 108, false, true, &SvxihHeaderChain::lastRmh},
    {"VXNEB   ", "NBH ", 84, false, false, &SvxihHeaderChain::lastNbh},
    {"VXKOLM  ", "KBH ", 180, false, false, &SvxihHeaderChain::lastKbh},
    {"VXDEAD  ", "DLH ", 172, true, true, &SvxihHeaderChain::lastDlh},
};

// Looks a kind up by its exact 8-character format, trailing blanks included; an unknown format
// throws with that format as the message rather than building a malformed header.
const Kind &kind(const char *format)
{
    for (const Kind &k : kKinds)
        if (strcmp(k.format, format) == 0)
            return k;
    throw std::runtime_error(format);
}

// Writes v as four bytes starting at at, which must be at least 4 bytes before the end of b. The
// order is big-endian unless the encoding's integer part is reversed: 36 becomes 00 00 00 24, or
// 24 00 00 00 when reversed.
void putLong(std::string *b, size_t at, VXLONG v, VXLONG encoding)
{
    uint32_t u = static_cast<uint32_t>(v);
    unsigned char be[4] = {static_cast<unsigned char>(u >> 24),
                           static_cast<unsigned char>(u >> 16),
                           static_cast<unsigned char>(u >> 8),
                           static_cast<unsigned char>(u)};
    // Only the integer bits of the encoding decide the order, so the float and decimal bits of an
    // encoding do not change the bytes written.
    bool bigEndian = (encoding & VXENC_INTEGER_MASK) != VXENC_INTEGER_REVERSED;
    for (size_t i = 0; i < 4; ++i)
        (*b)[at + i] = static_cast<char>(bigEndian ? be[i] : be[3 - i]);
}

// One header of a kind, its integers in the given encoding.
struct Header {
    explicit Header(const char *kindFormat) : format(kindFormat) {}
    const char *format;
    VXLONG length = 0; // bytes of the header; 0: the kind's minimum
    std::optional<VXLONG> lengthField; // what its length field says
    VXLONG encoding = VXENC_NATIVE;
    VXLONG nextEncoding = VXENC_NATIVE;
    VXLONG nextCcsid = 0;
    std::string next = "VXSTR   ";
    std::string strucId; // empty: the kind's
    // Lays a header out at its size filled with zeros: identifier at 0, version 1 at 4, length at
    // 8, then the next encoding, CCSID and format at the kind's offsets. The identifier and next
    // format replace exactly 4 and 8 bytes, so the layout stays fixed only if strucId and next
    // have those lengths.
    std::string bytes() const
    {
        const Kind &k = kind(format);
        VXLONG size = length > 0 ? length : k.minLength;
        std::string b(static_cast<size_t>(size), '\0');
        b.replace(0, 4, strucId.empty() ? std::string(k.strucId) : strucId);
        putLong(&b, 4, 1, encoding);
        // The dead-letter kind has no length field, so a fixed value goes at 8; the other kinds
        // take an overriding lengthField when set, otherwise the real size, which is how the tests
        // build lengths that lie.
        putLong(&b, 8, k.deadLetter ? 2063 : lengthField.value_or(size),
                encoding);
        putLong(&b, k.encodingAt(), nextEncoding, encoding);
        putLong(&b, k.ccsidAt(), nextCcsid, encoding);
        b.replace(k.formatAt(), 8, next);
        return b;
    }
};

// Converts only the characters these tests put in identifiers and formats and throws on any other,
// so a test that needs a new character fails loudly instead of writing a wrong byte.
std::string ebcdic(const std::string &ascii)
{
    std::string out;
    for (char c : ascii) {
        switch (c) {
        case ' ': out += '\x40'; break;
        case 'F': out += '\xC6'; break;
        case 'H': out += '\xC8'; break;
        case 'R': out += '\xD9'; break;
        case 'S': out += '\xE2'; break;
        case 'T': out += '\xE3'; break;
        case 'V': out += '\xE5'; break;
        case 'X': out += '\xE7'; break;
        default: throw std::runtime_error("no EBCDIC for test character");
        }
    }
    return out;
}

// Status starts at -1 and formatCcsid at -1 so that a walk that never sets them cannot pass an
// expectation of 0 or of a real character set.
struct Walked {
    int status = -1;
    VXLONG reason = 0;
    VXLONG formatCcsid = -1;
    SvxihHeaderChain chain;
    // Filled by the walk with the data's format, read as 8 characters without a terminator.
    VXCHAR origFormat[8];
};

class HeaderChain : public InterceptorQm {
protected:
    // Walks a copy of bytes (exactly its size) on the put side with the
    // descriptor; checks that the walk left the bytes alone.
    Walked walk(const std::string &bytes, VXMD *md, int getFlag = 0,
                PVXPMO pmoIn = nullptr)
    {
        // The walk works on this member copy; pointers that at() returns are compared against the
        // same buffer, so each expectation must run before the next walk reassigns it.
        buffer.assign(bytes.begin(), bytes.end());
        Walked w;
        VXPMO pmo = VXPMO_DEFAULT;
        VXGMO gmo = VXGMO_DEFAULT;
        PVXMD pmd = md;
        // Put side unless getFlag is set: exactly one of the get and put option structures is
        // passed. An empty buffer goes in as a null pointer with length 0.
        w.status = svxihProcessHeaders(
            hconn, kQmgrCcsid, &pmd, getFlag, getFlag ? &gmo : nullptr,
            getFlag ? nullptr : (pmoIn != nullptr ? pmoIn : &pmo),
            buffer.empty() ? nullptr : buffer.data(),
            static_cast<VXLONG>(buffer.size()), &w.chain, &w.formatCcsid,
            w.origFormat, &w.reason);
        // The walk only records positions and values; this guards against a walk that converts or
        // rewrites header bytes in place.
        EXPECT_EQ(std::string(buffer.begin(), buffer.end()), bytes)
            << "the walk changed the buffer";
        return w;
    }
    VXBYTE *at(size_t offset) { return buffer.data() + offset; }
    static VXMD descriptor(const char *format, VXLONG encoding = VXENC_NATIVE,
                           VXLONG ccsid = 0)
    {
        VXMD md = VXMD_DEFAULT;
        // Version 2 so the fields that a version-2 descriptor carries, such as PutApplType and
        // MsgSeqNumber, are taken into account; the case table checks that a version-1 descriptor
        // skips the check.
        md.Version = VXMD_VERSION_2;
        memcpy(md.Format, format, 8);
        md.Encoding = encoding;
        md.CodedCharSetId = ccsid;
        return md;
    }
    std::vector<VXBYTE> buffer;
};

TEST_F(HeaderChain, EveryKindInBothByteOrders)
{
    for (const Kind &k : kKinds)
        for (VXLONG encoding : {VXENC_NATIVE, kOtherEncoding}) {
            SCOPED_TRACE(std::string(k.format) + (encoding == VXENC_NATIVE
                                                      ? " native"
                                                      : " reversed"));
            Header h{k.format};
            // Non-dead-letter headers get 12 extra bytes, so the walk must trust the length field
            // rather than the kind's minimum; the dead-letter kind stays at its fixed 172 bytes.
            h.length = k.deadLetter ? 0 : k.minLength + 12;
            h.encoding = encoding;
            h.nextEncoding = VXENC_BIG_ENDIAN;
            h.nextCcsid = 819;
            std::string header = h.bytes();
            VXMD md = descriptor(k.format, encoding);
            Walked w = walk(header + "payload", &md);
            ASSERT_EQ(w.status, 0) << w.reason;
            EXPECT_EQ(w.chain.*(k.slot), at(0));
            EXPECT_EQ(w.chain.data, at(header.size()));
            EXPECT_EQ(w.chain.dataLength, 7);
            EXPECT_EQ(std::string(w.chain.dataFormat, 8), "VXSTR   ");
            EXPECT_EQ(std::string(w.origFormat, 8), "VXSTR   ");
            EXPECT_EQ(w.chain.formatField,
                      reinterpret_cast<VXCHAR *>(at(k.formatAt())));
            EXPECT_EQ(w.formatCcsid, kQmgrCcsid);
            // Kinds that declare nothing pass on their own encoding and the queue manager's
            // character set; the others pass on what they declare, big-endian and 819 here.
            EXPECT_EQ(w.chain.dataEncoding,
                      k.declaresNext ? VXENC_BIG_ENDIAN : encoding);
            EXPECT_EQ(w.chain.dataCcsid, k.declaresNext ? 819 : kQmgrCcsid);
            // Only the slot of the one kind present may be set; every other slot must stay null.
            for (const Kind &other : kKinds) {
                if (other.slot != k.slot) {
                    EXPECT_EQ(w.chain.*(other.slot), nullptr) << other.format;
                }
            }
        }
}

// Three headers chained: the MDE is 72 bytes at 0, the RFH2 is 60 bytes at 72, the dead-letter
// header is 172 bytes at 132, so the data starts at 132 + 172 = 304.
TEST_F(HeaderChain, ChainedHeadersSwitchByteOrderAndCharacterSet)
{
    Header mde{"VXHMDE  "};
    mde.next = "VXHRF2  ";
    mde.nextEncoding = kOtherEncoding;
    mde.nextCcsid = 819;
    Header rfh2{"VXHRF2  "};
    rfh2.length = 60;
    rfh2.encoding = kOtherEncoding;
    rfh2.next = "VXDEAD  ";
    // The RFH2 inherits its character set, so the dead-letter header after it is read in the 819
    // that the MDE declared; that is why formatCcsid is 819 though the descriptor gave 0.
    rfh2.nextCcsid = VXCCSI_INHERIT;
    Header dlh{"VXDEAD  "};
    dlh.nextCcsid = kQmgrCcsid;
    std::string bytes = mde.bytes() + rfh2.bytes() + dlh.bytes() + "data";
    VXMD md = descriptor("VXHMDE  ");
    Walked w = walk(bytes, &md);
    ASSERT_EQ(w.status, 0) << w.reason;
    EXPECT_EQ(w.chain.lastMde, at(0));
    EXPECT_EQ(w.chain.lastRfh2, at(72));
    EXPECT_EQ(w.chain.lastDlh, at(132));
    EXPECT_EQ(w.chain.data, at(304));
    EXPECT_EQ(w.chain.dataLength, 4);
    // The format field that a rewrite would change is the last header's: the dead-letter header's
    // next-format field at 132 + 116 = 248.
    EXPECT_EQ(w.chain.formatField, reinterpret_cast<VXCHAR *>(at(132 + 116)));
    EXPECT_EQ(w.formatCcsid, 819) << "the dead-letter header inherited 819";
    EXPECT_EQ(w.chain.dataCcsid, kQmgrCcsid);
    EXPECT_EQ(w.chain.dataEncoding, VXENC_NATIVE);
    EXPECT_EQ(std::string(w.chain.dataFormat, 8), "VXSTR   ");
}

TEST_F(HeaderChain, WalkEndsWhereTheBytesAreNoHeaderOfTheNamedKind)
{
    // Builds an RFH2 whose length field and identifier can be made wrong, followed by 64 filler
    // bytes so that an over-long length can reach the filler and still stay inside the buffer.
    auto rfh2With = [](VXLONG lengthField, const std::string &strucId = "") {
        Header h{"VXHRF2  "};
        h.lengthField = lengthField;
        h.strucId = strucId;
        return h.bytes() + std::string(64, 'x');
    };
    struct Case {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"fewer bytes than the minimum", std::string(35, 'r')},
        {"length field 0", rfh2With(0)},
        {"negative length", rfh2With(-36)},
        {"length beyond the buffer", rfh2With(5000)},
        {"length below the header's fixed part", rfh2With(8)},
        {"another structure identifier", rfh2With(36, "XYZ ")},
    };
    for (const Case &c : cases) {
        VXMD md = descriptor("VXHRF2  ");
        Walked w = walk(c.bytes, &md);
        ASSERT_EQ(w.status, 0) << c.what;
        EXPECT_EQ(w.chain.lastRfh2, nullptr) << c.what;
        EXPECT_EQ(w.chain.data, at(0)) << c.what;
        EXPECT_EQ(w.chain.dataLength, static_cast<VXLONG>(c.bytes.size()))
            << c.what;
        EXPECT_EQ(std::string(w.chain.dataFormat, 8), "VXHRF2  ") << c.what;
        EXPECT_EQ(w.chain.formatField, md.Format) << c.what;
        EXPECT_EQ(w.formatCcsid, kQmgrCcsid) << c.what;
    }
}

// The first walk has no headers: the data keeps the descriptor's format and its 819, while the
// format field is read in the queue manager's character set.
TEST_F(HeaderChain, NoHeadersAndBlankNextFormat)
{
    VXMD md = descriptor("VXADMIN ", VXENC_NATIVE, 819);
    Walked w = walk("plain data", &md);
    ASSERT_EQ(w.status, 0);
    EXPECT_EQ(w.chain.data, at(0));
    EXPECT_EQ(w.chain.dataLength, 10);
    EXPECT_EQ(w.chain.formatField, md.Format);
    EXPECT_EQ(w.formatCcsid, kQmgrCcsid);
    EXPECT_EQ(w.chain.dataCcsid, 819);
    EXPECT_EQ(std::string(w.chain.dataFormat, 8), "VXADMIN ");

    // A blank next format ends the chain, and the test expects the encoding and the 500 that the
    // RFH2 declares to be ignored: the data falls back to native encoding and the queue manager's
    // character set.
    Header rfh2{"VXHRF2  "};
    rfh2.next = "        ";
    rfh2.nextEncoding = kOtherEncoding;
    rfh2.nextCcsid = 500;
    md = descriptor("VXHRF2  ");
    w = walk(rfh2.bytes() + "tail", &md);
    ASSERT_EQ(w.status, 0);
    EXPECT_EQ(w.chain.data, at(36));
    EXPECT_EQ(w.chain.dataEncoding, VXENC_NATIVE);
    EXPECT_EQ(w.chain.dataCcsid, kQmgrCcsid);
    EXPECT_EQ(std::string(w.chain.dataFormat, 8), "        ");
}

TEST_F(HeaderChain, HeaderInAnotherCharacterSetIsReadThroughConversion)
{
    Header rfh2{"VXHRF2  "};
    // Identifier and next format are stored in the descriptor's character set 500, so the walk can
    // recognise the header only after converting them through the queue manager.
    rfh2.strucId = ebcdic("RFH ");
    rfh2.next = ebcdic("VXSTR   ");
    rfh2.nextCcsid = 1208;
    std::string bytes = rfh2.bytes() + "text";
    VXMD md = descriptor("VXHRF2  ", VXENC_NATIVE, 500);
    Walked w = walk(bytes, &md);
    ASSERT_EQ(w.status, 0) << w.reason;
    EXPECT_EQ(w.chain.lastRfh2, at(0));
    EXPECT_EQ(std::string(w.chain.dataFormat, 8), "VXSTR   ");
    EXPECT_EQ(w.formatCcsid, 500);
    EXPECT_EQ(w.chain.dataCcsid, 1208);

    // The format is written back in the header's own character set.
    VXLONG reason = 0;
    PVXMD pmd = &md;
    VXPMO pmo = VXPMO_DEFAULT;
    // Put side: writes a blank format into the RFH2 at offset 20, converted into the 500 the walk
    // reported, and leaves the descriptor's own format alone.
    ASSERT_EQ(svxihSetFormatConvert(0, hconn, &pmd, &pmo, nullptr, kQmgrCcsid,
                                    "        ", w.formatCcsid, &w.chain,
                                    &reason),
              0)
        << reason;
    EXPECT_EQ(std::string(reinterpret_cast<char *>(at(20)), 8),
              ebcdic("        "));
    EXPECT_EQ(std::string(md.Format, 8), "VXHRF2  ");
}

TEST_F(HeaderChain, ConversionFailuresEndTheWalkWithAMessage)
{
    // With character set 4321, which cannot be converted, the test expects the plain identifier to
    // match without conversion so the failure comes on the next format; the converted identifier
    // fails already on StrucId.
    Header ascii{"VXHRF2  "};
    Header foreign{"VXHRF2  "};
    foreign.strucId = ebcdic("RFH ");
    struct Case {
        const char *what;
        std::string bytes;
        const char *field;
    } cases[] = {
        {"next format", ascii.bytes(), "Format"},
        {"structure identifier", foreign.bytes(), "StrucId"},
    };
    for (const Case &c : cases) {
        qguard::svc::MessageCapture capture;
        VXMD md = descriptor("VXHRF2  ", VXENC_NATIVE, 4321);
        Walked w = walk(c.bytes, &md);
        EXPECT_EQ(w.status, 2) << c.what;
        EXPECT_EQ(w.reason, VXRC_NOT_CONVERTED) << c.what;
        // The message inserts are the field name, the character set converted from, and the one
        // converted to.
        EXPECT_EQ(capture.inserts(KLVDM1416E),
                  (std::vector<std::string>{c.field, "4321", "1208"}))
            << c.what;
    }
}

// Each case puts one header whose declared character set is checked on the put side; a nonzero
// expected reason means status 2 with that reason.
TEST_F(HeaderChain, PutChecksTheCharacterSetDeclaredForTheData)
{
    struct Case {
        const char *what;
        const char *last;
        VXLONG declared;
        VXLONG putApplType;
        bool rfhCcsidCanBeZero;
        int getFlag;
        VXLONG mdVersion;
        bool dataFollows;
        VXLONG expected;
    } cases[] = {
        {"RFH2 declares 0", "VXHRF2  ", 0, VXAT_UNIX, false, 0, 2, true, VXRC_RFH_ERROR},
        {"RFH2 declares 0, allowed", "VXHRF2  ", 0, VXAT_UNIX, true, 0, 2, true, 0},
        {"RFH declares 0", "VXHRF   ", 0, VXAT_UNIX, false, 0, 2, true, VXRC_RFH_ERROR},
        {"RFH2 declares -1 though 0 is allowed", "VXHRF2  ", -1, VXAT_UNIX, true, 0, 2, true, VXRC_RFH_ERROR},
        {"MDE declares 0", "VXHMDE  ", 0, VXAT_UNIX, true, 0, 2, true, VXRC_MDE_ERROR},
        {"WIH declares 0", "VXHWIH  ", 0, VXAT_UNIX, true, 0, 2, true, VXRC_WIH_ERROR},
        {"RMH declares 0", "VXHREF  ", 0, VXAT_UNIX, true, 0, 2, true, VXRC_RMH_ERROR},
        {"DLH declares 0", "VXDEAD  ", 0, VXAT_UNIX, true, 0, 2, true, VXRC_DLH_ERROR},
        {"RFH2 inherits", "VXHRF2  ", VXCCSI_INHERIT, VXAT_UNIX, false, 0, 2, true, 0},
        {"broker RFH2 inherits", "VXHRF2  ", VXCCSI_INHERIT, VXAT_BROKER, false, 0, 2, true, VXRC_MD_ERROR},
        {"broker MDE inherits", "VXHMDE  ", VXCCSI_INHERIT, VXAT_BROKER, false, 0, 2, true, 0},
        {"descriptor of version 1", "VXHRF2  ", 0, VXAT_UNIX, false, 0, 1, true, 0},
        {"get side", "VXHRF2  ", 0, VXAT_UNIX, false, 1, 2, true, 0},
        {"nothing after the headers", "VXHRF2  ", 0, VXAT_UNIX, false, 0, 2, false, 0},
        {"declares a character set", "VXHRF2  ", 819, VXAT_UNIX, false, 0, 2, true, 0},
    };
    for (const Case &c : cases) {
        Header h{c.last};
        h.nextCcsid = c.declared;
        VXMD md = descriptor(c.last);
        md.Version = c.mdVersion;
        md.PutApplType = c.putApplType;
        // A global switch read by the walk; it is reset after the walk so the later cases and
        // tests see 0 again.
        svxiRfhCcsidCanBeZero = c.rfhCcsidCanBeZero;
        Walked w = walk(h.bytes() + (c.dataFollows ? "data" : ""), &md,
                        c.getFlag);
        svxiRfhCcsidCanBeZero = 0;
        EXPECT_EQ(w.status, c.expected == 0 ? 0 : 2) << c.what;
        if (c.expected != 0) {
            EXPECT_EQ(w.reason, c.expected) << c.what;
        }
    }
}

// A broker MDE that inherits passes in the case table; here only MsgSeqNumber 2 differs, and the
// walk fails with a descriptor error.
TEST_F(HeaderChain, BrokerMessageExtensionMustKeepTheGroupDefaults)
{
    Header mde{"VXHMDE  "};
    mde.nextCcsid = VXCCSI_INHERIT;
    VXMD md = descriptor("VXHMDE  ");
    md.PutApplType = VXAT_BROKER;
    md.MsgSeqNumber = 2;
    Walked w = walk(mde.bytes() + "data", &md);
    EXPECT_EQ(w.status, 2);
    EXPECT_EQ(w.reason, VXRC_MD_ERROR);
}

// With an output-only descriptor the start format and encoding come from the new message handle's
// properties, so the descriptor's VXADMIN format is ignored and the RFH2 at 0 is found.
TEST_F(HeaderChain, StartValuesComeFromPropertiesWhenTheDescriptorIsOutputOnly)
{
    VXHMSG h = newHandle();
    setFormatProperty(h, "VXHRF2  ");
    setLongProperty(h, "Encoding", kOtherEncoding);
    Header rfh2{"VXHRF2  "};
    rfh2.encoding = kOtherEncoding;
    rfh2.nextCcsid = 819;
    VXMD md = descriptor("VXADMIN ");
    VXPMO pmo = VXPMO_DEFAULT;
    pmo.Version = VXPMO_VERSION_3;
    pmo.Options = VXPMO_MD_FOR_OUTPUT_ONLY;
    pmo.NewMsgHandle = h;
    Walked w = walk(rfh2.bytes() + "data", &md, 0, &pmo);
    ASSERT_EQ(w.status, 0) << w.reason;
    EXPECT_EQ(w.chain.lastRfh2, at(0));
    EXPECT_EQ(w.chain.data, at(36));

    // Without a header the output-only descriptor holds no format field.
    setFormatProperty(h, "VXSTR   ");
    w = walk("data", &md, 0, &pmo);
    ASSERT_EQ(w.status, 0);
    // No header and an output-only descriptor: the walk offers no field to rewrite, only the
    // format read from the property.
    EXPECT_EQ(w.chain.formatField, nullptr);
    EXPECT_EQ(std::string(w.chain.dataFormat, 8), "VXSTR   ");
}

TEST_F(HeaderChain, PropertyFailuresOfTheStartValues)
{
    VXHMSG h = newHandle();
    setFormatProperty(h, "VXHRF2  ");
    VXMD md = descriptor("VXHRF2  ");
    VXPMO pmo = VXPMO_DEFAULT;
    pmo.Version = VXPMO_VERSION_3;
    pmo.Options = VXPMO_MD_FOR_OUTPUT_ONLY;
    pmo.NewMsgHandle = h;
    std::string bytes = Header{"VXHRF2  "}.bytes();

    // Not available: the defaults stand (no headers, native encoding).
    failCalls("INQMP", VXRC_PROPERTY_NOT_AVAILABLE);
    Walked w = walk(bytes, &md, 0, &pmo);
    ASSERT_EQ(w.status, 0) << w.reason;
    EXPECT_EQ(w.chain.data, at(0));
    EXPECT_EQ(std::string(w.chain.dataFormat, 8), "        ");
    EXPECT_EQ(w.chain.dataEncoding, VXENC_NATIVE);
    EXPECT_EQ(w.chain.dataCcsid, kQmgrCcsid);

    // Clears the previous hook first, so that only the handle error is injected for the next walk.
    ASSERT_EQ(qm.adm({"hook", qm.name(), "clear", "all"}).status, 0);
    failCalls("INQMP", VXRC_HMSG_ERROR);
    w = walk(bytes, &md, 0, &pmo);
    EXPECT_EQ(w.status, 2);
    EXPECT_EQ(w.reason, VXRC_HMSG_ERROR);
}

// Get side: the rewrite goes to the field the walk found, offset 20 of the RFH2, and the
// descriptor's own format stays unchanged.
TEST_F(HeaderChain, SetFormatConvertWritesTheFieldTheWalkFound)
{
    Header rfh2{"VXHRF2  "};
    VXMD md = descriptor("VXHRF2  ");
    Walked w = walk(rfh2.bytes() + "data", &md, 1);
    ASSERT_EQ(w.status, 0);
    PVXMD pmd = &md;
    VXGMO gmo = VXGMO_DEFAULT;
    VXLONG reason = 0;
    EXPECT_EQ(svxihSetFormatConvert(1, hconn, &pmd, nullptr, &gmo, kQmgrCcsid,
                                    "VXADMIN ", w.formatCcsid, &w.chain,
                                    &reason),
              0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(at(20)), 8), "VXADMIN ");
    EXPECT_EQ(std::string(md.Format, 8), "VXHRF2  ");

    // No header: the descriptor's own field.
    w = walk("data", &md, 1);
    ASSERT_EQ(w.status, 0);
    EXPECT_EQ(svxihSetFormatConvert(1, hconn, &pmd, nullptr, &gmo, kQmgrCcsid,
                                    "VXSTR   ", w.formatCcsid, &w.chain,
                                    &reason),
              0);
    EXPECT_EQ(std::string(md.Format, 8), "VXSTR   ");

    // A character set the queue manager cannot convert to: nothing written.
    qguard::svc::MessageCapture capture;
    // Converting from the queue manager's 1208 to 4321 fails: status 2, nothing written to the
    // descriptor, and the message names the Format field and both character sets.
    EXPECT_EQ(svxihSetFormatConvert(1, hconn, &pmd, nullptr, &gmo, kQmgrCcsid,
                                    "VXADMIN ", 4321, &w.chain, &reason),
              2);
    EXPECT_EQ(reason, VXRC_NOT_CONVERTED);
    EXPECT_EQ(std::string(md.Format, 8), "VXSTR   ");
    EXPECT_EQ(capture.inserts(KLVDM1416E),
              (std::vector<std::string>{"Format", "1208", "4321"}));
}

} // namespace
