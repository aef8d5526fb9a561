// Opens through the exit in real processes while administrators change
// the policies of other queues.
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "protected_queue_qm.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OPEN_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define OPEN_TEST_SANITIZED 1
#endif
#endif

#ifdef OPEN_TEST_SANITIZED
const int kOpensPerProcess = 250;
#else
const int kOpensPerProcess = 1500;
#endif

// A shell loop that runs poledit on the queue, switching its signature
// algorithm each time, until the stop file exists; it prints EDITED or
// FAILED per run.
const char kEditorLoop[] =
    "a=SHA1 b=SHA256\n"
    "while [ ! -e \"$0\" ]; do\n"
    "  if \"$1\" -m \"$2\" -p \"$3\" -s $a -e NONE >/dev/null; then echo EDITED; else echo FAILED; fi\n"
    "  t=$a a=$b b=$t\n"
    "done\n";

using PolicyEditors = ProtectedQueueQm;

// Four editors write the policies of four other queues over and over while
// four processes open the protected queue APP.Q and the queue FREE.Q,
// which has no policy: each open's policy read waits for the write in
// progress to end, so none fails.
TEST_F(PolicyEditors, OpensDoNotFailWhileOtherPoliciesAreWritten)
{
    qm_->define("FREE.Q");
    policy({"-s", "SHA256", "-e", "NONE"});
    enableExit();
    const std::string stop = qm_->dataPath() + "/editors.stop";
    std::vector<std::unique_ptr<vxtest::Child>> editors;
    for (int i = 0; i < 4; i++)
        editors.emplace_back(new vxtest::Child(
            {"/bin/sh", "-c", kEditorLoop, stop, POLEDIT, qm_->name(), "EDITED." + std::to_string(i)}));
    for (auto &editor : editors)
        ASSERT_TRUE(editor->wait_for("EDITED"));
    std::vector<std::unique_ptr<vxtest::Child>> openers;
    for (const char *queue : {"APP.Q", "APP.Q", "FREE.Q", "FREE.Q"})
        openers.emplace_back(new vxtest::Child(
            {QGUARD_CALLS, qm_->name(), std::string("reopen ") + queue + " input " + std::to_string(kOpensPerProcess)}));
    std::vector<vxtest::RunResult> opened;
    for (auto &opener : openers)
        opened.push_back(opener->wait());
    std::ofstream(stop).put('\n');
    for (auto &editor : editors) {
        vxtest::RunResult r = editor->wait();
        EXPECT_GT(occurrences(r.out, "EDITED"), 1u) << r.out << r.err;
    }
    for (const vxtest::RunResult &r : opened)
        EXPECT_NE(r.out.find("REOPEN opens=" + std::to_string(kOpensPerProcess) + " failed=0"), std::string::npos)
            << r.out << vxtest::withLog(r);
}

} // namespace
