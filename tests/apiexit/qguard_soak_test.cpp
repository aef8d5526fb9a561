// Soak: 4 processes of 8 threads get protected messages, a share of them
// tampered, from one queue through the exit. Every clear message is
// delivered exactly once, every tampered one lands on the error queue
// exactly once, nothing is lost. Runs only when QGUARD_SOAK_MESSAGES says
// how many messages (label soak; skipped otherwise).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "protected_msg.h"
#include "vxtest_qm.h"

namespace {

namespace pm = protected_msg;

const int kProcesses = 4, kThreads = 8, kTamperedEvery = 5;

std::string payload(int id)
{
    char head[32];
    snprintf(head, sizeof head, "msg-%06d;", id);
    return head + std::string(300, 's');
}

size_t occurrences(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

size_t depth(const vxtest::TempQm &qm, const std::string &queue)
{
    const std::string out = qm.adm({"list", qm.name()}).out;
    size_t at = out.find("QUEUE name=" + queue + " ");
    return at == std::string::npos ? 1000 : std::stoul(out.substr(out.find("depth=", at) + 6));
}

TEST(Soak, EveryMessageExactlyOnce)
{
    const char *count = getenv("QGUARD_SOAK_MESSAGES");
    if (count == nullptr)
        GTEST_SKIP() << "QGUARD_SOAK_MESSAGES not set";
    const int messages = atoi(count);
    ASSERT_TRUE(pm::setUpCredentials());
    vxtest::TempQm qm;
    qm.define("APP.Q");
    vxtest::RunResult policy =
        vxtest::run({POLEDIT, "-m", qm.name(), "-p", "APP.Q", "-s", "SHA256", "-e", "NONE"});
    ASSERT_EQ(policy.status, 0) << policy.out << policy.err;
    {
        vxtest::Conn c(qm);
        VXHOBJ h = c.open("APP.Q", VXOO_OUTPUT);
        for (int id = 0; id < messages; id++) {
            std::string m = pm::message(pm::object(1), payload(id));
            if (id % kTamperedEvery == 0)
                m[m.size() - 40] ^= 0x01;
            ASSERT_EQ(c.put(h, m).cc, VXCC_OK);
        }
        c.close(&h);
    }
    std::ofstream(qm.dataPath() + "/qmgrs/" + qm.name() + "/qm.ini", std::ios::app)
        << "ApiExit:\n  Name=qguard\n  Module=" << QGUARD_MODULE << "\n  ModuleThreaded=" << QGUARD_MODULE_R
        << "\n  Function=vxseinit\n";

    std::vector<std::unique_ptr<vxtest::Child>> getters;
    for (int p = 0; p < kProcesses; p++)
        getters.emplace_back(new vxtest::Child({SOAK_GETTER, qm.name(), "APP.Q", std::to_string(kThreads)}));
    std::string out;
    for (auto &g : getters) {
        vxtest::RunResult r = g->wait();
        EXPECT_EQ(r.status, 0) << r.err;
        out += r.out;
    }
    const std::string dead = qm.adm({"browse", qm.name(), "SYSTEM.PROTECTION.ERROR.QUEUE"}).out;
    int tampered = 0;
    for (int id = 0; id < messages; id++) {
        const std::string p = payload(id);
        if (id % kTamperedEvery == 0) {
            ++tampered;
            EXPECT_EQ(occurrences(out, "GOT " + p), 0u) << id;
            EXPECT_EQ(occurrences(dead, pm::hex(p)), 1u) << id;
        } else {
            EXPECT_EQ(occurrences(out, "GOT " + p + "\n"), 1u) << id;
        }
    }
    // Only the getter that took a tampered message fails (2063); one that
    // refused it too but found it taken goes on with the next message: one
    // failure per tampered message, and no other failures.
    EXPECT_EQ(occurrences(out, "FAIL 2063\n"), static_cast<size_t>(tampered));
    EXPECT_EQ(occurrences(out, "FAIL "), occurrences(out, "FAIL 2063\n")) << "no other failures";
    EXPECT_EQ(depth(qm, "APP.Q"), 0u);
    EXPECT_EQ(depth(qm, "SYSTEM.PROTECTION.ERROR.QUEUE"), static_cast<size_t>(tampered));
    EXPECT_EQ(depth(qm, "SYSTEM.DEAD.LETTER.QUEUE"), 0u);
}

} // namespace
