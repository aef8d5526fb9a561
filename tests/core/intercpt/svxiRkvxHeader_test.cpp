// The RKVX header: the writer, and the reader of headers written in either
// byte order and character set, with conversions through the stand-in queue
// manager's VXXCNVC.
#include <string.h>

#include <string>
#include <vector>

#include "core/intercpt/svxirkvx.h"
#include "intercpt_qm.h"
#include "util/rkvxsvc/svc_capture.h"

namespace {

// Serves both as the queue manager CCSID put in the connection context and as the default header
// CCSID that Written lays out, so a default header needs no conversion.
const VXLONG kQmgrCcsid = 1208;

// Starts from a zeroed object, so strncpy with one byte less than the field always leaves a
// terminator, even when the policy name is cut.
SvxiObject objectFor(VXLONG qop, const std::string &policyName)
{
    SvxiObject o;
    memset(&o, 0, sizeof o);
    strcpy(o.openName, "APP.Q");
    strcpy(o.objectName, "APP.Q");
    o.policy.qop = qop;
    strncpy(o.policy.policyName, policyName.c_str(),
            sizeof o.policy.policyName - 1);
    return o;
}

// Reads four bytes at the offset in host byte order; memcpy avoids reading a misaligned VXLONG.
VXLONG nativeLong(const SvxiRkvxHeader &h, size_t offset)
{
    VXLONG v;
    memcpy(&v, reinterpret_cast<const char *>(&h) + offset, 4);
    return v;
}

// A header as another writer lays it out, byte by byte: integers in the
// given order (HeaderEncoding 1 big-endian, 2 little-endian).
struct Written {
    int encoding = 1;
    int major = 2;
    int dynamicQueue = 0;
    VXLONG headerSize = 104;
    VXLONG protType = 4;
    VXLONG ccsid = kQmgrCcsid;
    VXLONG origSize = 11;
    VXLONG reserved1 = 0x01020304;
    std::string origFormat = "VXSTR   ";
    std::string queueName = "SIGNED.Q";
    // Lays out 104 bytes: the id at 0, major version at 4, encoding at 6, dynamic-queue flag at 7,
    // six integers from 8 to 31, format from 32 and queue name from 56. For example, headerSize
    // 104 (0x68) gives bytes 8 to 11 of 00 00 00 68 when encoding is 1 and 68 00 00 00 when it is
    // 2.
    std::string bytes() const
    {
        std::string b(104, '\0');
        b.replace(0, 4, "RKVX");
        b[4] = static_cast<char>(major);
        b[6] = static_cast<char>(encoding);
        b[7] = static_cast<char>(dynamicQueue);
        // The second integer is DataOffset, kept at 104 whatever headerSize says.
        const VXLONG ints[] = {headerSize, 104, protType, ccsid, origSize,
                               reserved1};
        for (size_t i = 0; i < 6; ++i) {
            uint32_t u = static_cast<uint32_t>(ints[i]);
            for (size_t k = 0; k < 4; ++k) {
                // Encoding 1 puts the top byte first, shifting 24, 16, 8, 0; any other value
                // writes the low byte first.
                size_t shift = encoding == 1 ? 24 - 8 * k : 8 * k;
                b[8 + 4 * i + k] = static_cast<char>(u >> shift);
            }
        }
        b.replace(32, 8, origFormat);
        // A 48-character queue name ends exactly at byte 104.
        b.replace(56, queueName.size(), queueName);
        return b;
    }
};

// Maps each character through the two parallel tables; a character missing from the first makes
// find return npos, and at then throws.
std::string ebcdic(const std::string &ascii)
{
    static const std::string from = " .QSTVXGINDEYR";
    static const std::string to = "\x40\x4B\xD8\xE2\xE3\xE5\xE7\xC7\xC9\xD5\xC4\xC5\xE8\xD9";
    std::string out;
    for (char c : ascii)
        out += to.at(from.find(c));
    return out;
}

// result stays -1 unless the reader runs; on success header points at work.
struct Read {
    int result = -1;
    VXLONG reason = 0;
    SvxiRkvxHeader *header = nullptr;
    SvxiRkvxHeader work;
};

class RkvxHeader : public InterceptorQm {
protected:
    void SetUp() override
    {
        InterceptorQm::SetUp();
        memset(&context, 0, sizeof context);
        strcpy(context.qmgrName, qm.name().c_str());
        context.qmgrCcsid = kQmgrCcsid;
        object = objectFor(SVXOP_QOP_INTEGRITY, "APP.Q");
    }
    // Reads the header at the start of message (behind no clear headers);
    // checks the message bytes stay as they were.
    Read read(const std::string &message,
              const char *format = "        ")
    {
        // Gives the reader a writable copy, so the check below can prove the original bytes were
        // not altered.
        std::vector<VXBYTE> bytes(message.begin(), message.end());
        SvxihHeaderChain chain;
        memset(&chain, 0, sizeof chain);
        chain.data = bytes.data();
        chain.dataLength = static_cast<VXLONG>(bytes.size());
        memcpy(chain.dataFormat, format, 8);
        Read r;
        // The tests read result 0 as header found, 1 as not a protected message and 2 as an
        // invalid header.
        r.result = getSvxiHeader(hconn, &chain, &r.header, &r.work, &context,
                                 &object, &r.reason);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), message)
            << "the reader changed the message";
        if (r.result == 0) {
            EXPECT_EQ(r.header, &r.work);
        } else {
            EXPECT_EQ(r.header, nullptr);
            EXPECT_EQ(r.reason, VXRC_SECURITY_ERROR);
        }
        return r;
    }
    ConnContext context;
    SvxiObject object;
};

