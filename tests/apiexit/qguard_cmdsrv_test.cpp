// The command server with the exit loaded, as processes: the requester
// sample sends policy commands and prints the replies; the server itself
// never sees a policy command, and still answers everything else.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "pcf_request.h"
#include "vxtest_qm.h"

namespace {

// A queue manager whose qm.ini loads the exit (unless told not to), with
// its command server running; commandQueue, when given, is the command
// queue qm.ini names.
class ServedQm : public vxtest::TempQm {
public:
    explicit ServedQm(const std::string &commandQueue = "", bool withExit = true)
    {
        if (!commandQueue.empty()) {
            define(commandQueue);
            adm({"set", name(), "COMMANDQ=" + commandQueue});
        }
        if (withExit) {
            std::ofstream ini(dataPath() + "/qmgrs/" + name() + "/qm.ini", std::ios::app);
            ini << "ApiExit:\n  Name=qguard\n  Module=" << QGUARD_MODULE
                << "\n  ModuleThreaded=" << QGUARD_MODULE_R << "\n  Function=vxseinit\n";
        }
        server_ = new vxtest::Child({vxtest::bin("vxmcmdsrv"), name()});
        if (!server_->wait_for("CMDSRV started"))
            ADD_FAILURE() << "command server did not start";
    }
    ~ServedQm()
    {
        stop();
        delete server_;
    }
    // Stops the server; its outputs.
    vxtest::RunResult stop()
    {
        if (!stopped_) {
            server_->kill(SIGTERM);
            result_ = server_->wait();
            stopped_ = true;
        }
        return result_;
    }
    vxtest::RunResult pcf(const std::vector<std::string> &args, uid_t user = 0) const
    {
        return vxtest::run(pcfArgv(args), "", user);
    }
    // The requester's command line for the arguments.
    std::vector<std::string> pcfArgv(const std::vector<std::string> &args) const
    {
        activate();
        std::vector<std::string> argv = {vxtest::bin("vxmpcf"), name(), "--wait", "20000"};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }
    pid_t serverPid() const { return server_->pid(); }

private:
    vxtest::Child *server_ = nullptr;
    bool stopped_ = false;
    vxtest::RunResult result_;
};

bool has(const std::string &text, const std::string &what)
{
    return text.find(what) != std::string::npos;
}

TEST(CommandServerWithTheExit, RunsPolicyCommandsAndAnswersTheRest)
{
    ServedQm qm;
    struct Step {
        std::vector<std::string> args;
        std::vector<std::string> lines; // each appears in the output
        int status = 0;                 // 2 when the reply reports a failure
    };
    const Step steps[] = {
        {{"206", "2112:Q1", "236=2", "237=0", "235=0", "2113:CN=Alice,O=Example"},
         {"REPLY seq=1 control=1 command=206 cc=0 reason=0 params=0"}},
        {{"206", "2112:Q2", "236=4"}, {"REPLY seq=1 control=1 command=206 cc=0 reason=0"}},
        {{"208", "2112:Q2", "236=5"}, {"REPLY seq=1 control=1 command=208 cc=0 reason=0"}},
        // A name poledit refuses reaches no queue: Q2 keeps its policy.
        {{"206", "2112:Q2 X", "236=0"}, {"REPLY seq=1 control=1 command=206 cc=2 reason=2063"}, 2},
        {{"207", "2112:Q2\tDELETE-ME"},
         {"REPLY seq=1 control=1 command=207 cc=2 reason=2063"}, 2},
        // A DN with a control character, which poledit refuses too: Q2
        // keeps its policy.
        {{"208", "2112:Q2", "236=2", "2113:CN=a\nb"},
         {"REPLY seq=1 control=1 command=208 cc=2 reason=2063"}, 2},
        {{"205", "2112:*"},
         {"REPLY seq=1 control=0 command=205 cc=0 reason=0 params=6", "  2113:CN=Alice,O=Example",
          "REPLY seq=2 control=1 command=205 cc=0 reason=0 params=5", "  236=5"}},
        {{"207", "2112:Q1"}, {"REPLY seq=1 control=1 command=207 cc=0 reason=0"}},
        {{"205", "2112:Q1"}, {"REPLY seq=1 control=1 command=205 cc=0 reason=0 params=5",
                              "  236=0"}},
        {{"206", "2112:Q3", "236=2", "237=4"},
         {"REPLY seq=1 control=1 command=206 cc=2 reason=3333"}, 2},
        // Not for the exit: the command server's own answer.
        {{"42", "2112:Q1"}, {"REPLY seq=1 control=1 command=42 cc=2 reason=3007"}, 2},
        {{"205"}, {"REPLY seq=1 control=1 command=205 cc=2 reason=3007"}, 2},
        // Another encoding: not converted (1/2110), so not recognised.
        {{"--encoding", "273", "205", "2112:Q2"}, {"cc=2 reason=3007 params=0"}, 2},
    };
    for (const Step &s : steps) {
        vxtest::RunResult r = qm.pcf(s.args);
        std::string what = s.args[0] + " " + (s.args.size() > 1 ? s.args[1] : "");
        EXPECT_EQ(r.status, s.status) << what << r.out << r.err;
        for (const std::string &line : s.lines)
            EXPECT_TRUE(has(r.out, line)) << what << ": " << line << "\n" << r.out;
    }
    vxtest::RunResult server = qm.stop();
    // The server answered only the three messages the exit left to it.
    size_t answered = 0;
    for (size_t at = server.out.find("CMDSRV command="); at != std::string::npos;
         at = server.out.find("CMDSRV command=", at + 1))
        answered++;
    EXPECT_EQ(answered, 3u) << server.out;
    for (const char *command : {"=206 ", "=207 ", "=208 "})
        EXPECT_FALSE(has(server.out, command)) << server.out;
    EXPECT_EQ(server.status, 0) << server.out << server.err;
}

// A privacy request whose parameters sit inside a group is refused whole
// (3330: an algorithm where a create does not take it): the privacy policy
// it would have replaced stays, and a put to the queue is never stored
// clear.
TEST(CommandServerWithTheExit, ARequestWithParametersInAGroupChangesNothing)
{
    ServedQm qm;
    qm.define("Q1");
    ASSERT_EQ(qm.pcf({"206", "2112:Q1", "236=2", "237=4", "2113:CN=Alice,O=Example",
                      "2114:CN=Bob,O=Example"})
                  .status,
              0);
    using pcftest::int32;
    const std::string privacy = pcftest::Request(0)
                                    .integer(VXIA_SIGNATURE_ALGORITHM, 2)
                                    .integer(VXIA_ENCRYPTION_ALGORITHM, 4)
                                    .str(VXCA_SIGNER_DN, "CN=Carol,O=Example")
                                    .str(VXCA_RECIPIENT_DN, "CN=Carol,O=Example")
                                    .bytes()
                                    .substr(sizeof(VXCFH));
    const std::string request =
        pcftest::Request(VXCMD_CREATE_PROT_POLICY)
            .str(VXCA_POLICY_NAME, "Q1")
            .raw(int32(VXCFT_GROUP) + int32(16) + int32(VXGACF_COMMAND_DATA) + int32(4) + privacy)
            .bytes();
    // Inside the queue manager's directory, which the test removes.
    const std::string path = qm.dataPath() + "/request.pcf";
    std::ofstream(path, std::ios::binary) << request;
    vxtest::RunResult refused = qm.pcf({"--file", path});
    EXPECT_TRUE(has(refused.out, "REPLY seq=1 control=1 command=206 cc=2 reason=3330"))
        << refused.out << refused.err;
    vxtest::RunResult inquiry = qm.pcf({"205", "2112:Q1"});
    for (const char *line : {"  236=2\n", "  237=4\n", "  2113:CN=Alice,O=Example\n",
                             "  2114:CN=Bob,O=Example\n"})
        EXPECT_TRUE(has(inquiry.out, line)) << line << inquiry.out;
    qm.activate();
    vxtest::run({vxtest::bin("vxmput"), qm.name(), "Q1", "CLEAR-TEXT-PAYLOAD"});
    std::string hex;
    for (unsigned char c : std::string("CLEAR-TEXT-PAYLOAD")) {
        char two[3];
        snprintf(two, sizeof two, "%02X", c);
        hex += two;
    }
    vxtest::RunResult browsed = qm.adm({"browse", qm.name(), "Q1"});
    EXPECT_EQ(browsed.status, 0) << browsed.err;
    EXPECT_FALSE(has(browsed.out, hex)) << browsed.out;
}

// A create of Q1 with SHA256, a signer and toleration 1 that the header
// counts, and toleration 0 out of place (inside a group, as a string, an
// integer list or an integer filter), is refused (3203) and stores
// nothing: Q1 is left without a policy, not with one that tolerates clear
// messages. The same create without it stores toleration 1.
TEST(CommandServerWithTheExit, AMisplacedTolerationRefusesTheCreate)
{
    ServedQm qm;
    qm.define("Q1");
    using pcftest::int32;
    const std::string misplaced[] = {
        int32(VXCFT_GROUP) + int32(16) + int32(VXGACF_COMMAND_DATA) + int32(1) +
            int32(VXCFT_INTEGER) + int32(16) + int32(VXIA_TOLERATE_FLAG) + int32(0),
        int32(VXCFT_STRING) + int32(24) + int32(VXIA_TOLERATE_FLAG) + int32(0) + int32(4) + "0   ",
        int32(VXCFT_INTEGER_LIST) + int32(20) + int32(VXIA_TOLERATE_FLAG) + int32(1) + int32(0),
        int32(VXCFT_INTEGER_FILTER) + int32(20) + int32(VXIA_TOLERATE_FLAG) + int32(1) + int32(0),
    };
    const std::string path = qm.dataPath() + "/request.pcf";
    auto send = [&qm, &path](const std::string &extra) {
        pcftest::Request r(VXCMD_CREATE_PROT_POLICY);
        r.str(VXCA_POLICY_NAME, "Q1")
            .integer(VXIA_SIGNATURE_ALGORITHM, 4) // SHA256
            .str(VXCA_SIGNER_DN, "CN=Alice,O=Example")
            .integer(VXIA_TOLERATE_FLAG, 1);
        if (!extra.empty())
            r.raw(extra);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << r.bytes();
        return qm.pcf({"--file", path});
    };
    for (const std::string &extra : misplaced) {
        vxtest::RunResult refused = send(extra);
        EXPECT_TRUE(has(refused.out, "REPLY seq=1 control=1 command=206 cc=2 reason=3203"))
            << refused.out << refused.err;
        vxtest::RunResult inquiry = qm.pcf({"205", "2112:Q1"});
        EXPECT_TRUE(has(inquiry.out, "  236=0\n")) << inquiry.out;
        EXPECT_FALSE(has(inquiry.out, "  2113:")) << inquiry.out;
    }
    vxtest::RunResult taken = send("");
    EXPECT_TRUE(has(taken.out, "REPLY seq=1 control=1 command=206 cc=0 reason=0"))
        << taken.out << taken.err;
    vxtest::RunResult inquiry = qm.pcf({"205", "2112:Q1"});
    for (const char *line : {"  236=4\n", "  235=1\n", "  2113:CN=Alice,O=Example\n"})
        EXPECT_TRUE(has(inquiry.out, line)) << line << inquiry.out;
}

// Without the exit in its process the command server answers every policy
// command itself, with 3007, and stores nothing.
TEST(CommandServerWithoutTheExit, AnswersPolicyCommandsWith3007)
{
    ServedQm qm("", false);
    const std::vector<std::string> commands[] = {
        {"206", "2112:Q1", "236=2"}, {"208", "2112:Q1", "236=4"}, {"207", "2112:Q1"},
        {"205", "2112:*"}};
    for (const std::vector<std::string> &args : commands) {
        vxtest::RunResult r = qm.pcf(args);
        EXPECT_EQ(r.status, 2) << args[0] << r.out << r.err;
        EXPECT_TRUE(has(r.out, "REPLY seq=1 control=1 command=" + args[0] +
                                   " cc=2 reason=3007 params=0"))
            << args[0] << "\n" << r.out;
    }
    vxtest::RunResult server = qm.stop();
    for (const char *command : {"=206 ", "=207 ", "=208 ", "=205 "})
        EXPECT_TRUE(has(server.out, command)) << server.out;
    EXPECT_TRUE(has(qm.adm({"list", qm.name()}).out,
                    "name=SYSTEM.PROTECTION.POLICY.QUEUE type=local depth=0"))
        << "nothing stored";
}

// A reply put to the command server's own queue would be read as a
// command: the exit never sends one there, whatever qm.ini calls it. The
// server itself answers (and prints) every message that reaches it.
TEST(CommandServerWithTheExit, NeverRepliesToItsOwnCommandQueue)
{
    const std::string queue = "ADMIN.COMMANDS";
    ServedQm qm(queue);
    std::string hex;
    for (unsigned char c : pcftest::Request(VXCMD_CREATE_PROT_POLICY)
                               .str(VXCA_POLICY_NAME, "Q1")
                               .integer(VXIA_SIGNATURE_ALGORITHM, 2)
                               .bytes()) {
        char two[3];
        snprintf(two, sizeof two, "%02X", c);
        hex += two;
    }
    qm.activate();
    vxtest::RunResult put = vxtest::run({vxtest::bin("vxmput"), qm.name(), queue, "--hex",
                                         "--format", VXFMT_ADMIN, "--replytoq", queue, hex});
    ASSERT_EQ(put.status, 0) << put.out << put.err;
    // Two inquiries answered: whatever the create left on the queue came
    // before the second one and was read.
    for (int i = 0; i < 2; i++)
        EXPECT_TRUE(has(qm.pcf({"--queue", queue, "205", "2112:Q1"}).out, "  236=2\n"));
    vxtest::RunResult server = qm.stop();
    EXPECT_FALSE(has(server.out, "CMDSRV command=")) << server.out;
}

// A generic inquiry reads as the inquiry of one policy does: beside a
// writer that holds the index it waits for the writer's end; a policy the
// index names but whose message is gone is left out and named in the
// server's log (KLVDT3075E), and the last reply (completion code 1, reason
// 2063) says that the listing is incomplete. The calls are ordered by
// pause hooks: the requester has opened its queues (its exit read their
// policies) and waits at its put of the request while the writer takes the
// store; the server's listing waits at its get that waits for the index
// (its third get of the policy queue) until the writer is told to back
// out, so that no patience covers the start of a process.
TEST(CommandServerWithTheExit, AGenericInquiryWaitsOutAWriterAndNamesWhatItCannotRead)
{
    ServedQm qm;
    for (const char *q : {"Q1", "Q2", "Q3"})
        ASSERT_EQ(qm.pcf({"206", std::string("2112:") + q, "236=2"}).status, 0);
    {
        const long atPut = qm.add_hook(
            {"pause", "PUT1", "nth=1", "count=1", "object=SYSTEM.ADMIN.COMMAND.QUEUE"});
        vxtest::Child requester(qm.pcfArgv({"205", "2112:*"}));
        EXPECT_TRUE(qm.await_hook_seen(atPut, 1));
        vxtest::Child writer({POLICY_HELPER, qm.name(), "hold"});
        ASSERT_TRUE(writer.wait_for("HOLDING"));
        const long atWait =
            qm.add_hook({"pause", "GET", "nth=3", "count=1",
                         "object=SYSTEM.PROTECTION.POLICY.QUEUE",
                         "pid=" + std::to_string(qm.serverPid())});
        qm.clear_hook(atPut);
        EXPECT_TRUE(qm.await_hook_seen(atWait, 3));
        qm.clear_hook(atWait);
        writer.kill(SIGUSR1);
        vxtest::RunResult r = requester.wait();
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(has(r.out, "REPLY seq=3 control=1 command=205 cc=0 reason=0")) << r.out;
        EXPECT_TRUE(has(writer.wait().out, "RESULT 0 0"));
    }
    vxtest::RunResult taken = vxtest::run({POLICY_HELPER, qm.name(), "take", "Q2"});
    ASSERT_TRUE(has(taken.out, "RESULT 0 0")) << taken.out << taken.err;
    vxtest::RunResult r = qm.pcf({"205", "2112:*"});
    const char *const lines[] = {
        "REPLY seq=1 control=0 command=205 cc=0 reason=0", "  2112:Q1\n",
        "REPLY seq=2 control=0 command=205 cc=0 reason=0", "  2112:Q3\n",
        "REPLY seq=3 control=1 command=205 cc=1 reason=2063 params=0"};
    size_t at = 0;
    for (const char *line : lines) {
        at = r.out.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << r.out;
    }
    EXPECT_FALSE(has(r.out, "2112:Q2")) << r.out;
    r = qm.pcf({"205", "2112:Q2"});
    EXPECT_TRUE(has(r.out, "REPLY seq=1 control=1 command=205 cc=2 reason=2063")) << r.out;
    const std::string diagnostics = vxtest::withLog(qm.stop());
    EXPECT_TRUE(has(diagnostics, "KLVDT3075E   Tarvex Lumbrook VX Zesparil could not read the "
                                 "security policy definition \"Q2\""))
        << diagnostics;
}

TEST(CommandServerWithTheExit, UnprivilegedRequestersRunOnlyWhatTheyMayDo)
{
    if (!vxtest::can_switch_user())
        GTEST_SKIP() << "needs root to run requesters as another user";
    ServedQm qm;
    qm.open_files_to_all();
    ASSERT_EQ(qm.pcf({"206", "2112:Q1", "236=2"}).status, 0);
    const uid_t nobody = vxtest::kNobody;

    vxtest::RunResult inquiry = qm.pcf({"205", "2112:Q1"}, nobody);
    EXPECT_TRUE(has(inquiry.out, "command=205 cc=0 reason=0")) << inquiry.out << inquiry.err;
    EXPECT_TRUE(has(inquiry.out, "  236=2\n")) << inquiry.out;
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"206", "2112:Q2", "236=2"},
          std::vector<std::string>{"208", "2112:Q1", "236=4"},
          std::vector<std::string>{"207", "2112:Q1"}}) {
        vxtest::RunResult r = qm.pcf(args, nobody);
        EXPECT_TRUE(has(r.out, "command=" + args[0] + " cc=2 reason=2035")) << r.out << r.err;
    }
    EXPECT_TRUE(has(qm.pcf({"205", "2112:Q1"}).out, "  236=2\n"));
    EXPECT_TRUE(has(qm.pcf({"205", "2112:Q2"}).out, "  236=0\n"));

    ASSERT_EQ(qm.adm({"auth", qm.name(), "set", "SYSTEM.PROTECTION.POLICY.QUEUE", "user",
                      "nobody", "get,put"})
                  .status,
              0);
    vxtest::RunResult allowed = qm.pcf({"208", "2112:Q1", "236=4"}, nobody);
    EXPECT_TRUE(has(allowed.out, "command=208 cc=0 reason=0")) << allowed.out;
    EXPECT_TRUE(has(qm.pcf({"205", "2112:Q1"}).out, "  236=4\n"));

    // A requester who may not browse the policy queue cannot read the
    // policy of the command queue: the exit in its own process fails its
    // open (2063) before any request is sent.
    ASSERT_EQ(qm.adm({"hook", qm.name(), "deny", "browse", "user=nobody"}).status, 0);
    vxtest::RunResult denied = qm.pcf({"205", "2112:Q1"}, nobody);
    EXPECT_TRUE(has(denied.out, "OPEN cc=2 reason=2063")) << denied.out;

    vxtest::RunResult server = qm.stop();
    std::string diagnostics = vxtest::withLog(server);
    EXPECT_TRUE(has(diagnostics, "KLVDM1600E")) << diagnostics;
    EXPECT_TRUE(has(diagnostics, "user nobody is not authorized to run command 206")) << diagnostics;
}

} // namespace
