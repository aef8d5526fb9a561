// Routing and level calls while other threads run trace sites and write
// messages: the sites see either the old or the new setting, every record
// is written whole, and the last setting holds once the calls stop. Meant
// for the ThreadSanitizer build above all. Each test runs in a process of
// its own (CTest).
#include "util/rkvxsvc/rk_svc.h"
#include "util/rkvxsvc/rk_svc_route.h"

#include "test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Lines of the file that are neither a whole trace record (its line and
// the empty line its text's newline leaves), nor a whole message record.
size_t partialLines(const std::string &path)
{
    static const std::string stamp = R"(\d{4}-\d\d-\d\d-\d\d:\d\d:\d\d\.\d{3}[-+]\d\d:\d\dI----- )";
    static const std::regex trace(stamp + R"(PID#\d+ DEBUG[1-9] rr[0-9a-z] (one|two) \? 0 0x[0-9a-f]+ )"
                                          R"(\S*routing_race_test\.cpp : \d+ step \d+)");
    static const std::regex message(stamp + R"(0x386E4578 PID#\d+ NOTICE vxm vxput )"
                                            R"(routing_race_test\.cpp \d+ 0x[0-9a-f]+ KLVDM1400E   .*handle\. \(\d+\))");
    size_t partial = 0;
    for (const std::string &l : lines(path))
        partial += !l.empty() && !std::regex_match(l, trace) && !std::regex_match(l, message);
    return partial;
}

uint32_t call(void (*fn)(const char *, uint32_t *), const std::string &text)
{
    uint32_t status = 77;
    fn(text.c_str(), &status);
    return status;
}

class RoutingRace : public ::testing::Test {
protected:
    void SetUp() override
    {
        rk_svc_init(0, nullptr);
        dir_ = tempDir("rk_race");
    }
    void TearDown() override
    {
        rk_svc__lock();
        rk_svc__close_all_routes();
        rk_svc__unlock();
    }
    std::string dir_;
};

// Each worker registers a component of its own at start, so the first
// set-up of its sites races with the routing calls too.
TEST_F(RoutingRace, TraceSitesAgainstRoutingAndLevelCalls)
{
    const int workers = 4;
    std::atomic<bool> stop{false};
    std::atomic<long> traced{0};
    std::vector<std::thread> threads;
    std::vector<rk_svc_handle> handles(workers);
    std::vector<std::vector<rk_svc_subcomp>> tables(workers);
    for (int w = 0; w < workers; w++) {
        tables[w] = {{"one", "One", 0, 0}, {"two", "Two", 0, 0}, {nullptr, nullptr, 0, 0}};
        threads.emplace_back([&, w] {
            std::string name = "rr" + std::to_string(w);
            handles[w] = rk_svc_register(tables[w].data(), name.c_str(), nullptr);
            for (long i = 0; !stop; i++) {
                RK_TRACE(handles[w], uint32_t(i & 1), uint32_t(1 + i % 9), "step %ld\n", i);
                if (i % 16 == 0)
                    RK_MESSAGE_ATTR(vxm_svc_handle, RK_VXM_VXPUT, RK_SVC_NOTICE, KLVDM1400E,
                                    static_cast<int>(i));
                traced++;
            }
        });
    }
    const std::string a = dir_ + "/a.log";
    const std::string b = dir_ + "/b.log";
    for (int round = 0; round < 60; round++) {
        const std::string &file = round % 2 ? a : b;
        std::string comp = "rr" + std::to_string(round % workers);
        EXPECT_EQ(call(rk_svc_debug_routing, comp + ":*." + std::to_string(round % 10) + ":FILE:" + file), 0u);
        EXPECT_EQ(call(rk_svc_debug_set_levels, comp + ":two." + std::to_string(9 - round % 10)), 0u);
        EXPECT_EQ(call(rk_svc_debug_routing_nocb, comp + ":one.3:DISCARD:"), 0u);
        EXPECT_EQ(call(rk_svc_routing, "NOTICE:FILE:" + file), 0u);
        EXPECT_EQ(call(rk_svc_routing, "NOTICE:DISCARD:"), 0u);
        EXPECT_EQ(call(rk_svc_routing, "NOTICE:FILE:" + file), 0u);
        // Some sites run under each setting.
        for (long seen = traced; traced < seen + 200;)
            std::this_thread::yield();
    }
    stop = true;
    for (std::thread &t : threads)
        t.join();
    for (const std::string &file : {a, b}) {
        EXPECT_FALSE(lines(file).empty()) << file;
        EXPECT_EQ(partialLines(file), 0u) << file;
    }

    // The last setting holds.
    const std::string last = dir_ + "/last.log";
    EXPECT_EQ(call(rk_svc_debug_routing, "rr0:one.4:FILE:" + last), 0u);
    EXPECT_EQ(call(rk_svc_debug_set_levels, "rr0:two.0"), 0u);
    RK_TRACE(handles[0], 0, 4, "step %d\n", 4);
    RK_TRACE(handles[0], 0, 5, "step %d\n", 5);
    RK_TRACE(handles[0], 1, 1, "step %d\n", 1);
    std::vector<std::string> got = lines(last);
    ASSERT_EQ(got.size(), 2u); // the trace's line and the empty line after it
    EXPECT_NE(got[0].find(" DEBUG4 rr0 one "), std::string::npos) << got[0];
    for (rk_svc_handle h : handles)
        rk_svc_unregister(h, nullptr);
}