// Each quality of protection must map to its protection type. A zero length is written as OrigSize
// 104 with byte 40 set to 1; every other length is copied as given and leaves byte 40 at 0.
TEST(RkvxHeaderWriter, TemplateAndBuiltFields)
{
    struct Case {
        VXLONG qop;
        VXLONG length;
        VXLONG protType;
        VXLONG origSize;
        int flag;
    } cases[] = {
        {SVXOP_QOP_NONE, 5, SVXI_PROT_NONE, 5, 0},
        {SVXOP_QOP_INTEGRITY, 1000, SVXI_PROT_INTEGRITY, 1000, 0},
        {SVXOP_QOP_PRIVACY, 1, SVXI_PROT_PRIVACY, 1, 0},
        {SVXOP_QOP_PRIVACY, 0, SVXI_PROT_PRIVACY, 104, 1},
    };
    for (const Case &c : cases) {
        SvxiObject o = objectFor(c.qop, "APP.Q");
        SvxiRkvxHeader h = svxiRkvxHeaderTemplate;
        memcpy(h.OrigFormat, "VXSTR   ", 8);
        VXLONG reason = 0;
        // The CCSID passed in, not the context's, is the one expected at offset 20.
        ASSERT_EQ(svxiBuildHeader(819, &o, c.length, &h, &reason), 0);
        const unsigned char *b = reinterpret_cast<const unsigned char *>(&h);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(b), 4),
                  "\x52\x4B\x56\x58");
        EXPECT_EQ(b[4], 2);
        EXPECT_EQ(b[5], 0);
        // The encoding byte is the native encoding, masked to its integer part.
        EXPECT_EQ(b[6], VXENC_NATIVE & VXENC_INTEGER_MASK);
        EXPECT_EQ(b[7], 0);
        EXPECT_EQ(nativeLong(h, 8), 104);
        EXPECT_EQ(nativeLong(h, 12), 104);
        EXPECT_EQ(nativeLong(h, 16), c.protType);
        EXPECT_EQ(nativeLong(h, 20), 819);
        EXPECT_EQ(nativeLong(h, 24), c.origSize);
        EXPECT_EQ(nativeLong(h, 28), 0);
        EXPECT_EQ(std::string(h.OrigFormat, 8), "VXSTR   ");
        EXPECT_EQ(b[40], c.flag);
        EXPECT_EQ(std::string(h.QueueName, 6), std::string("APP.Q\0", 6));
    }
}

