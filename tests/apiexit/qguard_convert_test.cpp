// Conversion for consumers through the exit in real processes: vxmput puts
// a message protected in one process; the unchanged sample vxmget consumes
// it in another with a registration that asks for conversion (--convert,
// --ccsid), and gets the clear data converted to the registration's CCSID
// with the descriptor and data length to match, or as delivered where
// nothing can be converted.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine_env.h"
#include "protected_msg.h"
#include "protected_queue_qm.h"
#include "vxtest_qm.h"

namespace {

namespace pm = protected_msg;

// 100 bytes in ISO 8859-1 (819); 120 in UTF-8 (1208).
std::string repeated(const std::string &unit, size_t times)
{
    std::string s;
    for (size_t i = 0; i < times; ++i)
        s += unit;
    return s;
}
const std::string kLatin1 = repeated("caf\xE9 ", 20);
const std::string kUtf8 = repeated("caf\xC3\xA9 ", 20);

using ConsumerConversion = ProtectedQueueQm;

struct Case {
    const char *name;
    const char *fault;               // xdx hook op, or ""
    const char *format;              // of the put
    bool raw;                        // put protected by this process, CCSID 1208
    VXLONG putCcsid;
    std::string data;                // as put
    std::vector<std::string> consumer; // vxmget options after --consume 1 --hex
    std::vector<std::string> expect; // in the output, in this order
    size_t left;                     // messages left on APP.Q
    bool failureMessage;             // KLVDM1521E in the consumer's log
};

std::string callback(VXLONG type, VXLONG cc, VXLONG reason, size_t dataLength)
{
    return "CALLBACK calltype=" + std::to_string(type) + " cc=" + std::to_string(cc) +
           " reason=" + std::to_string(reason) + " datalength=" + std::to_string(dataLength);
}

std::string md(const char *format, VXLONG ccsid)
{
    return "MD Format='" + std::string(format) + "' Encoding=" + std::to_string(VXENC_NATIVE) +
           " CodedCharSetId=" + std::to_string(ccsid) + " ";
}

std::string data(const std::string &bytes) { return "HEX " + pm::hex(bytes) + "\n"; }

std::vector<std::vector<std::string>> protections()
{
    return {{"-s", "SHA256", "-e", "NONE"},
            {"-s", "SHA256", "-e", "AES256", "-r", engine_test::pki().get("VTR_PKI_ALICE_DN")}};
}

} // namespace

// Each case on a queue manager of its own, under integrity and under
// privacy.
TEST_F(ConsumerConversion, ClearDataConvertedAsTheRegistrationAsks)
{
    const Case cases[] = {
        {"conversion off", "", "VXSTR", false, 819, kLatin1, {"--ccsid", "1208"},
         {callback(6, 0, 0, 100), md("VXSTR", 819), data(kLatin1)}, 0, false},
        {"to 819", "", "VXSTR", false, 1208, kUtf8, {"--convert", "--ccsid", "819"},
         {callback(6, 0, 0, 100), md("VXSTR", 819), data(kLatin1)}, 0, false},
        {"CCSID 0: the queue manager's", "", "VXSTR", false, 819, kLatin1, {"--convert", "--ccsid", "0"},
         {callback(6, 0, 0, 120), md("VXSTR", 1208), data(kUtf8)}, 0, false},
        {"CCSID -2: the queue manager's", "", "VXSTR", false, 819, kLatin1, {"--convert", "--ccsid", "-2"},
         {callback(6, 0, 0, 120), md("VXSTR", 1208), data(kUtf8)}, 0, false},
        // the clear message does not fit: delivered truncated, not converted
        {"2080", "", "VXSTR", false, 1208, kUtf8, {"--convert", "--ccsid", "819", "--max-length", "50"},
         {callback(7, 1, 2080, 120), md("VXSTR", 1208), data(kUtf8.substr(0, 50))}, 1, false},
        // the clear message fits, converted it does not: what fits of the
        // converted data, 2120 and the converted length, as the queue
        // manager converts a message of a queue without a policy
        {"too long", "", "VXSTR", false, 819, kLatin1, {"--convert", "--ccsid", "1208", "--max-length", "110"},
         {callback(6, 1, 2120, 120), md("VXSTR", 1208), data(kUtf8.substr(0, 110))}, 0, false},
        // truncation accepted: 2079, the length the converted part and the
        // rest never delivered
        {"truncated, too long", "", "VXSTR", false, 819, kLatin1,
         {"--convert", "--ccsid", "1208", "--max-length", "50", "--truncate"},
         {callback(6, 1, 2079, 110), md("VXSTR", 1208), data(kUtf8.substr(0, 50))}, 0, false},
        // the earlier answer of VXXDX: the data stays whole and unconverted
        {"too long, earlier answer", "truncate-failed", "VXSTR", false, 819, kLatin1,
         {"--convert", "--ccsid", "1208", "--max-length", "110"},
         {callback(6, 1, 2120, 100), md("VXSTR", 819), data(kLatin1)}, 0, true},
        // (put as the put side lays it out: the put checks the header)
        {"VXHRF2 under 36 bytes", "", "VXHRF2", true, 1208, std::string(20, 'R'), {"--convert", "--ccsid", "819"},
         {callback(6, 0, 0, 20), md("VXHRF2", 1208), data(std::string(20, 'R'))}, 0, false},
        {"VXXDX failing", "fail", "VXSTR", false, 819, kLatin1, {"--convert", "--ccsid", "1208"},
         {callback(6, 1, 2119, 100), md("VXSTR", 819), data(kLatin1)}, 0, true},
    };
    for (const std::vector<std::string> &protection : protections())
        for (const Case &c : cases) {
            SCOPED_TRACE(protection[3] + ": " + c.name);
            SetUp();
            policy(protection);
            if (c.raw) {
                const bool privacy = protection[3] != "NONE";
                std::string format = std::string(c.format) + std::string(8 - strlen(c.format), ' ');
                putRaw(pm::message(pm::object(privacy ? 2 : 1, SVXOP_SIGN_SHA256,
                                              privacy ? SVXOP_ENC_AES256 : SVXOP_ENC_NONE),
                                   c.data, format));
            }
            enableExit();
            if (*c.fault != '\0') {
                ASSERT_EQ(qm_->adm({"hook", qm_->name(), "fault", "xdx", std::string("op=") + c.fault}).status, 0);
            }
            if (!c.raw) {
                vxtest::RunResult put = sample("vxmput", "APP.Q", {"--format", c.format, "--ccsid",
                                                                   std::to_string(c.putCcsid), "--hex", pm::hex(c.data)});
                ASSERT_EQ(put.status, 0) << put.out << vxtest::withLog(put);
            }
            std::vector<std::string> options = {"--consume", "1", "--hex"};
            options.insert(options.end(), c.consumer.begin(), c.consumer.end());
            vxtest::RunResult r = sample("vxmget", "APP.Q", options);
            const std::string log = vxtest::withLog(r);
            EXPECT_EQ(r.status, 0) << r.out << log;
            EXPECT_TRUE(inOrder(r.out, c.expect)) << r.out;
            EXPECT_EQ(depth("APP.Q"), c.left);
            EXPECT_EQ(log.find("KLVDM1521E") != std::string::npos, c.failureMessage) << log;
            EXPECT_TRUE(errorQueue().empty());
            TearDown();
        }
}
