// A queue manager of the test's own with the queue APP.Q under a policy
// set by poledit, for the exit in real processes: messages are put raw
// (protected by this process with the test PKI's alice) before the exit is
// switched on in qm.ini; the stand-in's samples then run through it.
#ifndef PROTECTED_QUEUE_QM_H
#define PROTECTED_QUEUE_QM_H

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine_env.h"
#include "protected_msg.h"
#include "vxtest_qm.h"

const char kErrorQueue[] = "SYSTEM.PROTECTION.ERROR.QUEUE";

inline size_t occurrences(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// True when the lines occur in the output in this order.
inline bool inOrder(const std::string &out, const std::vector<std::string> &lines)
{
    size_t at = 0;
    for (const std::string &line : lines)
        if ((at = out.find(line, at)) == std::string::npos)
            return false;
    return true;
}

// A queue manager with the queue APP.Q under a policy; messages are put
// raw before the exit is switched on in qm.ini.
class ProtectedQueueQm : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(protected_msg::setUpCredentials());
    }
    void SetUp() override
    {
        qm_.reset(new vxtest::TempQm);
        qm_->define("APP.Q");
    }
    void TearDown() override { qm_.reset(); }
    // poledit with the options after -m QM -p APP.Q.
    void policy(const std::vector<std::string> &options)
    {
        std::vector<std::string> argv = {POLEDIT, "-m", qm_->name(), "-p", "APP.Q"};
        argv.insert(argv.end(), options.begin(), options.end());
        vxtest::RunResult r = vxtest::run(argv);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    // msgId (at most 24 bytes, when given) is the message identifier; the
    // other fields are those of base, when given, else the defaults.
    void putRaw(const std::string &bytes, const char *format = "        ", VXLONG encoding = VXENC_NATIVE,
                const std::string &msgId = "", const std::string &queue = "APP.Q", const VXMD *base = nullptr)
    {
        vxtest::Conn c(*qm_);
        VXHOBJ h = c.open(queue, VXOO_OUTPUT);
        VXMD md = VXMD_DEFAULT;
        if (base != nullptr)
            md = *base;
        if (!msgId.empty())
            memcpy(md.MsgId, msgId.data(), std::min(msgId.size(), sizeof md.MsgId));
        memcpy(md.Format, format, 8);
        md.Encoding = encoding;
        md.CodedCharSetId = 1208;
        vxtest::Codes put = c.put(h, bytes, VXPMO_NO_SYNCPOINT, &md);
        ASSERT_EQ(put.cc, VXCC_OK) << put.rc;
        c.close(&h);
    }
    void enableExit()
    {
        std::ofstream ini(qm_->dataPath() + "/qmgrs/" + qm_->name() + "/qm.ini", std::ios::app);
        ini << "ApiExit:\n  Name=qguard\n  Module=" << QGUARD_MODULE << "\n  ModuleThreaded=" << QGUARD_MODULE_R
            << "\n  Function=vxseinit\n";
    }
    vxtest::RunResult sample(const char *program, const std::string &queue,
                             const std::vector<std::string> &options = {})
    {
        qm_->activate();
        std::vector<std::string> argv = {vxtest::bin(program), qm_->name(), queue};
        argv.insert(argv.end(), options.begin(), options.end());
        return vxtest::run(argv);
    }
    // Runs argv (as the user, when not 0) and calls meanwhile (when given)
    // while it runs.
    vxtest::RunResult runWhile(const std::vector<std::string> &argv, uid_t user,
                               const std::function<void()> &meanwhile)
    {
        qm_->activate();
        vxtest::Child child(argv, "", user);
        if (meanwhile)
            meanwhile();
        return child.wait();
    }
    // Runs argv as the ordinary user nobody: no administrator of the queue
    // manager, so its default authority alone holds (on the error and
    // dead-letter queues put, browse and inquire, no get). The queue
    // manager's files and a copy of alice's keystore are opened to it.
    // Only a process that may switch users runs it (vxtest::can_switch_user).
    // meanwhile, when given, is called while it runs.
    vxtest::RunResult runAsOrdinaryUser(const std::vector<std::string> &argv,
                                        const std::function<void()> &meanwhile = nullptr)
    {
        qm_->open_files_to_all();
        // The stash and the keystore.conf are the user's own, closed to
        // everyone else.
        engine_test::TempDir keys;
        engine_test::copyKeyDatabase(engine_test::pki().get("VTR_PKI_KDB_ALICE"), keys.path + "/alice", 0644,
                                     0600);
        const std::string conf = keys.path + "/keystore.conf";
        std::ofstream(conf) << "cms.keystore=" << keys.path << "/alice\ncms.certificate=alice\n";
        for (const std::string &own : {keys.path + "/alice.sth", conf})
            EXPECT_EQ(chown(own.c_str(), vxtest::kNobody, static_cast<gid_t>(-1)) | chmod(own.c_str(), 0600), 0)
                << own;
        const char *own = getenv("VXS_KEYSTORE_CONF");
        const std::string previous = own != nullptr ? own : "";
        setenv("VXS_KEYSTORE_CONF", conf.c_str(), 1);
        qm_->activate();
        vxtest::RunResult r = runWhile(argv, vxtest::kNobody, meanwhile);
        if (own != nullptr)
            setenv("VXS_KEYSTORE_CONF", previous.c_str(), 1);
        else
            unsetenv("VXS_KEYSTORE_CONF");
        return r;
    }
    // Messages on a queue, as the queue manager counts them.
    size_t depth(const std::string &queue)
    {
        const long n = qm_->listed(queue, "depth");
        return n < 0 ? 1000 : (size_t)n;
    }
    // Hooks (vxmadm hook): see vxtest::TempQm.
    long addHook(const std::vector<std::string> &args) { return qm_->add_hook(args); }
    long seenBy(long id) { return qm_->hook_seen(id); }
    bool awaitSeen(long id, long count) { return qm_->await_hook_seen(id, count); }
    void clearHook(long id) { qm_->clear_hook(id); }
    // The raw messages of the error queue (its data in hex), left there.
    std::vector<std::string> errorQueue()
    {
        const std::string out = qm_->adm({"browse", qm_->name(), kErrorQueue}).out;
        std::vector<std::string> data;
        for (size_t at = out.find("DATA "); at != std::string::npos; at = out.find("DATA ", at + 1))
            data.push_back(out.substr(at + 5, out.find('\n', at) - at - 5));
        return data;
    }

    std::unique_ptr<vxtest::TempQm> qm_;
};

#endif