// A 48-character policy name must fill the whole QueueName field, with no terminator, even though
// the object name stays APP.Q.
TEST(RkvxHeaderWriter, QueueNameFillsItsFieldAndBadQualityFails)
{
    std::string longName(48, 'Q');
    SvxiObject o = objectFor(SVXOP_QOP_INTEGRITY, longName);
    SvxiRkvxHeader h = svxiRkvxHeaderTemplate;
    VXLONG reason = 0;
    ASSERT_EQ(svxiBuildHeader(1208, &o, 3, &h, &reason), 0);
    EXPECT_EQ(std::string(h.QueueName, 48), longName);

    uint32_t status = 0;
    rk_svc_init(0, &status);
    qguard::svc::MessageCapture capture;
    // 3 is not one of the defined qualities of protection. The builder must fail with 2, set the
    // security-error reason and issue KLVDM1403E with the quality and the name as inserts.
    o = objectFor(3, "BAD.Q");
    // Sets the object name to match the policy name, so the expected insert is BAD.Q from either
    // field.
    strcpy(o.objectName, "BAD.Q");
    EXPECT_EQ(svxiBuildHeader(1208, &o, 3, &h, &reason), 2);
    EXPECT_EQ(reason, VXRC_SECURITY_ERROR);
    EXPECT_EQ(capture.inserts(KLVDM1403E),
              (std::vector<std::string>{"3", "BAD.Q"}));
}

// Both byte orders must come back as native integers while HeaderEncoding keeps the written value.
// Reserved1 is compared as raw bytes, so it must be copied without swapping.
TEST_F(RkvxHeader, ReadsEitherByteOrderAndLeavesReservedAlone)
{
    for (int encoding : {1, 2}) {
        Written w;
        w.encoding = encoding;
        qguard::svc::MessageCapture capture;
        Read r = read(w.bytes() + "token");
        ASSERT_EQ(r.result, 0) << encoding;
        EXPECT_EQ(r.work.HeaderSize, 104);
        EXPECT_EQ(r.work.DataOffset, 104);
        EXPECT_EQ(r.work.ProtType, SVXI_PROT_INTEGRITY);
        EXPECT_EQ(r.work.HeaderCCSID, kQmgrCcsid);
        EXPECT_EQ(r.work.OrigSize, 11);
        EXPECT_EQ(r.work.HeaderEncoding, encoding);
        std::string reserved(reinterpret_cast<char *>(&r.work.Reserved1), 4);
        EXPECT_EQ(reserved, w.bytes().substr(28, 4)) << "never reversed";
        EXPECT_TRUE(capture.contains(KLVDM1501I));
    }
}

// Anything shorter than 104 bytes, a changed id, a non-blank data format or an empty message means
// the message is not protected.
TEST_F(RkvxHeader, NotAProtectedMessage)
{
    std::string good = Written().bytes();
    std::string wrongId = good;
    wrongId[3] = 'Y';
    struct Case {
        const char *what;
        std::string message;
        const char *format;
    } cases[] = {
        {"103 bytes", good.substr(0, 103), "        "},
        {"no RKVX", wrongId, "        "},
        {"data format not blank", good, "VXSTR   "},
        {"empty", "", "        "},
    };
    for (const Case &c : cases) {
        Read r = read(c.message, c.format);
        EXPECT_EQ(r.result, 1) << c.what;
    }
    EXPECT_EQ(read(good).result, 0) << "exactly 104 bytes";
}

