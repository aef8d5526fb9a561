// Conversion of a consumer's unprotected data with the stand-in's VXXDX
// through the queuing-call table: what the consumer then holds (buffer,
// descriptor labels, data and returned length, codes) and the messages.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "apiexit/svxxConvert.h"
#include "intercpt_qm.h"
#include "util/rkvxsvc/svc_capture.h"

namespace {

using qguard::svc::MessageCapture;

const VXLONG kNative = VXENC_NATIVE;
const VXLONG kReversed = 0x222; // integers in the other byte order

// One delivery as the callback step left it, and the registration.
struct Delivery {
    const char *format = VXFMT_STRING;
    VXLONG ccsid = 819;         // the delivered data's
    std::string data;
    VXLONG bufferLength = -1;   // -1: the data's length
    VXLONG dataLength = -1;     // -1: the data's length
    VXLONG gmoVersion = VXGMO_VERSION_1;
    VXLONG returnedLength = -1; // version 3: -1 the bytes in the buffer
    VXLONG cc = VXCC_OK, reason = VXRC_NONE;
    VXLONG savedOptions = VXGMO_CONVERT;
    VXLONG targetCcsid = 500;
    VXLONG targetEncoding = VXENC_NATIVE;
};

// What the consumer gets.
struct Outcome {
    std::string buffer; // all of it
    VXLONG ccsid, encoding, dataLength, returnedLength, cc, reason;
};

struct Case {
    const char *what;
    const char *fault; // xdx hook op, or ""
    Delivery in;
    Outcome out;
    bool failureMessage; // KLVDM1521E
};

class Convert : public InterceptorQm {
protected:
    void SetUp() override
    {
        InterceptorQm::SetUp();
        _DL_VXXDX = VXXDX;
    }
    void fault(const std::string &op)
    {
        ASSERT_EQ(qm.adm({"hook", qm.name(), "fault", "xdx", "op=" + op}).status, 0);
    }
    Outcome convert(const Delivery &d)
    {
        VXMD md = VXMD_DEFAULT;
        memcpy(md.Format, d.format, VX_FORMAT_LENGTH);
        md.CodedCharSetId = d.ccsid;
        VXGMO gmo = VXGMO_DEFAULT;
        gmo.Version = d.gmoVersion;
        VXLONG bufferLength = d.bufferLength >= 0 ? d.bufferLength : (VXLONG)d.data.size();
        std::string buffer = d.data;
        buffer.resize((size_t)bufferLength, 'x');
        gmo.ReturnedLength = d.returnedLength >= 0
                                 ? d.returnedLength
                                 : (VXLONG)std::min(d.data.size(), buffer.size());
        VXMD savedMd = VXMD_DEFAULT;
        savedMd.CodedCharSetId = d.targetCcsid;
        savedMd.Encoding = d.targetEncoding;
        VXGMO savedGmo = VXGMO_DEFAULT;
        savedGmo.Options = d.savedOptions;
        Outcome o{};
        o.dataLength = d.dataLength >= 0 ? d.dataLength : (VXLONG)d.data.size();
        o.cc = d.cc;
        o.reason = d.reason;
        PVXMD pmd = &md;
        PVXGMO pgmo = &gmo;
        svxxConvert(&hconn, &pmd, &pgmo, &savedMd, &savedGmo, &buffer[0], bufferLength,
                    &o.dataLength, &o.cc, &o.reason);
        o.buffer = buffer;
        o.ccsid = md.CodedCharSetId;
        o.encoding = md.Encoding;
        o.returnedLength = gmo.ReturnedLength;
        return o;
    }
    // Runs each case, one with a fault hook against a queue manager of its
    // own, and checks what the consumer gets and whether KLVDM1521E came.
    template <size_t N> void run(const Case (&cases)[N]);
};


void expectOutcome(const Case &k, const Outcome &o)
{
    EXPECT_EQ(o.buffer, k.out.buffer) << k.what;
    EXPECT_EQ(o.ccsid, k.out.ccsid) << k.what;
    EXPECT_EQ(o.encoding, k.out.encoding) << k.what;
    EXPECT_EQ(o.dataLength, k.out.dataLength) << k.what;
    EXPECT_EQ(o.cc, k.out.cc) << k.what;
    EXPECT_EQ(o.reason, k.out.reason) << k.what;
    if (k.in.gmoVersion >= VXGMO_VERSION_3) {
        EXPECT_EQ(o.returnedLength, k.out.returnedLength) << k.what;
    }
}

template <size_t N> void Convert::run(const Case (&cases)[N])
{
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        std::unique_ptr<vxtest::TempQm> own;
        VXHCONN mine = hconn;
        if (*k.fault != '\0') {
            own.reset(new vxtest::TempQm);
            ASSERT_EQ(own->adm({"hook", own->name(), "fault", "xdx", std::string("op=") + k.fault}).status, 0);
            mine = own->connect();
        }
        std::swap(hconn, mine);
        MessageCapture capture;
        expectOutcome(k, convert(k.in));
        EXPECT_EQ(capture.contains(KLVDM1521E), k.failureMessage);
        std::swap(hconn, mine);
        if (own != nullptr) {
            VXLONG cc, rc;
            VXDISC(&mine, &cc, &rc);
        }
    }
}

