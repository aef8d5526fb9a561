/*
 * Checks the PCF encodings the policy store keeps: policy records through svxopPolicyToPcf and
 * svxopPolicyFromPcf, the index through svxopIndexToPcf and svxopIndexFromPcf, the hex helpers,
 * and the command-format builder. encodeWith and decodeWith wrap any writer and reader pair.
 * expectReasons runs a table of Damage cases, each a patched field or a shortened buffer, against
 * one original encoding. Offsets in the tables are byte positions of 32-bit fields, which wordAt
 * and patch read and write in the machine's own byte order.
 */
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/policy/svxopPcf.h"
#include "policy_records.h"

using policytest::dnList;
using policytest::Policy;

namespace {

// The bytes a writer makes of a policy or an index.
template <typename Record>
std::vector<char> encodeWith(int (*writer)(const Record *, void **, PVXLONG, PVXLONG),
                             const Record &record)
{
    void *buffer = nullptr;
    VXLONG length = 0, reason = 0;
    // The writer allocates the buffer; it is copied into a vector and then released here with
    // free.
    EXPECT_EQ(writer(&record, &buffer, &length, &reason), 0) << reason;
    std::vector<char> out(static_cast<char *>(buffer), static_cast<char *>(buffer) + length);
    free(buffer);
    return out;
}

// Reads the first length bytes from an allocation of exactly that length
// (ASan sees any read beyond it); returns the reason.
template <typename Record>
VXLONG decodeWith(int (*reader)(const void *, VXLONG, Record *, PVXLONG),
                  const std::vector<char> &bytes, Record *record, size_t length)
{
    // A zero length still gets a one-byte allocation, so the reader receives a real pointer with
    // nothing readable behind it.
    char *copy = static_cast<char *>(malloc(length ? length : 1));
    memcpy(copy, bytes.data(), length);
    VXLONG reason = 0;
    int rc = reader(copy, static_cast<VXLONG>(length), record, &reason);
    free(copy);
    // A reader must report success and reason 0 together, never one without the other.
    EXPECT_EQ(rc == 0, reason == 0);
    return reason;
}

std::vector<char> encode(const SvxopPolicy &p)
{
    return encodeWith(svxopPolicyToPcf, p);
}

VXLONG decode(const std::vector<char> &bytes, SvxopPolicy *p, size_t length)
{
    return decodeWith(svxopPolicyFromPcf, bytes, p, length);
}

VXLONG wordAt(const std::vector<char> &b, size_t offset)
{
    VXLONG v;
    memcpy(&v, b.data() + offset, 4);
    return v;
}

void patch(std::vector<char> &b, size_t offset, VXLONG value)
{
    memcpy(b.data() + offset, &value, 4);
}

TEST(PolicyPcf, EveryFieldAndAlgorithmSurvivesARoundTrip)
{
    const VXLONG signs[] = {0, 1, 2, 4, 5, 6};
    const VXLONG encs[] = {0, 1, 2, 3, 4, 5};
    for (VXLONG sign : signs)
        for (VXLONG enc : encs) {
            // Encryption without a signature is skipped; sign 3 is left out because the reader
            // refuses it (see the signature 3 damage case).
            if (enc != 0 && sign == 0)
                continue;
            std::vector<std::string> signers = {"CN=A", "CN=AB,O=Org", ""};
            std::vector<std::string> recipients;
            if (enc != 0)
                recipients = {"CN=Bob,C=US", "CN=Carol"};
            // Toleration follows the parity of the signature, so both 0 and 1 are tried.
            Policy in("QUEUE.ONE", sign, enc, signers, recipients, sign % 2, 1234);
            Policy out;
            ASSERT_EQ(decode(encode(in), &out, encode(in).size()), 0) << sign << "/" << enc;
            EXPECT_EQ(out.version, 1);
            // Names come back blank-padded to 48 characters, not as they were given.
            EXPECT_EQ(std::string(out.policyName), "QUEUE.ONE" + std::string(39, ' '));
            EXPECT_EQ(out.signAlg, sign);
            EXPECT_EQ(out.encAlg, enc);
            // qop is derived: 2 when there is any encryption, otherwise 1 when there is a
            // signature, otherwise 0.
            EXPECT_EQ(out.qop, enc ? 2 : sign ? 1 : 0);
            EXPECT_EQ(out.tolerate, sign % 2);
            EXPECT_EQ(out.auditSetting, 1234);
            EXPECT_EQ(dnList(out.signerDNs), signers);
            EXPECT_EQ(dnList(out.recipientDNs), recipients);
        }
}

TEST(PolicyPcf, DNsAreStoredRoundedUpToFourAndBlankPadded)
{
    Policy in("Q1", 2, 0, {"CN=AB"});
    std::vector<char> b = encode(in);
    // Header, five integers, the 68-byte name, the signer count: the DN
    // structure follows at 200.
    ASSERT_EQ(b.size(), 244u);
    // Inside the DN structure at 200, the id is 8 bytes in and StringLength 16 bytes in, with the
    // text from 220; 5 characters round up to 8 with three blanks.
    EXPECT_EQ(wordAt(b, 208), SVXOP_PARM_SIGNER_DN);
    EXPECT_EQ(wordAt(b, 216), 8);
    EXPECT_EQ(std::string(b.data() + 220, 8), "CN=AB   ");
    // ParameterCount 9 covers the five integers, the name, the signer count, the DN and one final
    // 16-byte structure that ends the 244 bytes.
    EXPECT_EQ(wordAt(b, 32), 9);
    EXPECT_EQ(wordAt(b, 0), VXCFT_USER);
    Policy four("Q1", 2, 0, {"CN=A"});
    EXPECT_EQ(wordAt(encode(four), 216), 4);
}

TEST(PolicyPcf, ANonePolicysZeroPaddedNameIsStoredBlankPadded)
{
    Policy none;
    svxopSetDefaultPolicy("Q1", &none);
    std::vector<char> b = encode(none);
    // The name text starts at 72: after the 36-byte header, the 16-byte version integer and the
    // name structure's 20-byte fixed part.
    EXPECT_EQ(std::string(b.data() + 72, 48), "Q1" + std::string(46, ' '));
}

// Describes one way to spoil an encoding: patch the 32-bit field at offset with value and/or read
// only length bytes, then expect reason.
struct Damage {
    const char *what;
    size_t offset; // of a 32-bit field; SIZE_MAX: none
    VXLONG value;
    size_t length; // 0: the whole message
    VXLONG reason;
};

// Reads each damaged copy of the original (a patched field, a shortened
// buffer) into a fresh record and expects the case's reason.
template <typename Out, typename Record, size_t N>
void expectReasons(const std::vector<char> &original, const Damage (&cases)[N],
                   VXLONG (*read)(const std::vector<char> &, Record *, size_t))
{
    for (const Damage &d : cases) {
        // Each case starts from a fresh copy of the original and reads into a fresh record, so no
        // case sees another case's damage.
        std::vector<char> b = original;
        if (d.offset != SIZE_MAX)
            patch(b, d.offset, d.value);
        Out out;
        EXPECT_EQ(read(b, &out, d.length ? d.length : b.size()), d.reason) << d.what;
    }
}

TEST(PolicyPcf, DamagedMessagesFailWithTheirReason)
{
    Policy good("Q1", 2, 0, {"CN=AB"});
    const std::vector<char> original = encode(good);
    const size_t none = SIZE_MAX;
    // The header fields sit at 0 Type, 4 StrucLength, 8 Version, 12 Command, 16 MsgSeqNumber, 20
    // Control, 24 CompCode, 28 Reason and 32 ParameterCount. The version value is at 48, and the
    // name structure runs from 52 to 120 with StrucLength at 56 and StringLength at 68. A cut at
    // 168 ends before the toleration integer, whose value is at 180. A cut at 48 leaves 12 bytes
    // where a 16-byte integer is due, and a cut at 226 falls inside the DN structure that runs
    // from 200 to 228.
    const Damage cases[] = {
        {"header Type", 0, 1, 0, VXRCCF_CFH_TYPE_ERROR},
        {"header StrucLength", 4, 40, 0, VXRCCF_CFH_LENGTH_ERROR},
        {"header Version", 8, 2, 0, VXRCCF_CFH_VERSION_ERROR},
        {"header Command", 12, 1, 0, VXRCCF_CFH_COMMAND_ERROR},
        {"header MsgSeqNumber", 16, 2, 0, VXRCCF_CFH_MSG_SEQ_NUMBER_ERR},
        {"header Control", 20, 0, 0, VXRCCF_CFH_CONTROL_ERROR},
        {"failed header without a reason", 24, 2, 0, VXRC_UNEXPECTED_ERROR},
        {"warning header without a reason", 24, 1, 0, VXRC_UNEXPECTED_ERROR},
        {"integer StrucLength", 40, 20, 0, VXRCCF_CFIN_LENGTH_ERROR},
        {"policy version", 48, 2, 0, VXRCCF_STRUCTURE_VERSION_ERROR},
        {"name StringLength negative", 68, -1, 0, VXRCCF_CFST_LENGTH_ERROR},
        {"name StringLength beyond its structure", 68, 49, 0, VXRCCF_CFST_LENGTH_ERROR},
        {"name StringLength huge", 68, 0x7fffffff, 0, VXRCCF_CFST_LENGTH_ERROR},
        {"name StrucLength below its fixed part", 56, 16, 0, VXRCCF_CFST_LENGTH_ERROR},
        {"second PolicyName", 208, SVXOP_PARM_POLICY_NAME, 0, VXRCCF_CFST_DUPLICATE_PARM},
        {"second Version", 128, SVXOP_PARM_VERSION, 0, VXRCCF_CFIN_DUPLICATE_PARM},
        {"unknown parameter", 208, 99, 0, VXRCCF_PARM_ID_ERROR},
        {"DN structure beyond the buffer", 204, 1000, 0, VXRC_BUFFER_LENGTH_ERROR},
        {"DN StringLength beyond its structure", 216, 9, 0, VXRCCF_CFST_LENGTH_ERROR},
        {"signature 3", 132, 3, 0, VXRC_SECURITY_ERROR},
        {"encryption without recipients", 148, 3, 0, VXRC_SECURITY_ERROR},
        {"toleration 2", 180, 2, 0, VXRC_SECURITY_ERROR},
        {"signer count 2 with one signer", 196, 2, 0, VXRC_SECURITY_ERROR},
        {"message ends before the toleration flag", none, 0, 168, VXRCCF_PARM_MISSING},
        {"buffer of a header and 12 bytes", none, 0, 48, VXRC_BUFFER_LENGTH_ERROR},
        {"buffer shorter than a header", none, 0, 35, VXRCCF_CFH_LENGTH_ERROR},
        {"structure cut by the buffer's end", none, 0, 226, VXRC_BUFFER_LENGTH_ERROR},
    };
    expectReasons<Policy>(original, cases, decode);
    std::vector<char> b = original;
    // A failed header that carries a reason hands that reason back, instead of
    // VXRC_UNEXPECTED_ERROR.
    patch(b, 24, 2);
    patch(b, 28, VXRC_NOT_AUTHORIZED);
    Policy out;
    EXPECT_EQ(decode(b, &out, b.size()), VXRC_NOT_AUTHORIZED);
}

TEST(PolicyPcf, ARecipientWithoutItsCountIsAccepted)
{
    Policy in("Q1", 2, 3, {}, {"CN=Bob"});
    std::vector<char> b = encode(in);
    // Drop the recipient count structure (after the signer count).
    const size_t recipientCount = 200;
    ASSERT_EQ(wordAt(b, recipientCount + 8), SVXOP_PARM_RECIPIENT_DN_COUNT);
    b.erase(b.begin() + recipientCount, b.begin() + recipientCount + 16);
    patch(b, 32, wordAt(b, 32) - 1);
    Policy out;
    EXPECT_EQ(decode(b, &out, b.size()), 0);
    EXPECT_EQ(dnList(out.recipientDNs), std::vector<std::string>{"CN=Bob"});
}

TEST(PolicyPcf, WritersAndReadersRefuseMissingArguments)
{
    Policy p("Q1", 0, 0);
    void *buffer = nullptr;
    VXLONG length = 0, reason = 0;
    EXPECT_EQ(svxopPolicyToPcf(&p, nullptr, &length, &reason), 2);
    EXPECT_EQ(reason, VXRC_BUFFER_ERROR);
    EXPECT_EQ(svxopPolicyToPcf(&p, &buffer, nullptr, &reason), 2);
    EXPECT_EQ(reason, VXRC_BUFFER_LENGTH_ERROR);
    EXPECT_EQ(svxopPolicyToPcf(nullptr, &buffer, &length, &reason), 2);
    EXPECT_EQ(reason, VXRC_UNEXPECTED_ERROR);
    EXPECT_EQ(svxopPolicyToPcf(&p, &buffer, &length, nullptr), 2);
    EXPECT_EQ(svxopPolicyFromPcf(nullptr, 10, &p, &reason), 2);
    EXPECT_EQ(reason, VXRC_BUFFER_ERROR);
    EXPECT_EQ(svxopPolicyFromPcf("x", 0, &p, &reason), 2);
    EXPECT_EQ(reason, VXRC_BUFFER_LENGTH_ERROR);
    EXPECT_EQ(svxopPolicyFromPcf("x", 1, nullptr, &reason), 2);
    EXPECT_EQ(reason, VXRC_UNEXPECTED_ERROR);
    // A signer DN of 1025 characters is refused when the record is written.
    Policy tooLong("Q1", 2, 0, {"CN=" + std::string(1022, 'x')});
    EXPECT_EQ(svxopPolicyToPcf(&tooLong, &buffer, &length, &reason), 2);
    EXPECT_EQ(reason, VXRCCF_CFST_STRING_LENGTH_ERR);
}

std::vector<char> encodeIndex(const SvxopIndex &index)
{
    return encodeWith(svxopIndexToPcf, index);
}

VXLONG decodeIndex(const std::vector<char> &bytes, SvxopIndex *index, size_t length)
{
    return decodeWith(svxopIndexFromPcf, bytes, index, length);
}

struct Index : SvxopIndex {
    // add creates the mapping list on first use; the writer refuses an index whose list was never
    // created.
    Index() { svxopInitIndex(this); }
    ~Index() { svxopFreeIndexMappings(this); }
    void add(const char *queue, const char *hex)
    {
        if (mappingList == nullptr)
            mappingList = SvxuListCreate();
        SvxopMapping *m = static_cast<SvxopMapping *>(calloc(1, sizeof(SvxopMapping)));
        // The queue name is copied up to 48 characters and the hex id as exactly 48 bytes, without
        // its terminator.
        strncpy(m->queueName, queue, 48);
        memcpy(m->hexCorrelId, hex, 48);
        mappingList->listPushBack(mappingList, m);
    }
};

const char kHex[] = "000102030405060708090a0b0c0d0e0f1011121314151617";

TEST(IndexPcf, RoundTripKeepsOrderNamesAndErrorQueue)
{
    Index in;
    in.add("A", kHex);
    in.add("B.QUEUE", kHex);
    memcpy(in.errorQueueName, "MY.ERRORS", 9);
    std::vector<char> b = encodeIndex(in);
    // The size is a 36-byte header, a 16-byte version integer, the 24-byte fixed part of the
    // mapping list, 96 bytes per mapping (48 of queue name and 48 of hex id), then the 68-byte
    // error queue structure.
    EXPECT_EQ(b.size(), 36u + 16 + 24 + 2 * 96 + 68);
    Index out;
    ASSERT_EQ(decodeIndex(b, &out, b.size()), 0);
    ASSERT_EQ(out.mappingList->count, 2u);
    const SvxopMapping *second =
        static_cast<const SvxopMapping *>(out.mappingList->tail->element);
    // Mappings keep their order: the tail is the second mapping added, and its name is
    // blank-padded to 48.
    EXPECT_EQ(std::string(second->queueName), "B.QUEUE" + std::string(41, ' '));
    EXPECT_STREQ(second->hexCorrelId, kHex);
    EXPECT_EQ(std::string(out.errorQueueName), "MY.ERRORS" + std::string(39, ' '));
}

TEST(IndexPcf, AnEmptyIndexIs144Bytes)
{
    Index in;
    in.mappingList = SvxuListCreate();
    std::vector<char> b = encodeIndex(in);
    // 144 is the same sum with no mappings: 36 + 16 + 24 + 68.
    EXPECT_EQ(b.size(), 144u);
    Index out;
    ASSERT_EQ(decodeIndex(b, &out, b.size()), 0);
    ASSERT_NE(out.mappingList, nullptr);
    EXPECT_EQ(out.mappingList->count, 0u);
    VXLONG reason = 0;
    Index noList;
    void *buffer = nullptr;
    VXLONG length = 0;
    // An index with no mapping list at all is refused, unlike an index with an empty list.
    EXPECT_EQ(svxopIndexToPcf(&noList, &buffer, &length, &reason), 2);
    EXPECT_EQ(reason, VXRCCF_COMMAND_FAILED);
}

TEST(IndexPcf, DamagedIndexesFailWithTheirReason)
{
    Index in;
    in.add("A", kHex);
    const std::vector<char> original = encodeIndex(in);
    ASSERT_EQ(original.size(), 240u);
    const size_t none = SIZE_MAX;
    // The mapping list starts at 52, with StrucLength at 56, Count at 68, StringLength at 72 and
    // its strings from 76 to 172. The error queue structure follows at 172, with its id at 180,
    // StringLength at 188 and the name from 192 to 240. A Count of 0x02000000 times 96 bytes
    // exceeds a signed 32-bit value, so the length check must not wrap.
    const Damage cases[] = {
        {"parameter count 2", 32, 2, 0, VXRCCF_CFH_PARM_COUNT_ERROR},
        {"failed header", 24, 2, 0, VXRC_UNEXPECTED_ERROR},
        {"index version 2", 48, 2, 0, VXRCCF_STRUCTURE_VERSION_ERROR},
        {"mapping StringLength 95", 72, 95, 0, VXRCCF_CFSL_STRING_LENGTH_ERR},
        {"mapping Count beyond the list", 68, 2, 0, VXRCCF_CFSL_LENGTH_ERROR},
        {"mapping Count negative", 68, -1, 0, VXRCCF_CFSL_LENGTH_ERROR},
        {"mapping Count overflowing 32 bits", 68, 0x02000000, 0, VXRCCF_CFSL_LENGTH_ERROR},
        {"mapping list not a string list", 52, VXCFT_STRING, 0, VXRCCF_CFH_TYPE_ERROR},
        {"mapping StrucLength below 24", 56, 20, 0, VXRCCF_CFSL_LENGTH_ERROR},
        {"error queue StringLength 44", 188, 44, 0, VXRCCF_CFST_STRING_LENGTH_ERR},
        {"error queue StringLength beyond it", 188, 100, 0, VXRCCF_CFST_LENGTH_ERROR},
        {"error queue as a second version", 180, SVXOP_INDEX_PARM_VERSION, 0,
         VXRCCF_CFIN_DUPLICATE_PARM},
        {"unknown parameter", 180, 99, 0, VXRCCF_PARM_ID_ERROR},
        {"no error queue", none, 0, 172, VXRCCF_PARM_MISSING},
        {"error queue cut by the buffer's end", none, 0, 200, VXRC_BUFFER_LENGTH_ERROR},
    };
    expectReasons<Index>(original, cases, decodeIndex);
}

TEST(HexText, TwoLowercaseDigitsPerByteReadBackInEitherCase)
{
    const unsigned char bytes[] = {0x00, 0xAB};
    // Four digits plus a terminator; the buffer is zeroed so the string ends even if only the
    // digits are written.
    char text[5] = {0};
    svxopStringToHex(bytes, text, 2);
    EXPECT_STREQ(text, "00ab");
    unsigned char back[2] = {1, 1};
    EXPECT_EQ(svxopHexToString("00AB", back, 2), 0);
    EXPECT_EQ(memcmp(back, bytes, 2), 0);
    unsigned char untouched[2] = {7, 7};
    // A non-hex digit fails with 2 and leaves at least the first output byte unwritten.
    EXPECT_EQ(svxopHexToString("00ag", untouched, 2), 2);
    EXPECT_EQ(untouched[0], 7);
}

TEST(CommandFormat, PolicyParametersInOrderWithZeroPaddedDNs)
{
    Policy p("Q1", 2, 0, {"CN=AB"}, {}, 1);
    PFCmessage *m = svxomCreatePcfMessage();
    ASSERT_EQ(svxopBuildPcfFromPolicy(&p, m), 0);
    std::vector<VXLONG> ids;
    for (void *param = svxomGetNextParam(m, nullptr); param != nullptr;
         param = svxomGetNextParam(m, param))
        ids.push_back(static_cast<VXCFIN *>(param)->Parameter);
    // Here the DN is padded with zero bytes to a multiple of four, where the stored form pads with
    // blanks.
    EXPECT_EQ(ids, (std::vector<VXLONG>{2112, 236, 237, 2113, 235, 238}));
    // Four steps from the start reach the fourth parameter, which is the DN string.
    PVXCFST dn = static_cast<PVXCFST>(svxomGetNextParam(
        m, svxomGetNextParam(m, svxomGetNextParam(m, svxomGetNextParam(m, nullptr)))));
    EXPECT_EQ(dn->StringLength, 8);
    EXPECT_EQ(std::string(dn->String, 8), std::string("CN=AB\0\0\0", 8));
    svxomInitializePcfMessage(m);
    svxomFreePcfMessage(m);
}

} // namespace