TEST_F(RkvxHeader, InvalidHeadersAreNeverTolerated)
{
    // Appends 20 token bytes, so the message is 124 bytes long and a header size of 125 runs past
    // its end.
    auto with = [](auto change) {
        Written w;
        change(w);
        return w.bytes() + std::string(20, 't');
    };
    struct Case {
        const char *what;
        std::string message;
    } cases[] = {
        {"major version 3", with([](Written &w) { w.major = 3; })},
        {"header size 0", with([](Written &w) { w.headerSize = 0; })},
        {"negative header size", with([](Written &w) { w.headerSize = -104; })},
        {"header size 103", with([](Written &w) { w.headerSize = 103; })},
        {"header size past the end", with([](Written &w) { w.headerSize = 125; })},
        {"unconvertible CCSID", with([](Written &w) { w.ccsid = 4321; })},
    };
    for (const Case &c : cases) {
        qguard::svc::MessageCapture capture;
        Read r = read(c.message);
        EXPECT_EQ(r.result, 2) << c.what;
        EXPECT_TRUE(capture.contains(KLVDM1503E)) << c.what;
    }
    // The 4321 case must name the field and both CCSIDs: the written one and the queue manager's.
    qguard::svc::MessageCapture capture;
    read(with([](Written &w) { w.ccsid = 4321; }));
    EXPECT_EQ(capture.inserts(KLVDM1416E),
              (std::vector<std::string>{"Format", "4321", "1208"}));
    // A header size equal to the whole message length, 124, leaves a zero-length token, which the
    // reader accepts.
    EXPECT_EQ(read(with([](Written &w) { w.headerSize = 124; })).result, 0)
        << "the token may be empty";
}

// The format is always converted to the queue manager's character set. The queue name is converted
// only when the dynamic-queue flag is set, so with flag 0 it stays in its written bytes.
// HeaderCCSID keeps the written value.
TEST_F(RkvxHeader, CharacterFieldsComeToTheQueueManagersCharacterSet)
{
    struct Case {
        const char *what;
        VXLONG ccsid;
        int dynamicQueue;
        std::string format, queue;
        std::string expectedFormat, expectedQueue;
    } cases[] = {
        {"EBCDIC format", 500, 0, ebcdic("VXSTR   "), ebcdic("SIGNED.Q"),
         "VXSTR   ", ebcdic("SIGNED.Q")},
        {"EBCDIC dynamic queue", 500, 1, ebcdic("VXSTR   "),
         ebcdic("DYN.Q") + std::string(43, '\x40'), "VXSTR   ",
         "DYN.Q" + std::string(43, ' ')},
        {"own CCSID, dynamic", kQmgrCcsid, 1, "VXSTR   ", "Q", "VXSTR   ",
         "Q"},
    };
    for (const Case &c : cases) {
        Written w;
        w.encoding = 2;
        w.ccsid = c.ccsid;
        w.dynamicQueue = c.dynamicQueue;
        w.origFormat = c.format;
        w.queueName = c.queue;
        Read r = read(w.bytes());
        ASSERT_EQ(r.result, 0) << c.what;
        EXPECT_EQ(std::string(r.work.OrigFormat, 8), c.expectedFormat)
            << c.what;
        EXPECT_EQ(std::string(r.work.QueueName, c.expectedQueue.size()),
                  c.expectedQueue)
            << c.what;
        EXPECT_EQ(r.work.HeaderCCSID, c.ccsid) << c.what;
    }
}

// Only 0, 1, 2, 4, 8 and 16 have names; 3 and -1 both show NOT DEFINED. Displaying a null header
// returns 2, and displaying the template returns 0.
TEST(RkvxHeaderDisplay, ProtectionTypeNamesAndNoHeader)
{
    struct Case {
        VXLONG type;
        const char *name;
    } cases[] = {
        {0, "NONE"},        {1, "AUTHENTICATION ONLY"},
        {2, "PUBLIC KEY CERT ONLY"}, {4, "INTEGRITY"},
        {8, "PRIVACY"},     {16, "CHAINING"},
        {3, "NOT DEFINED"}, {-1, "NOT DEFINED"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(hdrQopAsString(c.type), c.name);
    EXPECT_EQ(svxiDisplayHeader(nullptr), 2);
    EXPECT_EQ(svxiDisplayHeader(&svxiRkvxHeaderTemplate), 0);
}

} // namespace