// A delivery of "Hello" in 819 converted to 500 (EBCDIC) fills the buffer
// with the converted bytes and zeros behind them.
const char kHello500[] = "\xC8\x85\x93\x93\x96";

TEST_F(Convert, DataAndLabelsAsTheRegistrationAsks)
{
    auto hello = [](Delivery d) {
        d.data = "Hello";
        return d;
    };
    Delivery v3;
    v3.gmoVersion = VXGMO_VERSION_3;
    Delivery utf8;
    utf8.ccsid = 1208;
    utf8.targetCcsid = 819;
    utf8.data = "caf\xC3\xA9";
    Delivery noConvert = hello({});
    noConvert.savedOptions = VXGMO_ACCEPT_TRUNCATED_MSG;
    Delivery truncated = hello({}); // 2080: the whole message was not delivered
    truncated.cc = VXCC_WARNING;
    truncated.reason = VXRC_TRUNCATED_MSG_FAILED;
    truncated.dataLength = 100;
    Delivery failed = hello({});
    failed.cc = VXCC_FAILED;
    failed.reason = VXRC_NOT_AUTHORIZED;
    Delivery accepted = hello(v3); // 2079: a truncated delivery accepted
    accepted.bufferLength = 8;
    accepted.cc = VXCC_WARNING;
    accepted.reason = VXRC_TRUNCATED_MSG_ACCEPTED;
    accepted.dataLength = 50;
    Delivery returned = hello(v3); // only 3 bytes are in the buffer
    returned.returnedLength = 3;
    Delivery bigger = hello(v3);
    bigger.bufferLength = 8;
    Delivery same = hello({});
    same.targetCcsid = 819;
    Delivery blank = hello({});
    blank.format = VXFMT_NONE;
    Delivery rfh2Short = hello({});
    rfh2Short.format = VXFMT_RF_HEADER_2;
    rfh2Short.data = std::string(35, 'R');
    Delivery reversed = hello({});
    reversed.targetCcsid = 819;
    reversed.targetEncoding = kReversed;
    Delivery empty = hello({});
    empty.data = "";
    empty.bufferLength = 4;

    const std::string x3(3, 'x');
    const Case cases[] = {
        {"not asked", "", noConvert, {"Hello", 819, kNative, 5, 0, 0, 0}, false},
        {"819 to 500", "", hello({}), {kHello500, 500, kNative, 5, 0, 0, 0}, false},
        {"1208 to 819: shorter", "", utf8, {std::string("caf\xE9\0", 5), 819, kNative, 4, 0, 0, 0}, false},
        {"into a bigger buffer", "", bigger,
         {std::string(kHello500) + std::string(3, '\0'), 500, kNative, 5, 5, 0, 0}, false},
        {"returned length counts", "", returned,
         {std::string("\xC8\x85\x93\0\0", 5), 500, kNative, 3, 3, 0, 0}, false},
        {"2079 stays, length stays", "", accepted,
         {std::string(kHello500) + std::string(3, '\0'), 500, kNative, 50, 5, 1, 2079}, false},
        {"same labels", "", same, {"Hello", 819, kNative, 5, 0, 0, 0}, false},
        {"encoding only", "", reversed, {"Hello", 819, kReversed, 5, 0, 0, 0}, false},
        {"2080 never", "", truncated, {"Hello", 819, kNative, 100, 0, 1, 2080}, false},
        {"failed delivery", "", failed, {"Hello", 819, kNative, 5, 0, 2, 2035}, false},
        {"format not converted", "", blank, {"Hello", 819, kNative, 5, 0, 1, 2110}, true},
        {"VXHRF2 under 36", "", rfh2Short, {std::string(35, 'R'), 819, kNative, 35, 0, 0, 0}, false},
        {"no data", "", empty, {"xxxx", 819, kNative, 0, 0, 0, 0}, false},
        // a removed message whose conversion failed is still delivered
        {"VXXDX fails", "fail", hello({}), {"Hello", 819, kNative, 5, 0, 1, 2119}, true},
        // ... and a truncated one stays a truncated message
        {"VXXDX fails, 2079 stays", "fail", accepted, {"Helloxxx", 819, kNative, 50, 5, 1, 2079}, true},
    };
    run(cases);
}

