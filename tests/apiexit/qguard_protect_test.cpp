// Protected puts through the exit loaded into real processes: the unchanged
// sample vxmput puts to queues with integrity and privacy policies (set by
// poledit) with the test PKI's alice; the raw messages on the queue (as
// vxmadm browse shows them) hold the clear headers, the RKVX header in this
// machine's byte order and a token that bob's credentials unprotect to the
// original data.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/idup/svxodProtect.h"
#include "core/intercpt/svxirkvx.h"
#include "engine_credentials.h"
#include "engine_env.h"
#include "protected_msg.h"
#include "vxtest_qm.h"

using engine_test::pki;

namespace {

size_t occurrences(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

std::string unhex(const std::string &hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

using protected_msg::hex;

// One message as the store holds it.
struct RawMessage {
    std::string md;   // the MSG line
    std::string data; // the bytes
    std::string field(const std::string &name) const
    {
        size_t at = md.find(" " + name + "=");
        if (at == std::string::npos)
            return "";
        at += name.size() + 2;
        if (md[at] == '\'')
            return md.substr(at + 1, md.find('\'', at + 1) - at - 1);
        return md.substr(at, md.find(' ', at) - at);
    }
};

// A queue manager whose qm.ini loads the exit, with alice's key database
// named in the keystore.conf of VXS_KEYSTORE_CONF.
class ProtectQm : public vxtest::TempQm {
public:
    ProtectQm()
    {
        std::ofstream ini(dataPath() + "/qmgrs/" + name() + "/qm.ini", std::ios::app);
        ini << "ApiExit:\n  Name=qguard\n  Module=" << QGUARD_MODULE << "\n  ModuleThreaded=" << QGUARD_MODULE_R
            << "\n  Function=vxseinit\n";
        ini.close();
        keystore = dataPath() + "/keystore.conf";
        writeKeystore("cms.keystore=" + pki().get("VTR_PKI_KDB_ALICE") + "\ncms.certificate=alice\n");
        setenv("VXS_KEYSTORE_CONF", keystore.c_str(), 1);
        setenv("SVC_NOTICE", "STDERR:", 1);
    }
    ~ProtectQm()
    {
        unsetenv("VXS_KEYSTORE_CONF");
        unsetenv("SVC_NOTICE");
    }
    void writeKeystore(const std::string &text) const
    {
        std::ofstream(keystore) << text;
        chmod(keystore.c_str(), 0600);
    }
    // A policy of the queue by poledit: algorithm names; enc "" for integrity.
    void protect(const std::string &queue, const std::string &sign, const std::string &enc) const
    {
        std::vector<std::string> args = {POLEDIT, "-m", name(), "-p", queue, "-s", sign,
                                         "-a", pki().get("VTR_PKI_ALICE_DN")};
        if (!enc.empty())
            args.insert(args.end(), {"-e", enc, "-r", pki().get("VTR_PKI_BOB_DN")});
        activate();
        vxtest::RunResult r = vxtest::run(args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        ASSERT_EQ(r.out.find("KLVD"), std::string::npos) << r.out;
    }
    vxtest::RunResult put(const std::string &queue, const std::vector<std::string> &options) const
    {
        std::vector<std::string> args = {vxtest::bin("vxmput"), name(), queue};
        args.insert(args.end(), options.begin(), options.end());
        activate();
        return vxtest::run(args);
    }
    // qguard_calls with the steps, one connection through the exit.
    vxtest::RunResult calls(const std::vector<std::string> &steps) const
    {
        std::vector<std::string> args = {QGUARD_CALLS, name()};
        args.insert(args.end(), steps.begin(), steps.end());
        activate();
        return vxtest::run(args);
    }
    std::vector<RawMessage> browse(const std::string &queue) const
    {
        vxtest::RunResult r = adm({"browse", name(), queue});
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<RawMessage> messages;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("MSG ", 0) == 0)
                messages.push_back({line, ""});
            else if (line.rfind("DATA ", 0) == 0 && !messages.empty())
                messages.back().data = unhex(line.substr(5));
        }
        return messages;
    }
    std::string keystore;
};

// The RKVX header at the start of bytes, read in this machine's order.
SvxiRkvxHeader headerOf(const std::string &bytes)
{
    SvxiRkvxHeader h{};
    memcpy(&h, bytes.data(), sizeof h);
    return h;
}

// Bob's view of a token: the clear data, or "" with rc 2.
struct Clear {
    int rc = -1;
    std::string data;
    SvxodProtectionInfo info{};
};

class ProtectedPut : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(engine_test::bindToolkit());
        bob_ = engineCredentials(pki().get("VTR_PKI_KDB_BOB"), "bob");
        ASSERT_NE(bob_, nullptr);
    }
    static void TearDownTestSuite() { releaseEngineCredentials(&bob_); }
    static Clear unprotect(const std::string &token)
    {
        Clear c;
        unsigned char *clear = nullptr;
        int32_t length = 0, cc = 0, reason = 0;
        c.rc = svxodUnProtectMessage(bob_, token.data(), static_cast<int32_t>(token.size()), &clear, &length, 0,
                                     &c.info, &cc, &reason);
        if (c.rc == 0)
            c.data.assign(reinterpret_cast<char *>(clear), static_cast<size_t>(length));
        free(clear);
        return c;
    }
    // Checks one protected message: prefix clear bytes, then the header
    // with the original format and size, then a token over original.
    static void expectProtected(const RawMessage &m, const std::string &prefix, const std::string &queue,
                                VXLONG protType, const std::string &origFormat, const std::string &original)
    {
        ASSERT_GE(m.data.size(), prefix.size() + SVXI_RKVX_HEADER_SIZE) << m.md;
        EXPECT_EQ(hex(m.data.substr(0, prefix.size())), hex(prefix));
        SvxiRkvxHeader h = headerOf(m.data.substr(prefix.size()));
        EXPECT_EQ(std::string(h.StructID, 4), "RKVX");
        EXPECT_EQ(h.MajorVersion, 2);
        EXPECT_EQ(h.HeaderEncoding, VXENC_NATIVE & VXENC_INTEGER_MASK);
        EXPECT_EQ(h.HeaderSize, 104);
        EXPECT_EQ(h.DataOffset, 104);
        EXPECT_EQ(h.ProtType, protType);
        EXPECT_EQ(h.HeaderCCSID, 1208);
        EXPECT_EQ(std::string(h.OrigFormat, 8), origFormat);
        EXPECT_EQ(h.Flag, original.empty() ? 1 : 0);
        EXPECT_EQ(h.OrigSize, original.empty() ? 104 : static_cast<VXLONG>(original.size()));
        std::string queueName(h.QueueName, strnlen(h.QueueName, 48));
        EXPECT_EQ(queueName.substr(0, queueName.find_last_not_of(' ') + 1), queue);
        std::string token = m.data.substr(prefix.size() + SVXI_RKVX_HEADER_SIZE);
        if (protType == SVXI_PROT_PRIVACY && !original.empty()) {
            EXPECT_EQ(m.data.find(original), std::string::npos);
        }
        Clear c = unprotect(token);
        ASSERT_EQ(c.rc, 0);
        EXPECT_EQ(c.data, original.empty() ? m.data.substr(prefix.size(), SVXI_RKVX_HEADER_SIZE) : original);
        EXPECT_STREQ(c.info.originatorDN, pki().get("VTR_PKI_ALICE_DN").c_str());
    }
    static SvxodCredentials *bob_;
};

