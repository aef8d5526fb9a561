// polshow and poledit as processes against a queue manager of their own:
// both outputs, the exit code and what the policy queue holds afterwards.
#include "command_output.h"
#include "export_words.h"
#include "policy_queue.h"
#include "policy_records.h"

#include "core/policy/svxopBuild.h"
#include "core/vx/svxomPcf.h"
#include <vx/vxcfc.h>

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace {

using policytest::Message;
using policytest::Policy;

const std::string kSeparator =
    "- - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - -\n";

// The ids of the messages a command logged to its message log.
std::vector<std::string> loggedIds(const cmdtest::CommandRun &r)
{
    return cmdtest::loggedIds(r, "vxpolicymgm");
}

// Whether the message log of the run holds the text (a printed message with
// its inserts).
bool logHolds(const cmdtest::CommandRun &r, const std::string &text)
{
    return r.log.find(text) != std::string::npos;
}

std::string details(const std::string &name, const std::string &qop, const std::string &sign,
                    const std::string &enc, const std::string &signers,
                    const std::string &recipients, int tolerate)
{
    return "KLVDT3070I   Policy details:\nPolicy name: " + name + "\nQuality of protection: " +
           qop + "\nSignature algorithm: " + sign + "\nEncryption algorithm: " + enc +
           "\nSigner DNs: " + signers + "\nRecipient DNs: " + recipients +
           "\nToleration : " + std::to_string(tolerate) + "\n";
}

std::string padded(const std::string &name)
{
    return name + std::string(SVXOP_NAME_LENGTH - name.size(), ' ');
}

// What a queue holds, markers and message ids aside.
std::vector<std::string> contents(const std::vector<Message> &messages)
{
    std::vector<std::string> out;
    for (const Message &m : messages) {
        if (policytest::correlIs(m.md, SvxopMarkerCorrelId))
            continue;
        out.push_back(std::string(reinterpret_cast<const char *>(m.md.CorrelId), 24) +
                      std::string(m.data.begin(), m.data.end()));
    }
    return out;
}

class PolicyCommands : public policytest::PolicyStore {
protected:
    // The program with the arguments, in the environment changed by env(1)
    // arguments when given.
    cmdtest::CommandRun command(const char *program, const std::vector<std::string> &args,
                              const std::vector<std::string> &env = {})
    {
        std::vector<std::string> argv;
        if (!env.empty()) {
            argv.push_back("/usr/bin/env");
            argv.insert(argv.end(), env.begin(), env.end());
        }
        argv.push_back(program);
        argv.insert(argv.end(), args.begin(), args.end());
        return cmdtest::run(argv);
    }
    cmdtest::CommandRun polshow(const std::vector<std::string> &args)
    {
        return command(POLSHOW, args);
    }
    cmdtest::CommandRun poledit(const std::vector<std::string> &args)
    {
        return command(POLEDIT, args);
    }
    // poledit -m <qm> followed by the arguments; must succeed silently.
    void edit(const std::vector<std::string> &args)
    {
        std::vector<std::string> all = {"-m", qm.name()};
        all.insert(all.end(), args.begin(), args.end());
        cmdtest::CommandRun r = poledit(all);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        ASSERT_EQ(r.out, "") << r.err;
    }
    std::vector<std::string> store() { return contents(browse(SVXOP_POLICY_QUEUE)); }
    // The policy messages (neither index nor marker), in queue order.
    std::vector<Message> policyMessages()
    {
        std::vector<Message> out;
        for (const Message &m : browse(SVXOP_POLICY_QUEUE))
            if (!policytest::correlIs(m.md, SvxopMarkerCorrelId) &&
                !policytest::correlIs(m.md, SvxopIndexCorrelId))
                out.push_back(m);
        return out;
    }
    // The error queue name the index message holds; "none" without a
    // readable index.
    std::string indexErrorQueue()
    {
        for (const Message &m : browse(SVXOP_POLICY_QUEUE)) {
            if (!policytest::correlIs(m.md, SvxopIndexCorrelId))
                continue;
            SvxopIndex index;
            svxopInitIndex(&index);
            VXLONG reason = 0;
            std::string name = "none";
            if (svxopIndexFromPcf(m.data.data(), static_cast<VXLONG>(m.data.size()), &index,
                                  &reason) == 0)
                name = index.errorQueueName;
            svxopFreeIndexMappings(&index);
            return name;
        }
        return "none";
    }
    std::vector<std::string> configEvents() { return contents(browse("SYSTEM.ADMIN.CONFIG.EVENT")); }
};

// ---------------------------------------------------------------------------
// Failures before the connection: exit 1, the message, nothing touched.

struct Refusal {
    const char *program; // "polshow" or "poledit"
    std::vector<std::string> args; // "QM" stands for the queue manager's name
    std::string out;
    const char *loggedId;
};

const std::string kPoleditUsage =
    "KLVDT3001E   Syntax error\nUsage:\npoledit -m <QMGR> -p <Policy Name> (-remove | -s "
    "<signing algorithm> [-a <signer DN>]* [-e <encryption algorithm> [-r <receiver DN>]+] [-t "
    "<0|1>])\n";
const std::string kPolshowUsage =
    "KLVDT3000E   Syntax error\nUsage:\n    polshow -m <QMGR> [-p <Policy Name>] [-export]\n";

std::vector<Refusal> refusals()
{
    const std::string n49(49, 'Q');
    const std::string dn1025 = "CN=" + std::string(1022, 'x');
    return {
        {"poledit", {}, kPoleditUsage, "0x386EBBB9"},
        {"poledit", {"-m", "QM"}, kPoleditUsage, "0x386EBBB9"},
        {"poledit", {"-m", "QM", "-p", "Q1", "-x"}, kPoleditUsage, "0x386EBBB9"},
        {"poledit", {"-m", "QM", "-p"}, kPoleditUsage, "0x386EBBB9"},
        {"poledit", {"-m", "QM", "-p", "Q1", "-s", "MD6"},
         "KLVDT3077E   Invalid signature algorithm. Specify the algorithm from the following set "
         "{NONE, MD5, SHA1, SHA256, SHA384, SHA512}.\n",
         "0x386EBC05"},
        {"poledit", {"-m", "QM", "-p", "Q1", "-s", "SHA1", "-e", "BLOWFISH"},
         "KLVDT3012E   Invalid encryption algorithm. Specify one of {NONE, RC2, DES, 3DES, AES128, "
         "AES256}.\n",
         "0x386EBBC4"},
        {"poledit", {"-m", "QM", "-p", "Q1", "-t", "2"},
         "KLVDT3067E   Invalid value specified for the toleration policy argument.  Specify either "
         "0 (no toleration) or 1 (tolerate unprotected messages)\n",
         "0x386EBBFB"},
        {"poledit", {"-m", "Q#M", "-p", "Q1", "-s", "SHA1"},
         "KLVDT3003E   Invalid queue manager name: \"Q#M\".\n", "0x386EBBBB"},
        {"poledit", {"-m", "QM", "-p", n49, "-s", "SHA1"},
         "KLVDT3004E   Invalid policy name: \"" + n49 + "\".\n", "0x386EBBBC"},
        {"poledit", {"-m", "QM", "-p", "Q1", "-s", "SHA256", "-e", "AES256"},
         "KLVDT3006E   Encryption requires receiver's DNs to be specified.\n", "0x386EBBBE"},
        {"poledit", {"-m", "QM", "-p", "Q1", "-e", "AES128", "-r", "CN=x"},
         "KLVDT3005E   Encryption requires the use of signature algorithm.\n", "0x386EBBBD"},
        {"poledit", {"-m", "QM", "-p", "Q1", "-s", "NONE", "-e", "AES128", "-r", "CN=x"},
         "KLVDT3005E   Encryption requires the use of signature algorithm.\n", "0x386EBBBD"},
        {"poledit", {"-m", "QM", "-p", "Q1", "-s", "SHA1", "-e", "RC2", "-r", "CN=x", "-r", "cn=y"},
         "KLVDT3007E   Invalid receiver DN specified: \"cn=y\".\n", "0x386EBBBF"},
        {"poledit", {"-m", "QM", "-p", "Q1", "-s", "SHA1", "-r", "CN=x"},
         "KLVDT3008E   Receiver's DN is specified while no encryption is enabled.\n", "0x386EBBC0"},
        {"poledit", {"-m", "QM", "-p", "Q1", "-s", "SHA1", "-e", "NONE", "-r", "CN=x"},
         "KLVDT3008E   Receiver's DN is specified while no encryption is enabled.\n", "0x386EBBC0"},
        {"poledit", {"-m", "QM", "-p", "Q1", "-s", "SHA1", "-a", "cn=x"},
         "KLVDT3010E   Invalid signer's DN specified: \"cn=x\".\n", "0x386EBBC2"},
        {"poledit", {"-m", "QM", "-p", "Q1", "-s", "SHA1", "-a", dn1025},
         "KLVDT3010E   Invalid signer's DN specified: \"" + dn1025 + "\".\n", "0x386EBBC2"},
        // A refused DN is quoted as it was typed, white space around it
        // included, by the message of the option that gave it.
        {"poledit", {"-m", "QM", "-p", "Q1", "-s", "SHA1", "-a", "CN=alice\\ "},
         "KLVDT3010E   Invalid signer's DN specified: \"CN=alice\\ \".\n", "0x386EBBC2"},
        {"poledit", {"-m", "QM", "-p", "Q1", "-s", "SHA1", "-e", "AES128", "-r", " CN=bob\\ "},
         "KLVDT3007E   Invalid receiver DN specified: \" CN=bob\\ \".\n", "0x386EBBBF"},
        // A control character would break the DN's export line in two.
        {"poledit", {"-m", "QM", "-p", "Q1", "-s", "SHA1", "-a", "CN=a\nb"},
         "KLVDT3010E   Invalid signer's DN specified: \"CN=a\nb\".\n", "0x386EBBC2"},
        {"poledit", {"-m", "QM", "-p", "Q1", "-s", "SHA1", "-e", "AES128", "-r", "CN=b\x01"},
         "KLVDT3007E   Invalid receiver DN specified: \"CN=b\x01\".\n", "0x386EBBBF"},
        {"poledit", {"-m", "QM", "-p", "Q1", "-s", "NONE", "-a", "CN=x"},
         "KLVDT3011E   Signer's DN is specified while no signing is enabled.\n", "0x386EBBC3"},
        {"poledit", {"-m", "QM", "-p", "Q1", "-a", "CN=x"},
         "KLVDT3011E   Signer's DN is specified while no signing is enabled.\n", "0x386EBBC3"},
        // Neither -remove nor -s: the stored policy stays as it is.
        {"poledit", {"-m", "QM", "-p", "KEEP"}, kPoleditUsage, "0x386EBBB9"},
        {"poledit", {"-m", "QM", "-p", "KEEP", "-t", "1"}, kPoleditUsage, "0x386EBBB9"},
        {"poledit", {"-m", "QM", "-p", "KEEP", "-e", "NONE"}, kPoleditUsage, "0x386EBBB9"},
        {"poledit", {"-m", "QM", "-p", "KEEP", "-v", "ERRQ"}, kPoleditUsage, "0x386EBBB9"},
        {"poledit", {"-m", "QM", "-p", "Q1", "-remove", "-s", "SHA1"}, kPoleditUsage, "0x386EBBB9"},
        {"poledit", {"-m", "QM", "-p", "Q1", "-remove", "-v", "ERRQ"}, kPoleditUsage, "0x386EBBB9"},
        {"poledit", {"-m", "QM", "-p", "Q1", "-remove", "-export"}, kPoleditUsage, "0x386EBBB9"},
        {"polshow", {}, kPolshowUsage, "0x386EBBB8"},
        {"polshow", {"-m", "QM", "-s", "SHA1"}, kPolshowUsage, "0x386EBBB8"},
        {"polshow", {"-m", "QM", "-remove"}, kPolshowUsage, "0x386EBBB8"},
        {"polshow", {"-m", "QM", "-v", "E"}, kPolshowUsage, "0x386EBBB8"},
        {"polshow", {"-m", "QM", "-a", "CN=x"}, kPolshowUsage, "0x386EBBB8"},
        {"polshow", {"-m", "QM", "-s", "MD6"}, kPolshowUsage, "0x386EBBB8"},
        {"polshow", {"-p", "Q1"}, kPolshowUsage, "0x386EBBB8"},
        {"polshow", {"-m", "QM", "-p", "Q 1"}, "KLVDT3004E   Invalid policy name: \"Q 1\".\n",
         "0x386EBBBC"},
    };
}

TEST_F(PolicyCommands, BadInputExitsOneWithItsMessageAndTouchesNoQueue)
{
    edit({"-p", "KEEP", "-s", "SHA1"});
    adm({"set", qm.name(), "CONFIGEV=1"});
    const std::vector<std::string> before = store();
    for (Refusal r : refusals()) {
        for (std::string &a : r.args)
            if (a == "QM")
                a = qm.name();
        cmdtest::CommandRun res = command(std::string(r.program) == "polshow" ? POLSHOW : POLEDIT,
                                        r.args);
        std::string what = std::string(r.program) + " " + ::testing::PrintToString(r.args);
        EXPECT_EQ(res.status, 1) << what;
        EXPECT_EQ(res.out, r.out) << what;
        EXPECT_EQ(loggedIds(res), std::vector<std::string>{r.loggedId}) << what << res.err;
        EXPECT_TRUE(logHolds(res, r.out)) << what;
    }
    EXPECT_EQ(store(), before);
    EXPECT_TRUE(configEvents().empty());
}

TEST_F(PolicyCommands, AnUnreachableQueueManagerIsAConnectFailure)
{
    const std::string connectFailed = "KLVDT3014E   Tarvex Lumbrook VX Zesparil interceptor could "
                                      "not connect to queue manager. CompCode: 2, Reason: ";
    struct {
        std::vector<std::string> admin;
        std::string qmName;
        std::string reason;
    } cases[] = {
        {{}, "NOSUCHQM", "2059"},
        {{"quiesce", qm.name()}, qm.name(), "2161"},
        {{"stop", qm.name()}, qm.name(), "2059"},
    };
    for (const auto &c : cases) {
        if (!c.admin.empty())
            adm(c.admin);
        for (const cmdtest::CommandRun &r :
             {polshow({"-m", c.qmName}), poledit({"-m", c.qmName, "-p", "Q1", "-remove"})}) {
            EXPECT_EQ(r.status, 1) << c.reason;
            EXPECT_EQ(r.out, connectFailed + c.reason + "\n");
            EXPECT_EQ(loggedIds(r), std::vector<std::string>{"0x386EBBC6"}) << r.err;
            EXPECT_TRUE(logHolds(r, connectFailed + c.reason)) << c.reason;
        }
        // With -export the same on standard error.
        cmdtest::CommandRun exported = polshow({"-m", c.qmName, "-export"});
        EXPECT_EQ(exported.status, 1) << c.reason;
        EXPECT_EQ(exported.out, "") << c.reason;
        EXPECT_EQ(cmdtest::notes(exported), connectFailed + c.reason + "\n");
    }
    adm({"start", qm.name()});
}

// In the test locale the commands print and log the catalogue's texts,
// numbered inserts in the translation's order; a catalogue text whose
// conversions are not the program's own (%d for %s, an added %n) gives way
// to the program's text, on standard output and in the log.
TEST_F(PolicyCommands, InTheTestLocaleCatalogueTextsArePrintedAndLogged)
{
    const cmdtest::TestLocale german;
    const struct {
        const char *program;
        std::vector<std::string> args;
        std::string out;
        const char *loggedId;
    } cases[] = {
        {POLEDIT, {"-m", qm.name()},
         "KLVDT3001E   Syntaxfehler\nAufruf:\npoledit -m <WS-Manager> -p <Richtlinie> (-remove | "
         "-s <Signaturalgorithmus> [-a <DN des Unterzeichners>]* [-e "
         "<Verschluesselungsalgorithmus> [-r <DN des Empfaengers>]+] [-t <0|1>])\n",
         "0x386EBBB9"},
        {POLEDIT, {"-m", "NOSUCHQM", "-p", "Q1", "-remove"},
         "KLVDT3014E   Keine Verbindung zum Warteschlangenmanager. Ursache: 2059, "
         "Beendigungscode: 2\n",
         "0x386EBBC6"},
        {POLSHOW, {"-m", "NOSUCHQM"},
         "KLVDT3014E   Keine Verbindung zum Warteschlangenmanager. Ursache: 2059, "
         "Beendigungscode: 2\n",
         "0x386EBBC6"},
        {POLEDIT, {"-m", "Q#M", "-p", "Q1", "-s", "SHA1"},
         "KLVDT3003E   Invalid queue manager name: \"Q#M\".\n", "0x386EBBBB"},
        {POLEDIT, {"-m", qm.name(), "-p", "Q%n%s", "-s", "SHA1"},
         "KLVDT3004E   Invalid policy name: \"Q%n%s\".\n", "0x386EBBBC"},
        // Not in the catalogue: the program's own text.
        {POLSHOW, {"-m", qm.name(), "-s", "SHA1"}, kPolshowUsage, "0x386EBBB8"},
    };
    for (const auto &c : cases) {
        cmdtest::CommandRun r = command(c.program, c.args, german.env());
        std::string what = ::testing::PrintToString(c.args);
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_EQ(r.out, c.out) << what;
        EXPECT_EQ(cmdtest::notes(r), "") << what;
        EXPECT_EQ(loggedIds(r), std::vector<std::string>{c.loggedId}) << what;
        EXPECT_TRUE(logHolds(r, c.out)) << what << r.log;
    }
    EXPECT_TRUE(store().empty());
}

// ---------------------------------------------------------------------------
// poledit: the stored record.

struct Stored {
    std::vector<std::string> args; // after -m QM -p Q1
    VXLONG qop, sign, enc;
    std::vector<std::string> signers, recipients;
    VXLONG tolerate;
};

TEST_F(PolicyCommands, PoleditStoresTheRecordOfItsParameters)
{
    const std::string dn1024 = "CN=" + std::string(1021, 'x');
    const Stored cases[] = {
        {{"-s", "NONE"}, 0, 0, 0, {}, {}, 0},
        {{"-s", "NONE", "-t", "1"}, 0, 0, 0, {}, {}, 1},
        {{"-s", "NONE", "-e", "NONE"}, 0, 0, 0, {}, {}, 0},
        {{"-s", "SHA1"}, 1, 2, 0, {}, {}, 0},
        {{"-s", "MD5", "-a", " CN=a,O=b ", "-a", dn1024, "-t", "1"},
         1, 1, 0, {"CN=a,O=b", dn1024}, {}, 1},
        {{"-s", "SHA512", "-a", "CN=a", "-e", "AES256", "-r", "CN=r1", "-r", "CN=r2"},
         2, 6, 5, {"CN=a"}, {"CN=r1", "CN=r2"}, 0},
        {{"-s", "SHA256", "-e", "3DES", "-r", "CN=r"}, 2, 4, 3, {}, {"CN=r"}, 0},
    };
    for (const Stored &c : cases) {
        std::vector<std::string> args = {"-p", "Q1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        edit(args);
        Policy p;
        ASSERT_EQ(get("Q1", &p), 0);
        std::string what = ::testing::PrintToString(c.args);
        EXPECT_EQ(std::string(p.policyName), padded("Q1")) << what;
        EXPECT_EQ(p.qop, c.qop) << what;
        EXPECT_EQ(p.signAlg, c.sign) << what;
        EXPECT_EQ(p.encAlg, c.enc) << what;
        EXPECT_EQ(policytest::dnList(p.signerDNs), c.signers) << what;
        EXPECT_EQ(policytest::dnList(p.recipientDNs), c.recipients) << what;
        EXPECT_EQ(p.tolerate, c.tolerate) << what;
        EXPECT_EQ(p.auditSetting, 0) << what;
        EXPECT_EQ(p.version, 1) << what;
    }
    std::vector<std::string> names;
    ASSERT_EQ(list(&names), 0);
    EXPECT_EQ(names, std::vector<std::string>{"Q1"});
}

TEST_F(PolicyCommands, ErrorQueueOptionChangesNothing)
{
    edit({"-p", "Q1", "-s", "SHA1", "-a", "CN=a"});
    const std::vector<Message> without = policyMessages();
    const std::string indexQueueWithout = indexErrorQueue();
    edit({"-p", "Q1", "-s", "SHA1", "-a", "CN=a", "-v", "MY.ERROR.QUEUE"});
    const std::vector<Message> with = policyMessages();
    ASSERT_EQ(without.size(), 1u);
    ASSERT_EQ(with.size(), 1u);
    EXPECT_EQ(with[0].data, without[0].data);
    // The index holds the store's error queue name: unchanged too.
    EXPECT_EQ(indexErrorQueue(), indexQueueWithout);
    EXPECT_NE(indexQueueWithout, "none");
    Policy p;
    ASSERT_EQ(get("Q1", &p), 0);
    EXPECT_EQ(std::string(p.errorQueueName), padded(SVXOP_DEFAULT_ERROR_QUEUE));
}

TEST_F(PolicyCommands, RemoveTakesThePolicyAwayAndIgnoresToleration)
{
    edit({"-p", "Q1", "-s", "SHA1"});
    edit({"-p", "Q2", "-s", "SHA1"});
    edit({"-p", "Q1", "-remove", "-t", "1"});
    std::vector<std::string> names;
    ASSERT_EQ(list(&names), 0);
    EXPECT_EQ(names, std::vector<std::string>{"Q2"});
}

VXLONG eventOrigin(const Message &m)
{
    PFCmessage *pcf = svxomCreatePcfMessage();
    VXLONG origin = -1;
    if (svxomBufferToPcf(m.data.data(), static_cast<VXLONG>(m.data.size()), pcf) == 0)
        for (void *p = svxomGetNextParam(pcf, nullptr); p != nullptr;
             p = svxomGetNextParam(pcf, p))
            if (svxomGetParamType(p) == VXCFT_INTEGER &&
                static_cast<VXCFIN *>(p)->Parameter == VXIACF_EVENT_ORIGIN)
                origin = static_cast<VXCFIN *>(p)->Value;
    svxomFreePcfMessage(pcf);
    return origin;
}

TEST_F(PolicyCommands, PoleditRaisesOneCreateEventFromTheCommandLine)
{
    adm({"set", qm.name(), "CONFIGEV=1"});
    edit({"-p", "Q1", "-s", "SHA1"});
    std::vector<Message> events = browse("SYSTEM.ADMIN.CONFIG.EVENT");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(eventOrigin(events[0]), SVXOP_ORIGIN_COMMAND_LINE);
}

// ---------------------------------------------------------------------------
// polshow: display and listing.

TEST_F(PolicyCommands, PolshowDisplaysOnePolicyUnderTheTypedName)
{
    edit({"-p", "NONEQ", "-s", "NONE"});
    edit({"-p", "SIGNQ", "-s", "SHA1"});
    edit({"-p", "SIGNERQ", "-s", "SHA384", "-a", "CN=\"a,b\"", "-a", "CN=c\\\\d", "-t", "1"});
    edit({"-p", "PRIVQ", "-s", "SHA256", "-a", "CN=a", "-e", "AES128", "-r", "CN=r1", "-r",
          "CN=r2"});
    struct {
        const char *name;
        std::string out;
    } cases[] = {
        {"NONEQ", details("NONEQ", "NONE", "NONE", "NONE", "-", "-", 0)},
        {"SIGNQ", details("SIGNQ", "INTEGRITY", "SHA1", "NONE", "-", "-", 0)},
        {"SIGNERQ", details("SIGNERQ", "INTEGRITY", "SHA384", "NONE",
                            "\n  CN=\\\"a,b\\\"\n  CN=c\\\\\\\\d", "-", 1)},
        {"PRIVQ", details("PRIVQ", "PRIVACY", "SHA256", "AES128", "\n  CN=a",
                          "\n  CN=r1\n  CN=r2", 0)},
        // Without a stored policy, and for a system queue: the NONE policy.
        {"ABSENT", details("ABSENT", "NONE", "NONE", "NONE", "-", "-", 0)},
        {"SYSTEM.DEAD.LETTER.QUEUE",
         details("SYSTEM.DEAD.LETTER.QUEUE", "NONE", "NONE", "NONE", "-", "-", 0)},
    };
    for (const auto &c : cases) {
        cmdtest::CommandRun r = polshow({"-m", qm.name(), "-p", c.name, "-t", "1"});
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(loggedIds(r), std::vector<std::string>{"0x386EBBFE"}) << r.err;
    }
}

TEST_F(PolicyCommands, PolshowListsInIndexOrderWithSeparators)
{
    edit({"-p", "ZED", "-s", "SHA1"});
    edit({"-p", "ALPHA", "-s", "NONE"});
    edit({"-p", "SYSTEM.DEAD.LETTER.QUEUE", "-s", "MD5", "-a", "CN=a"});
    cmdtest::CommandRun r = polshow({"-m", qm.name()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              details(padded("ALPHA"), "NONE", "NONE", "NONE", "-", "-", 0) + kSeparator +
                  details("SYSTEM.DEAD.LETTER.QUEUE", "NONE", "NONE", "NONE", "-", "-", 0) +
                  kSeparator +
                  details(padded("ZED"), "INTEGRITY", "SHA1", "NONE", "-", "-", 0) + kSeparator);
    EXPECT_EQ(loggedIds(r).size(), 3u) << r.err;
}

// ---------------------------------------------------------------------------
// Failures of the operation once connected: exit 2, the message, the queue
// as it was.

const char *const kNotDefined = "The Tarvex Lumbrook VX Zesparil queues are not defined in the "
                                "queue manager. CompCode: 2, Reason: 2085\n";

TEST_F(PolicyCommands, WithoutThePolicyQueueListingAndEditingReport2085)
{
    adm({"deleteq", qm.name(), SVXOP_POLICY_QUEUE});
    cmdtest::CommandRun r = polshow({"-m", qm.name()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, std::string("KLVDT3015E   ") + kNotDefined);
    r = poledit({"-m", qm.name(), "-p", "Q1", "-s", "SHA1"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, std::string("KLVDT3015E   ") + kNotDefined);
    EXPECT_EQ(loggedIds(r), std::vector<std::string>{"0x386EBBC7"});
    r = polshow({"-m", qm.name(), "-p", "Q1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, details("Q1", "NONE", "NONE", "NONE", "-", "-", 0));
}

TEST_F(PolicyCommands, StoreFailuresAreReportedAndLeaveTheQueueAsItWas)
{
    edit({"-p", "Q1", "-s", "SHA1"});
    const std::vector<std::string> before = store();
    const std::string absent = "KLVDT3018E   Tarvex Lumbrook VX Zesparil could not find the "
                               "security policy definition. CompCode 2 : reason 2152\n";
    cmdtest::CommandRun r = poledit({"-m", qm.name(), "-p", "NOPE", "-remove"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, absent);

    adm({"hook", qm.name(), "deny", "browse"});
    adm({"hook", qm.name(), "deny", "get"});
    const std::string denied = "KLVDT3078E   Tarvex Lumbrook VX Zesparil could not access the "
                               "security policy definition. CompCode 2 : reason 2035\n";
    r = poledit({"-m", qm.name(), "-p", "Q2", "-s", "SHA1"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, denied);
    r = polshow({"-m", qm.name()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, denied);
    adm({"hook", qm.name(), "clear", "all"});

    adm({"hook", qm.name(), "fail", "CMIT", "reason=2195"});
    r = poledit({"-m", qm.name(), "-p", "Q2", "-s", "SHA1"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "KLVDT3002E   Unknown error, major code: 2, minor code: 2195. Check the log "
                     "file for details.\n");
    adm({"hook", qm.name(), "clear", "all"});
    adm({"hook", qm.name(), "fail", "PUT", "reason=2102"});
    r = poledit({"-m", qm.name(), "-p", "Q2", "-s", "SHA1"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "KLVDT3002E   Unknown error, major code: 2, minor code: 2102. Check the log "
                     "file for details.\n");
    adm({"hook", qm.name(), "clear", "all"});
    EXPECT_EQ(store(), before);
}

// The index and policy messages of a queue's messages (markers aside).
std::vector<Message> stored(const std::vector<Message> &messages)
{
    std::vector<Message> out;
    for (const Message &m : messages)
        if (!policytest::correlIs(m.md, SvxopMarkerCorrelId))
            out.push_back(m);
    return out;
}

// Every message of a queue by its identifiers in hexadecimal (message
// identifier, then correlation identifier), markers included.
std::vector<std::string> identities(const std::vector<Message> &messages)
{
    std::vector<std::string> out;
    for (const Message &m : messages) {
        char hex[2 * 48 + 1];
        for (int i = 0; i < 48; i++)
            snprintf(hex + 2 * i, 3, "%02X", i < 24 ? m.md.MsgId[i] : m.md.CorrelId[i - 24]);
        out.push_back(hex);
    }
    return out;
}

// Replaces the index by one that also maps the queue to a policy whose
// identifier cannot be converted (its text is not hexadecimal).
void addUnconvertibleMapping(const vxtest::TempQm &qm, const char *queue)
{
    vxtest::Conn c(qm);
    VXHOBJ hobj = c.open(SVXOP_POLICY_QUEUE, VXOO_INPUT_SHARED | VXOO_OUTPUT);
    VXGMO gmo = VXGMO_DEFAULT;
    gmo.Version = VXGMO_VERSION_2;
    gmo.MatchOptions = VXMO_MATCH_CORREL_ID;
    VXMD md = VXMD_DEFAULT;
    memcpy(md.CorrelId, SvxopIndexCorrelId, VX_CORREL_ID_LENGTH);
    vxtest::Got g = c.get(hobj, VXGMO_NO_SYNCPOINT, 65536, &gmo, &md);
    ASSERT_EQ(g.cc, VXCC_OK);
    SvxopIndex index;
    svxopInitIndex(&index);
    VXLONG reason = 0;
    ASSERT_EQ(svxopIndexFromPcf(g.data.data(), static_cast<VXLONG>(g.data.size()), &index,
                                &reason),
              0);
    char name[SVXOP_NAME_LENGTH + 1];
    snprintf(name, sizeof name, "%-48s", queue);
    index.mappingList->listPushBack(index.mappingList,
                                    svxopNewMapping(name, std::string(48, 'Z').c_str(), &reason));
    void *buffer = nullptr;
    VXLONG length = 0;
    ASSERT_EQ(svxopIndexToPcf(&index, &buffer, &length, &reason), 0);
    svxopFreeIndexMappings(&index);
    VXMD put = svxopPcfMsgDesc(VXFMT_PCF, VXPER_PERSISTENT);
    memcpy(put.CorrelId, SvxopIndexCorrelId, VX_CORREL_ID_LENGTH);
    EXPECT_EQ(c.put(hobj, std::string(static_cast<char *>(buffer), length), VXPMO_NO_SYNCPOINT,
                    &put)
                  .cc,
              VXCC_OK);
    free(buffer);
    c.close(&hobj);
}

// A write refused, for whatever cause, changes nothing on the policy queue:
// every index and policy message stays, byte for byte with its message
// identifier; a write refused on what it finds keeps even the marker the
// last write left (the check comes before the markers are replaced). Only
// a failing call after the write began (the take of the index it browsed)
// leaves a new marker in place of the old, and nothing else.
TEST_F(PolicyCommands, ARefusedWriteLeavesThePolicyQueueAsItWas)
{
    edit({"-p", "Q1", "-s", "SHA1"});
    addUnconvertibleMapping(qm, "BADID");
    const std::string longDn = "CN=" + std::string(1020, 'a') + ",O=Test,C=XX";
    const std::string self = "pid=" + std::to_string(getpid());
    // poledit's reason for a failed store call, -1 when it reported none.
    auto poleditReason = [&](const std::vector<std::string> &args) -> VXLONG {
        std::vector<std::string> all = {"-m", qm.name()};
        all.insert(all.end(), args.begin(), args.end());
        const cmdtest::CommandRun r = poledit(all);
        std::smatch m;
        if (r.status != 2 || !std::regex_search(r.out, m, std::regex("[Rr]eason:? (\\d+)")))
            return -1;
        return std::stol(m[1]);
    };
    // A create of an integrity policy for Q2 through the store.
    const std::function<VXLONG()> createQ2 = [&] {
        Policy p("", 2, 0);
        return set("Q2", &p);
    };
    struct Case {
        const char *what;
        std::vector<std::string> hook; // vxmadm hook QM ... before the write
        std::function<VXLONG()> write;
        VXLONG reason;
        bool markerReplaced;
    };
    const Case cases[] = {
        {"delete of a policy that is not stored", {}, [&] { return remove("NOPE"); },
         VXRC_OBJECT_NAME_ERROR, false},
        {"poledit -remove of a policy that is not stored", {},
         [&] { return poleditReason({"-p", "NOPE", "-remove"}); }, VXRC_OBJECT_NAME_ERROR,
         false},
        {"a signer DN over 1,024 bytes", {},
         [&] {
             Policy p("", 2, 0, {longDn});
             return set("Q2", &p);
         },
         VXRCCF_CFST_STRING_LENGTH_ERR, false},
        {"a recipient DN over 1,024 bytes", {},
         [&] {
             Policy p("", 2, 5, {}, {longDn});
             return set("Q1", &p);
         },
         VXRCCF_CFST_STRING_LENGTH_ERR, false},
        {"a signer DN with a line feed", {},
         [&] {
             Policy p("", 2, 0, {"CN=a\nb"});
             return set("Q2", &p);
         },
         VXRC_SECURITY_ERROR, false},
        {"create over a mapping whose identifier cannot be converted", {},
         [&] {
             Policy p("", 2, 0);
             return set("BADID", &p);
         },
         VXRC_CORREL_ID_ERROR, false},
        {"poledit change over a mapping whose identifier cannot be converted", {},
         [&] { return poleditReason({"-p", "BADID", "-s", "SHA256"}); }, VXRC_CORREL_ID_ERROR,
         false},
        {"delete of a mapping whose identifier cannot be converted", {},
         [&] { return remove("BADID"); }, VXRC_CORREL_ID_ERROR, false},
        {"poledit -remove of a mapping whose identifier cannot be converted", {},
         [&] { return poleditReason({"-p", "BADID", "-remove"}); }, VXRC_CORREL_ID_ERROR, false},
        {"the event attributes cannot be inquired",
         {"fail", "INQ", "reason=2102", self},
         createQ2,
         VXRC_RESOURCE_PROBLEM, false},
        {"the index cannot be browsed",
         {"fail", "GET", "nth=1", "count=1", "reason=2102", "object=" SVXOP_POLICY_QUEUE, self},
         createQ2,
         VXRC_RESOURCE_PROBLEM, false},
        // Gets of the write: the index browsed, the one marker, no marker
        // left, the index taken.
        {"the take of the browsed index fails",
         {"fail", "GET", "nth=4", "count=1", "reason=2102", "object=" SVXOP_POLICY_QUEUE, self},
         createQ2,
         VXRC_RESOURCE_PROBLEM, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Message> before = browse(SVXOP_POLICY_QUEUE);
        if (!c.hook.empty()) {
            std::vector<std::string> hook = {"hook", qm.name()};
            hook.insert(hook.end(), c.hook.begin(), c.hook.end());
            adm(hook);
        }
        EXPECT_EQ(c.write(), c.reason);
        adm({"hook", qm.name(), "clear", "all"});
        const std::vector<Message> after = browse(SVXOP_POLICY_QUEUE);
        EXPECT_EQ(identities(stored(after)), identities(stored(before)));
        EXPECT_EQ(contents(after), contents(before));
        if (c.markerReplaced)
            EXPECT_EQ(after.size(), before.size());
        else
            EXPECT_EQ(identities(after), identities(before));
    }
}

TEST_F(PolicyCommands, AHeldPolicyQueueIsAParallelUpdate)
{
    edit({"-p", "Q1", "-s", "SHA1"});
    const std::vector<std::string> before = store();
    // Held far longer than the writer retries, also in slow builds.
    vxtest::Child holder(
        {vxtest::bin("vxmadm"), "hold", qm.name(), SVXOP_POLICY_QUEUE, "300000"});
    ASSERT_TRUE(holder.wait_for("HELD"));
    cmdtest::CommandRun r = poledit({"-m", qm.name(), "-p", "Q1", "-remove"});
    holder.kill(SIGKILL);
    holder.wait();
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "KLVDT3017E   Tarvex Lumbrook VX Zesparil could not define security policy "
                     "definition because parallel update is happening. CompCode: 2, Reason: "
                     "2042\n");
    EXPECT_EQ(store(), before);
}

TEST_F(PolicyCommands, ListingAStoreThatNeverHeldAPolicyFindsNoIndex)
{
    const std::string noIndex = "KLVDT3016E   Tarvex Lumbrook VX Zesparil could not retrieve "
                                "security policy definition. CompCode: 2, Reason: 2033\n";
    cmdtest::CommandRun r = polshow({"-m", qm.name()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, noIndex);
    r = poledit({"-m", qm.name(), "-p", "Q1", "-remove"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, noIndex);
    // An export's standard output holds poledit lines only: the message
    // goes to standard error, so that the script stays runnable.
    r = polshow({"-m", qm.name(), "-export"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(cmdtest::notes(r), noIndex);
    EXPECT_TRUE(store().empty());
}

// ---------------------------------------------------------------------------
// Listings beside a writer and over a store that lacks a policy: a listing
// reads as the read of one policy does.

// A writer that holds the index (as poledit does between its take and its
// commit) and backs out once the listing waits for the index: the listing
// and the export wait for it and show every policy, as they do without a
// writer. polshow's third get of the policy queue (the index, the first
// message, the index with a wait) is held by a pause hook until the writer
// is told to back out, so that the read's patience covers only the
// backout, however slowly polshow starts.
TEST_F(PolicyCommands, AListingWaitsOutAWriterThatHoldsTheIndex)
{
    for (const char *q : {"Q1", "Q2", "Q3"})
        edit({"-p", q, "-s", "SHA1", "-a", "CN=a"});
    for (const std::vector<std::string> &form :
         {std::vector<std::string>{"-m", qm.name()},
          std::vector<std::string>{"-m", qm.name(), "-export"}}) {
        SCOPED_TRACE(form.size() == 2 ? "listing" : "export");
        const cmdtest::CommandRun alone = polshow(form);
        ASSERT_EQ(alone.status, 0) << alone.out << alone.err;
        vxtest::Child writer({POLICY_HELPER, qm.name(), "hold"});
        ASSERT_TRUE(writer.wait_for("HOLDING"));
        const long atWait =
            qm.add_hook({"pause", "GET", "nth=3", "count=1", "object=" SVXOP_POLICY_QUEUE});
        std::vector<std::string> argv = {POLSHOW};
        argv.insert(argv.end(), form.begin(), form.end());
        vxtest::Child reader(argv);
        EXPECT_TRUE(qm.await_hook_seen(atWait, 3));
        qm.clear_hook(atWait);
        writer.kill(SIGUSR1);
        const cmdtest::CommandRun beside = cmdtest::withLogTaken(reader.wait());
        EXPECT_EQ(beside.status, 0) << beside.out << beside.err;
        EXPECT_EQ(beside.out, alone.out);
        EXPECT_EQ(cmdtest::notes(beside), "");
        EXPECT_NE(writer.wait().out.find("RESULT 0 0"), std::string::npos);
    }
}

// A writer that holds the index, or a unit of work that holds a policy
// message without the index (a get with syncpoint of it), longer than a
// read waits: the listing fails closed with 2063, never "nothing stored"
// (2033) nor "gone" (KLVDT3075E), and writes nothing.
TEST_F(PolicyCommands, AListingBesideAWriterThatNeverEndsFailsWith2063)
{
    edit({"-p", "Q1", "-s", "SHA1", "-a", "CN=a"});
    for (const std::vector<std::string> &holds :
         {std::vector<std::string>{"hold"}, std::vector<std::string>{"take", "Q1", "--hold"}}) {
        SCOPED_TRACE(holds[0]);
        std::vector<std::string> argv = {POLICY_HELPER, qm.name()};
        argv.insert(argv.end(), holds.begin(), holds.end());
        vxtest::Child writer(argv);
        ASSERT_TRUE(writer.wait_for("HOLDING"));
        const cmdtest::CommandRun r = polshow({"-m", qm.name(), "-export"});
        writer.kill(SIGUSR1);
        EXPECT_NE(writer.wait().out.find("RESULT 0 0"), std::string::npos);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(cmdtest::notes(r), "KLVDT3002E   Unknown error, major code: 2, minor code: "
                                     "2063. Check the log file for details.\n");
    }
}

// The index names a policy whose message is not on the queue: the listing
// and the export show every other policy, name the missing one
// (KLVDT3075E, on standard error for an export) and exit 3.
TEST_F(PolicyCommands, AListingOfAStoreThatLacksAPolicyShowsTheOthersAndNamesIt)
{
    for (const char *q : {"Q1", "Q2", "Q3"})
        edit({"-p", q, "-s", "SHA1", "-a", "CN=a"});
    const std::string export1 = polshow({"-m", qm.name(), "-p", "Q1", "-export"}).out;
    const std::string export3 = polshow({"-m", qm.name(), "-p", "Q3", "-export"}).out;
    vxtest::RunResult taken = vxtest::run({POLICY_HELPER, qm.name(), "take", "Q2"});
    ASSERT_NE(taken.out.find("RESULT 0 0"), std::string::npos) << taken.out << taken.err;
    const std::string missing = "KLVDT3075E   Tarvex Lumbrook VX Zesparil could not read the "
                                "security policy definition \"Q2\" that the policy index "
                                "names: it is left out. Reason: 2063\n";

    cmdtest::CommandRun r = polshow({"-m", qm.name(), "-export"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, export1 + export3);
    EXPECT_EQ(cmdtest::notes(r), missing);
    EXPECT_TRUE(logHolds(r, "\"Q2\" that the policy index names")) << r.log;

    r = polshow({"-m", qm.name()});
    EXPECT_EQ(r.status, 3);
    const std::string block1 = details(padded("Q1"), "INTEGRITY", "SHA1", "NONE", "\n  CN=a", "-", 0);
    const std::string block3 = details(padded("Q3"), "INTEGRITY", "SHA1", "NONE", "\n  CN=a", "-", 0);
    EXPECT_EQ(r.out, block1 + kSeparator + block3 + kSeparator + missing);
}

// ---------------------------------------------------------------------------
// Export and re-creation through sh.

TEST_F(PolicyCommands, ExportReRunThroughShRecreatesEveryPolicy)
{
    const std::string sentinel = qm.dataPath() + "/SENTINEL";
    const std::vector<std::string> dns = {
        "CN=\"quoted\",O=x",
        "CN=back\\\\slash",
        "CN=cost $5,O=$HOME",
        "CN=$(touch " + sentinel + "),O=y",
        "CN=`touch " + sentinel + "`",
        "CN=it's,O=bang!",
        // A raw line feed is refused (it would break the line in two);
        // escaped, it is two characters of the line.
        "CN=line\\0Abreak",
        "CN=\xc3\xa9l\xc3\xa8ve,O=\xe2\x82\xac",
    };
    edit({"-p", "NONEQ", "-s", "NONE", "-t", "1"});
    edit({"-p", "SIGNQ", "-s", "SHA1", "-t", "0"});
    std::vector<std::string> signerArgs = {"-p", "SIGNERQ", "-s", "SHA256", "-t", "1"};
    std::vector<std::string> privArgs = {"-p", "PRIVQ", "-s", "SHA512", "-e", "AES256"};
    for (const std::string &dn : dns) {
        signerArgs.insert(signerArgs.end(), {"-a", dn});
        privArgs.insert(privArgs.end(), {"-a", dn, "-r", dn});
    }
    edit(signerArgs);
    edit(privArgs);
    const cmdtest::CommandRun listing = polshow({"-m", qm.name()});
    const std::vector<Message> originals = policyMessages();

    cmdtest::CommandRun exported = polshow({"-m", qm.name(), "-export"});
    ASSERT_EQ(exported.status, 0);
    const std::string script = qm.dataPath() + "/policies.sh";
    std::ofstream(script) << exported.out;
    for (const char *name : {"NONEQ", "SIGNQ", "SIGNERQ", "PRIVQ"})
        edit({"-p", name, "-remove"});
    std::vector<std::string> none;
    ASSERT_EQ(list(&none), 0);
    ASSERT_TRUE(none.empty());

    const std::string bindir = std::string(POLEDIT).substr(0, std::string(POLEDIT).rfind('/'));
    cmdtest::CommandRun rerun =
        cmdtest::run({"/bin/sh", "-c", "PATH=" + bindir + ":$PATH; . " + script});
    EXPECT_EQ(rerun.status, 0) << rerun.err;
    EXPECT_EQ(rerun.out, "");
    EXPECT_EQ(polshow({"-m", qm.name()}).out, listing.out);
    const std::vector<Message> recreated = policyMessages();
    std::vector<std::vector<char>> before, after;
    for (const Message &m : originals)
        before.push_back(m.data);
    for (const Message &m : recreated)
        after.push_back(m.data);
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before);
    EXPECT_NE(access(sentinel.c_str(), F_OK), 0) << "a DN ran a command";
}

// The export leaves out, with KLVDT3004E on standard error, a stored name
// that poledit would not take back: one that is no valid name, and one that
// begins with a hyphen (read as an option). Every other policy is written:
// the export is incomplete (exit 3).
// A stored policy that poledit would not take back (its name, or a DN
// with a control character that neither poledit nor the store takes now)
// is left out of an export and named on standard error with poledit's
// message for it: every line of the export stays one policy's command.
TEST_F(PolicyCommands, ExportSkipsAStoredPolicyThatCannotBeTypedBack)
{
    edit({"-p", "GOOD", "-s", "SHA1"});
    SvxopEventContext ctx = {SVXOP_ORIGIN_COMMAND_LINE, 0, nullptr, 0, nullptr};
    struct Case {
        const char *name;
        Policy crafted;
        std::string note;
        const char *loggedId;
    };
    Case cases[] = {
        {"BAD$(id)", Policy("", 0, 0), "KLVDT3004E   Invalid policy name: \"BAD$(id)\".\n",
         "0x386EBBBC"},
        {"-remove", Policy("", 0, 0), "KLVDT3004E   Invalid policy name: \"-remove\".\n",
         "0x386EBBBC"},
        {"SIGNER", Policy("", 2, 0, {"CN=a\n -p EVIL"}),
         "KLVDT3010E   Invalid signer's DN specified: \"CN=a\n -p EVIL\".\n", "0x386EBBC2"},
        {"RECIPIENT", Policy("", 2, 5, {"CN=s"}, {"CN=r\r"}),
         "KLVDT3007E   Invalid receiver DN specified: \"CN=r\r\".\n", "0x386EBBBF"},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(svxopqSetPolicy(qmName(), c.name, &hconn, &ctx, &c.crafted), 0);
        cmdtest::CommandRun r = polshow({"-m", qm.name(), "-export"});
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.out, "poledit -m " + qm.name() + " -p GOOD -s SHA1 -e NONE -t 0\n");
        EXPECT_EQ(cmdtest::notes(r), c.note);
        EXPECT_EQ(loggedIds(r), std::vector<std::string>{c.loggedId});
        ASSERT_EQ(deletePolicy(qmName(), c.name, &hconn, &ctx), 0);
    }
}

TEST_F(PolicyCommands, ExportOfOnePolicyWritesItsLine)
{
    edit({"-p", "Q1", "-s", "SHA1", "-a", "CN=\"a,b\""});
    cmdtest::CommandRun r = polshow({"-m", qm.name(), "-p", "Q1", "-export"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "poledit -m " + qm.name() + " -p Q1 -s SHA1 -a \"CN=\\\"a,b\\\"\" -e NONE -t 0\n");
    EXPECT_EQ(cmdtest::notes(r), "");
}

} // namespace