// Converted data that does not fit: the consumer gets the converted bytes
// that fit with 1/2120 and the whole converted length, as a get the queue
// manager converts (a truncated delivery keeps 2079, its length counting
// the bytes never delivered); the earlier answer of VXXDX (exit response
// 1) leaves the data whole and unconverted with 2120. Either way the
// labels fit the data.
TEST_F(Convert, TooLongForTheBuffer)
{
    Delivery grows; // 819 to 1208: each character takes two bytes
    grows.gmoVersion = VXGMO_VERSION_3;
    grows.data = "\xE9\xE9\xE9";
    grows.bufferLength = 4;
    grows.targetCcsid = 1208;
    Delivery hello;
    hello.gmoVersion = VXGMO_VERSION_3;
    hello.data = "Hello";
    hello.bufferLength = 8;
    Delivery wide; // 1500 bytes to UTF-16 in 2500
    wide.gmoVersion = VXGMO_VERSION_3;
    wide.data = std::string(1500, 'a');
    wide.bufferLength = 2500;
    wide.targetCcsid = 1200;
    Delivery cut = wide; // 20 bytes of 32 delivered (accepted), to UTF-16
    cut.data = std::string(20, 'a');
    cut.dataLength = 32;
    cut.cc = VXCC_WARNING;
    cut.reason = VXRC_TRUNCATED_MSG_ACCEPTED;
    cut.bufferLength = 20;
    std::string utf16;
    for (int i = 0; i < 1250; i++)
        utf16 += std::string("\0a", 2);
    const Case cases[] = {
        {"too long", "", grows, {"\xC3\xA9\xC3\xA9", 1208, kNative, 6, 4, 1, 2120}, false},
        {"twice as long", "", wide, {utf16, 1200, kNative, 3000, 2500, 1, 2120}, false},
        {"truncated, twice as long", "", cut, {utf16.substr(0, 20), 1200, kNative, 52, 20, 1, 2079}, false},
        {"truncated by VXXDX", "truncate", hello,
         {std::string("\xC8\x85\x93\x93\0\0\0\0", 8), 500, kNative, 4, 4, 1, 2120}, false},
        {"too long, earlier answer", "truncate-failed", grows,
         {"\xE9\xE9\xE9x", 819, kNative, 3, 3, 1, 2120}, true},
    };
    run(cases);
}