// Components come and go while routing for them changes and other
// components trace.
TEST_F(RoutingRace, RegistrationAgainstRoutingCalls)
{
    std::atomic<bool> stop{false};
    std::atomic<long> traced{0};
    std::atomic<long> registered{0};
    rk_svc_subcomp steady[] = {{"one", "One", 0, 0}, {nullptr, nullptr, 0, 0}};
    rk_svc_handle h = rk_svc_register(steady, "rrs", nullptr);
    const std::string file = dir_ + "/reg.log";
    std::thread tracer([&] {
        for (long i = 0; !stop; i++) {
            RK_TRACE(h, 0, 2, "step %ld\n", i);
            traced++;
        }
    });
    std::thread registrar([&] {
        while (!stop) {
            rk_svc_subcomp table[] = {{"one", "One", 0, 0}, {nullptr, nullptr, 0, 0}};
            rk_svc_handle g = rk_svc_register(table, "rrg", nullptr);
            RK_TRACE(g, 0, 1, "step %d\n", 1);
            rk_svc_unregister(g, nullptr);
            registered++;
        }
    });
    for (int round = 0; round < 100; round++) {
        EXPECT_EQ(call(rk_svc_debug_routing, "rrg:one." + std::to_string(round % 3) + ":FILE:" + file), 0u);
        EXPECT_EQ(call(rk_svc_debug_routing, "rrs:one." + std::to_string(round % 4) + ":FILE:" + file), 0u);
        // Both threads run under each setting.
        for (long t = traced, r = registered; traced < t + 20 || registered < r + 2;)
            std::this_thread::yield();
    }
    stop = true;
    tracer.join();
    registrar.join();
    EXPECT_FALSE(lines(file).empty());
    EXPECT_EQ(partialLines(file), 0u);
    rk_svc_unregister(h, nullptr);
}

// A component's first set-up, held up in its level-change callback after
// the first of its rows: a trace site of another thread then waits for the
// set-up instead of reading the rows' table levels, and a trace site inside
// the callback reads the component without waiting for itself.
struct HeldSetUp {
    std::mutex m;
    std::condition_variable cv;
    bool inCallback = false;
    bool otherTests = false;
    bool held = false;
    rk_svc_handle handle = nullptr;
    uint32_t levelInside = 99;
};
HeldSetUp held;

void holdSetUp(const char *component, const char *, uint32_t, uint32_t)
{
    if (strcmp(component, "rfh") != 0 || held.held)
        return;
    held.held = true;
    held.levelInside = rk_svc_level(held.handle, 0);
    std::unique_lock<std::mutex> lock(held.m);
    held.inCallback = true;
    held.cv.notify_all();
    held.cv.wait(lock, [] { return held.otherTests; });
    lock.unlock();
    // Time for the other thread to read the level, or to wait for the set-up.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

TEST_F(RoutingRace, TraceSitesWaitForAComponentBeingSetUp)
{
    EXPECT_EQ(call(rk_svc_debug_routing, "rfh:*.5:DISCARD:"), 0u);
    rk_svc_subcomp table[] = {{"one", "One", 0, 0}, {"two", "Two", 0, 0}, {nullptr, nullptr, 0, 0}};
    held.handle = rk_svc_register(table, "rfh", nullptr);
    uint32_t status = 77;
    rk_svc_register_callbacks(nullptr, nullptr, holdSetUp, &status);
    std::thread first([] { rk_svc_level(held.handle, 0); });
    uint32_t seen = 99;
    std::thread other([&] {
        std::unique_lock<std::mutex> lock(held.m);
        held.cv.wait(lock, [] { return held.inCallback; });
        held.otherTests = true;
        held.cv.notify_all();
        lock.unlock();
        seen = rk_svc_level(held.handle, 1);
    });
    first.join();
    other.join();
    EXPECT_EQ(seen, 5u);
    EXPECT_EQ(held.levelInside, 5u); // its own row, set before its callback
    rk_svc_unregister_callbacks(nullptr, nullptr, holdSetUp, &status);
    rk_svc_unregister(held.handle, nullptr);
}

} // namespace