SvxodCredentials *ProtectedPut::bob_ = nullptr;

// Every algorithm pair a policy may name, with vxmput unchanged.
TEST_F(ProtectedPut, SampleApplicationPutsProtectedMessages)
{
    struct Case {
        const char *sign, *enc;
        VXLONG protType;
    };
    const Case cases[] = {
        {"SHA1", "", SVXI_PROT_INTEGRITY},         {"SHA256", "", SVXI_PROT_INTEGRITY},
        {"SHA512", "", SVXI_PROT_INTEGRITY},       {"SHA256", "AES256", SVXI_PROT_PRIVACY},
        {"SHA384", "AES128", SVXI_PROT_PRIVACY},   {"SHA1", "3DES", SVXI_PROT_PRIVACY},
    };
    ProtectQm qm;
    for (const Case &k : cases) {
        std::string queue = std::string("Q.") + k.sign + "." + (k.enc[0] != '\0' ? k.enc : "NONE");
        SCOPED_TRACE(queue);
        qm.define(queue);
        qm.protect(queue, k.sign, k.enc);
        const std::string text = "payroll line for " + queue;
        vxtest::RunResult r = qm.put(queue, {"--format", "VXSTR   ", text});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("PUT cc=0 reason=0 length=" + std::to_string(text.size())), std::string::npos)
            << r.out;
        EXPECT_EQ(occurrences(r.err, k.protType == SVXI_PROT_INTEGRITY ? "KLVDM1413I" : "KLVDM1414I"), 1u)
            << r.err;
        std::vector<RawMessage> on = qm.browse(queue);
        ASSERT_EQ(on.size(), 1u);
        EXPECT_EQ(on[0].field("Format"), "");
        EXPECT_EQ(on[0].field("CodedCharSetId"), "1208");
        expectProtected(on[0], "", queue, k.protType, "VXSTR   ", text);
    }
}