TEST_F(Convert, FailureNamesBothCodePagesAndTheCodes)
{
    fault("fail");
    Delivery d;
    d.data = "Hello";
    MessageCapture capture;
    convert(d);
    EXPECT_EQ(capture.inserts(KLVDM1521E), (std::vector<std::string>{"819", "500", "2", "2119"}));
}

TEST(ConvertMinLength, HeadersThatMustBeWhole)
{
    const struct {
        const char *format;
        VXLONG minimum;
    } rows[] = {
        {"VXHRF2  ", 36}, {"VXHRF   ", 32},  {"VXHWIH  ", 120}, {"VXHMDE  ", 72},
        {"VXHREF  ", 108}, {"VXDEAD  ", 172}, {"VXNEB   ", 84},  {"VXTRIG  ", 684},
        {"VXSTR   ", 0},  {"        ", 0},   {"VXHRF2 X", 0},   {"vxhrf2  ", 0},
    };
    for (const auto &r : rows)
        EXPECT_EQ(svxxConvertMinLength(r.format), r.minimum) << r.format;
}

// A minimum is checked against the data present: 36 bytes of "VXHRF2  "
// reach VXXDX (which does not convert that format), 35 do not.
TEST_F(Convert, MinimumLengthIsTheFirstConvertedLength)
{
    Delivery d;
    d.format = VXFMT_RF_HEADER_2;
    d.data = std::string(36, 'R');
    MessageCapture capture;
    Outcome o = convert(d);
    EXPECT_EQ(o.reason, VXRC_FORMAT_ERROR);
    EXPECT_TRUE(capture.contains(KLVDM1521E));
    d.dataLength = 40; // more data than the buffer holds counts only what is there
    d.bufferLength = 35;
    d.data.resize(35);
    capture.clear();
    o = convert(d);
    EXPECT_EQ(o.reason, VXRC_NONE);
    EXPECT_FALSE(capture.contains(KLVDM1521E));
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QGUARD_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QGUARD_SANITIZED 1
#endif
#endif

// No memory for the output buffer (address space limited in a child):
// nothing converted, 2/2102 and KLVDM1001E.
TEST_F(Convert, NoMemoryForTheOutput)
{
#ifdef QGUARD_SANITIZED
    GTEST_SKIP() << "the sanitizers' allocators do not honour an address-space limit";
#else
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char buffer[] = "Hello";
        VXMD md = VXMD_DEFAULT;
        memcpy(md.Format, VXFMT_STRING, VX_FORMAT_LENGTH);
        md.CodedCharSetId = 819;
        VXGMO gmo = VXGMO_DEFAULT, savedGmo = VXGMO_DEFAULT;
        savedGmo.Options = VXGMO_CONVERT;
        VXMD savedMd = VXMD_DEFAULT;
        savedMd.CodedCharSetId = 500;
        PVXMD pmd = &md;
        PVXGMO pgmo = &gmo;
        VXLONG dataLength = 5, cc = VXCC_OK, rc = VXRC_NONE;
        MessageCapture capture;
        struct rlimit limit = {1L << 30, 1L << 30};
        setrlimit(RLIMIT_AS, &limit);
        // The buffer claims 1.5 GiB; nothing of it is read before the
        // output buffer is allocated.
        svxxConvert(&hconn, &pmd, &pgmo, &savedMd, &savedGmo, buffer, 3 << 29, &dataLength,
                    &cc, &rc);
        bool ok = cc == VXCC_FAILED && rc == VXRC_RESOURCE_PROBLEM &&
                  capture.contains(KLVDM1001E) && strcmp(buffer, "Hello") == 0 &&
                  md.CodedCharSetId == 819 && dataLength == 5;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

} // namespace