TEST_F(ProtectedPut, UnprotectedQueueGetsTheMessageUnchanged)
{
    ProtectQm qm;
    qm.define("PLAIN");
    vxtest::RunResult r = qm.put("PLAIN", {"--format", "VXSTR   ", "in clear"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(occurrences(r.err, "KLVDM1412I"), 1u) << r.err;
    std::vector<RawMessage> on = qm.browse("PLAIN");
    ASSERT_EQ(on.size(), 1u);
    EXPECT_EQ(on[0].data, "in clear");
    EXPECT_EQ(on[0].field("Format"), "VXSTR");
}

// The shapes of a message: empty, behind an RFH2 header, without a
// descriptor (fields on a message handle), by put-one.
TEST_F(ProtectedPut, MessageShapes)
{
    ProtectQm qm;
    qm.define("Q");
    qm.protect("Q", "SHA256", "AES256");
    std::string rfh2(36, '\0');
    memcpy(&rfh2[0], "RFH ", 4);
    const VXLONG fields[] = {2, 36, VXENC_NATIVE, 1208};
    memcpy(&rfh2[4], fields, sizeof fields);
    memcpy(&rfh2[20], "VXSTR   ", 8);
    struct Case {
        const char *what;
        std::vector<std::string> options;
        std::string prefix;       // the clear header as stored (format blanked)
        std::string storedFormat; // the descriptor's format on the queue
        std::string origFormat;
        std::string original;
    };
    std::string blankedRfh2 = rfh2;
    memcpy(&blankedRfh2[20], "        ", 8);
    const Case cases[] = {
        {"empty message", {"--format", "VXSTR   ", "--hex", ""}, "", "", "VXSTR   ", ""},
        {"behind an RFH2 header", {"--format", "VXHRF2  ", "--hex", hex(rfh2 + "after rfh2")}, blankedRfh2,
         "VXHRF2", "VXSTR   ", "after rfh2"},
        {"no descriptor", {"--handles", "--format", "VXSTR   ", "handles"}, "", "", "VXSTR   ", "handles"},
        {"put-one", {"--put1", "--format", "VXSTR   ", "put one"}, "", "", "VXSTR   ", "put one"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_EQ(qm.adm({"clear", qm.name(), "Q"}).status, 0);
        vxtest::RunResult r = qm.put("Q", k.options);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("PUT cc=0 reason=0"), std::string::npos) << r.out;
        EXPECT_EQ(occurrences(r.err, "KLVDM1414I"), 1u) << r.err;
        std::vector<RawMessage> on = qm.browse("Q");
        ASSERT_EQ(on.size(), 1u);
        EXPECT_EQ(on[0].field("Format"), k.storedFormat);
        expectProtected(on[0], k.prefix, "Q", SVXI_PROT_PRIVACY, k.origFormat, k.original);
    }
}

// Failures: the application gets the reason, nothing protected is left
// half made, and a put-one leaves no object context behind.
TEST_F(ProtectedPut, FailuresReachTheApplication)
{
    ProtectQm qm;
    qm.define("Q", {"maxdepth=1"});
    qm.define("NOKEY");
    qm.protect("Q", "SHA256", "");
    qm.protect("NOKEY", "SHA256", "");
    struct Case {
        const char *what;
        std::string queue;
        std::vector<std::string> options;
        std::string expect; // in the output
        size_t notices;     // KLVDM1413I written
    };
    const Case cases[] = {
        {"first put", "Q", {"one"}, "PUT cc=0 reason=0", 1},
        {"queue full", "Q", {"two"}, "PUT cc=2 reason=2053", 0},
        {"put-one to a full queue", "Q", {"--put1", "three"}, "PUT cc=2 reason=2053", 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        vxtest::RunResult r = qm.put(k.queue, k.options);
        EXPECT_NE(r.out.find(k.expect), std::string::npos) << r.out << r.err;
        EXPECT_EQ(occurrences(r.err, "KLVDM1413I"), k.notices) << r.err;
    }
    EXPECT_EQ(qm.browse("Q").size(), 1u);

    // No usable keystore: the protected open (also of a put-one) fails.
    qm.writeKeystore("cms.keystore=/nonexistent/kdb\ncms.certificate=alice\n");
    vxtest::RunResult open = qm.put("NOKEY", {"never"});
    EXPECT_NE(open.out.find("OPEN cc=2 reason=2035"), std::string::npos) << open.out << open.err;
    vxtest::RunResult put1 = qm.put("NOKEY", {"--put1", "never"});
    EXPECT_NE(put1.out.find("PUT cc=2 reason=2035"), std::string::npos) << put1.out << put1.err;
    EXPECT_TRUE(qm.browse("NOKEY").empty());

    // A policy that cannot be read fails the put-one with 2063, not 2019.
    ASSERT_EQ(qm.adm({"hook", qm.name(), "deny", "browse"}).status, 0);
    vxtest::RunResult unreadable = qm.put("NOKEY", {"--put1", "never"});
    EXPECT_NE(unreadable.out.find("PUT cc=2 reason=2063"), std::string::npos) << unreadable.out;
    EXPECT_EQ(occurrences(vxtest::withLog(unreadable), "KLVDT3078E"), 1u) << vxtest::withLog(unreadable);
}

// A process whose certificate is not among the signers a policy lists
// opens the queue for output, or puts to it with a put-one, never: every
// message it put would be refused on get.
TEST_F(ProtectedPut, APutterNotAmongTheSignersIsRefused)
{
    ProtectQm qm;
    qm.define("Q");
    qm.protect("Q", "SHA256", "");
    qm.writeKeystore("cms.keystore=" + pki().get("VTR_PKI_KDB_CAROL") + "\ncms.certificate=carol\n");
    const struct {
        std::vector<std::string> options;
        const char *expect;
    } cases[] = {
        {{"from carol"}, "OPEN cc=2 reason=2063"},
        {{"--put1", "from carol"}, "PUT cc=2 reason=2063"},
    };
    for (const auto &c : cases) {
        vxtest::RunResult r = qm.put("Q", c.options);
        EXPECT_NE(r.out.find(c.expect), std::string::npos) << r.out << r.err;
        EXPECT_EQ(occurrences(vxtest::withLog(r), "KLVDM1527E"), 1u) << vxtest::withLog(r);
    }
    EXPECT_TRUE(qm.browse("Q").empty());
}

// A process not among the signers (bob, the recipient) that opens the
// queue for output together with input or browse, as a requester getting
// on its one handle does, gets and browses: only its puts are refused, as
// are an open for output alone and a put-one, and nothing of it reaches
// the queue.
TEST_F(ProtectedPut, ARecipientNotAmongTheSignersGetsButPutsNothing)
{
    ProtectQm qm;
    qm.define("Q");
    qm.protect("Q", "SHA256", "AES256");
    for (const char *text : {"first", "second"}) {
        vxtest::RunResult r = qm.put("Q", {text});
        ASSERT_NE(r.out.find("PUT cc=0 reason=0"), std::string::npos) << r.out << r.err;
    }
    qm.writeKeystore("cms.keystore=" + pki().get("VTR_PKI_KDB_BOB") + "\ncms.certificate=bob\n");
    vxtest::RunResult r = qm.calls({"open Q input+output", "get 0", "put 0 from-bob", "open Q browse+output",
                                    "get 1 first", "put 1 from-bob", "open Q output", "put1 Q from-bob"});
    const std::string expected[] = {
        "OPEN cc=0 reason=0",   "GET cc=0 reason=0 datalength=5 data=" + hex("first"),
        "PUT cc=2 reason=2063", "OPEN cc=0 reason=0",
        "GET cc=0 reason=0 datalength=6 data=" + hex("second"),
        "PUT cc=2 reason=2063", "OPEN cc=2 reason=2063",
        "PUT1 cc=2 reason=2063", "DISC cc=0 reason=0",
    };
    size_t at = 0;
    for (const std::string &line : expected) {
        at = r.out.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << r.out << vxtest::withLog(r);
    }
    EXPECT_EQ(occurrences(vxtest::withLog(r), "KLVDM1527E"), 4u) << vxtest::withLog(r);
    std::vector<RawMessage> on = qm.browse("Q");
    ASSERT_EQ(on.size(), 1u);
    expectProtected(on[0], "", "Q", SVXI_PROT_PRIVACY, "        ", "second");
}

} // namespace
