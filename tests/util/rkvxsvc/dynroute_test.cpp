// Dynamic routes: binding before and after registration, first
// registration kept, removal waiting for a print in progress, fall-back
// after removal. Each test runs in a process of its own (CTest).
#include "util/rkvxsvc/rk_svc.h"
#include "util/rkvxsvc/rk_svc_dynroute.h"

#include "test_util.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// What one registrant saw.
struct Sink {
    // Guards elements, texts and closes, which the callbacks write from printing threads while the
    // test reads them.
    std::mutex lock;
    std::vector<std::string> elements; // element texts opened
    std::vector<std::string> texts;    // records printed
    int closes = 0;
    // When set, sinkOpen reports failure, so a routing naming the route is refused.
    bool refuse = false;
    // True while sinkPrint is inside a print, so a test can wait until a print is under way.
    std::atomic<bool> inPrint{false};
    // While false, sinkPrint spins before formatting and so holds the print open; it starts true
    // so ordinary prints go straight through.
    std::atomic<bool> releasePrint{true};
};

// The open callback records the element text that follows the route name in the routing. It makes
// the sink its own route data and succeeds unless refuse is set.
void sinkOpen(const char *, const char *element, void *data, void **routeData, int *success)
{
    Sink *s = static_cast<Sink *>(data);
    std::lock_guard<std::mutex> g(s->lock);
    s->elements.push_back(element);
    *routeData = s;
    *success = !s->refuse;
}

// Checks that the route data set by sinkOpen comes back and that records arrive with the text
// "%s". It then waits while releasePrint is false and stores the formatted text. inPrint turns
// false only after the text is stored.
void sinkPrint(void *data, void *routeData, const rk_svc_prolog *record, va_list args)
{
    Sink *s = static_cast<Sink *>(data);
    EXPECT_EQ(routeData, data);
    EXPECT_STREQ(record->text, "%s");
    s->inPrint = true;
    while (!s->releasePrint)
        std::this_thread::yield();
    char text[512];
    vsnprintf(text, sizeof text, record->text, args);
    std::lock_guard<std::mutex> g(s->lock);
    s->texts.push_back(text);
    s->inPrint = false;
}

// Counts each close and reports status 0.
void sinkClose(const char *, void *data, void *, uint32_t *status)
{
    Sink *s = static_cast<Sink *>(data);
    std::lock_guard<std::mutex> g(s->lock);
    s->closes++;
    *status = 0;
}

// Issues KLVDM1203E at FATAL severity with n as its insert, the record most of these tests route.
void fatal(int n)
{
    RK_MESSAGE_ATTR(vxm_svc_handle, RK_VXM_GENERAL, RK_SVC_FATAL, KLVDM1203E, n);
}

class DynamicRoutes : public ::testing::Test {
protected:
    // Every test starts the service anew, and each runs in its own process, so no route carries
    // over.
    void SetUp() override { rk_svc_init(0, nullptr); }
};

TEST_F(DynamicRoutes, RouteNamedBeforeItIsAddedFallsBackUntilTheAdd)
{
    uint32_t status = 77;
    // Naming a route that is not yet added gives status 4, and FATAL records then go to standard
    // error.
    rk_svc_routing("FATAL:MYROUTE:abc", &status);
    EXPECT_EQ(status, 4u);
    CaptureStderr();
    fatal(1);
    EXPECT_EQ(occurrences(GetCapturedStderr(), "KLVDM1203E"), 1u);

    Sink sink;
    // Once added, the route serves the routing already in place: the record reaches the sink and
    // nothing reaches standard error.
    rk_svc_add_route("MYROUTE", &sink, sinkOpen, sinkPrint, sinkClose, &status);
    EXPECT_EQ(status, 0u);
    CaptureStderr();
    fatal(2);
    EXPECT_EQ(GetCapturedStderr(), "");
    ASSERT_EQ(sink.elements, std::vector<std::string>{"abc"});
    ASSERT_EQ(sink.texts.size(), 1u);
    // The message id is padded with spaces to 13 characters before the text.
    EXPECT_EQ(sink.texts[0].substr(0, 13), "KLVDM1203E   ");
    EXPECT_NE(sink.texts[0].find("2"), std::string::npos);

    // Removed: FATAL falls back to standard error; the route's close ran.
    rk_svc_remove_route("MYROUTE", &status);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(sink.closes, 1);
    CaptureStderr();
    fatal(3);
    EXPECT_EQ(occurrences(GetCapturedStderr(), "KLVDM1203E"), 1u);
    EXPECT_EQ(sink.texts.size(), 1u);
    // A second removal of the same name finds nothing and gives 4.
    rk_svc_remove_route("MYROUTE", &status);
    EXPECT_EQ(status, 4u);
}

TEST_F(DynamicRoutes, FirstRegistrationIsKeptAndRefusalsFallBack)
{
    Sink first;
    Sink second;
    uint32_t status = 77;
    rk_svc_add_route("ROUTE", &first, sinkOpen, sinkPrint, sinkClose, &status);
    // The second add under a taken name returns 0 yet is ignored: only first receives the record.
    rk_svc_add_route("ROUTE", &second, sinkOpen, sinkPrint, sinkClose, &status);
    EXPECT_EQ(status, 0u);
    rk_svc_routing("FATAL:ROUTE:x", &status);
    EXPECT_EQ(status, 0u);
    fatal(1);
    EXPECT_EQ(first.texts.size(), 1u);
    EXPECT_EQ(second.texts.size(), 0u);

    Sink refusing;
    refusing.refuse = true;
    // Because refusing's open fails, the routing gives status 5 and FATAL falls back to standard
    // error.
    rk_svc_add_route("NO", &refusing, sinkOpen, sinkPrint, sinkClose, &status);
    rk_svc_routing("FATAL:NO:y", &status);
    EXPECT_EQ(status, 5u);
    CaptureStderr();
    fatal(2);
    EXPECT_EQ(occurrences(GetCapturedStderr(), "KLVDM1203E"), 1u);
    EXPECT_TRUE(refusing.texts.empty());
}

TEST_F(DynamicRoutes, ComponentTracesAreDiscardedAfterRemoval)
{
    Sink sink;
    uint32_t status = 77;
    rk_svc_add_route("TRACES", &sink, sinkOpen, sinkPrint, sinkClose, &status);
    rk_svc_debug_routing("vxo:*.9:TRACES:t", &status);
    EXPECT_EQ(status, 0u);
    RK_TRACE(vxo_svc_handle, RK_VXO_POLICY, 9, "trace %d", 1);
    ASSERT_EQ(sink.texts.size(), 1u);
    EXPECT_NE(sink.texts[0].find("trace 1"), std::string::npos);
    rk_svc_remove_route("TRACES", &status);
    CaptureStderr();
    // After removal, a trace routed to the route is dropped instead of falling back to standard
    // error, unlike the FATAL record in the first test.
    RK_TRACE(vxo_svc_handle, RK_VXO_POLICY, 9, "trace %d", 2);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(sink.texts.size(), 1u);
}

TEST_F(DynamicRoutes, RemovalWaitsForAPrintInProgress)
{
    Sink sink;
    uint32_t status = 77;
    rk_svc_add_route("SLOW", &sink, sinkOpen, sinkPrint, sinkClose, &status);
    rk_svc_routing("FATAL:SLOW:", &status);
    // Holds the writer inside sinkPrint; the loop below waits until the print is under way before
    // the remover starts.
    sink.releasePrint = false;
    std::thread writer([] { fatal(1); });
    while (!sink.inPrint)
        std::this_thread::yield();
    std::atomic<bool> removed{false};
    std::thread remover([&] {
        uint32_t st = 0;
        rk_svc_remove_route("SLOW", &st);
        removed = true;
    });
    // A thousand yields give the remover time to finish had it not waited; this shows that it is
    // blocked but does not prove it.
    for (int i = 0; i < 1000; i++)
        std::this_thread::yield();
    EXPECT_FALSE(removed);
    sink.releasePrint = true;
    writer.join();
    remover.join();
    EXPECT_TRUE(removed);
    std::lock_guard<std::mutex> g(sink.lock);
    EXPECT_EQ(sink.texts.size(), 1u);
    // The held print still reached the sink, and the route was closed once, after it.
    EXPECT_EQ(sink.closes, 1);
}

// Holds a print of FATAL through the route in progress until released.
class PrintInProgress {
public:
    // Routes FATAL to the route with an empty element and returns only once a writer thread is
    // inside sinkPrint, where it stays until release().
    PrintInProgress(Sink *sink, const char *route) : sink_(sink)
    {
        uint32_t status = 77;
        rk_svc_routing((std::string("FATAL:") + route + ":").c_str(), &status);
        EXPECT_EQ(status, 0u);
        sink->releasePrint = false;
        writer_ = std::thread([] { fatal(1); });
        while (!sink->inPrint)
            std::this_thread::yield();
    }
    // The destructor releases and joins the writer even when a test ends early, since destroying a
    // joinable std::thread calls std::terminate.
    ~PrintInProgress() { release(); }
    void release()
    {
        sink_->releasePrint = true;
        // release may already have run, so a second call must not join again.
        if (writer_.joinable())
            writer_.join();
    }

private:
    Sink *sink_;
    std::thread writer_;
};

// Runs the removal of the route in a thread of its own; its status goes to
// *status. A removal that finds a print in progress waits for it.
std::thread removing(const char *name, uint32_t *status)
{
    std::thread remover([name, status] { rk_svc_remove_route(name, status); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // let it find the route
    return remover;
}

TEST_F(DynamicRoutes, TwoRemoversOfARouteDuringAPrint)
{
    Sink sink;
    uint32_t status = 77;
    rk_svc_add_route("TWICE", &sink, sinkOpen, sinkPrint, sinkClose, &status);
    // The held print keeps the route busy, so both removers below must wait on it.
    PrintInProgress print(&sink, "TWICE");
    uint32_t statuses[2] = {77, 77};
    std::thread first = removing("TWICE", &statuses[0]);
    std::thread second = removing("TWICE", &statuses[1]);
    print.release();
    first.join();
    second.join();
    EXPECT_EQ(statuses[0], 0u);
    EXPECT_EQ(statuses[1], 0u);
    // After both removers have returned, the name is gone.
    rk_svc_remove_route("TWICE", &status);
    EXPECT_EQ(status, 4u);
    std::lock_guard<std::mutex> g(sink.lock);
    EXPECT_EQ(sink.texts.size(), 1u);
    EXPECT_LE(sink.closes, 1); // none when the second remover's release of the destination came first
}

// A route removed while the remover of another waits moves the rest of the
// registry: the waiting remover takes out its own route, no other.
TEST_F(DynamicRoutes, RemovalsWhileAnotherRemoverWaitsKeepTheOtherRoutes)
{
    Sink slow;
    Sink other;
    uint32_t status = 77;
    // other is registered as both FIRST and LAST, so LAST surviving shows that removing FIRST took
    // out only its own entry.
    rk_svc_add_route("FIRST", &other, sinkOpen, sinkPrint, sinkClose, &status);
    rk_svc_add_route("SLOW", &slow, sinkOpen, sinkPrint, sinkClose, &status);
    rk_svc_add_route("LAST", &other, sinkOpen, sinkPrint, sinkClose, &status);
    PrintInProgress print(&slow, "SLOW");
    uint32_t statuses[2] = {77, 77};
    std::thread waiting = removing("SLOW", &statuses[0]);
    std::thread meanwhile = removing("FIRST", &statuses[1]);
    print.release();
    waiting.join();
    meanwhile.join();
    EXPECT_EQ(statuses[0], 0u);
    EXPECT_EQ(statuses[1], 0u);
    // SLOW was taken out by its waiting remover and LAST was kept, though FIRST was removed while
    // that remover waited.
    rk_svc_remove_route("SLOW", &status);
    EXPECT_EQ(status, 4u);
    rk_svc_remove_route("LAST", &status);
    EXPECT_EQ(status, 0u);
}

TEST_F(DynamicRoutes, ThreadsPrintWhileRoutesComeAndGo)
{
    Sink sink;
    uint32_t status = 77;
    // Two destinations: the route added below and DISCARD. Between rounds FATAL records may reach
    // standard error, which is captured only to keep it out of the test output.
    rk_svc_routing("FATAL:BUSY:;DISCARD:", &status);
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; t++)
        writers.emplace_back([&stop] {
            for (int i = 0; !stop; i++)
                fatal(i);
        });
    CaptureStderr();
    // Fifty add and remove rounds race the four writers. Each registration is expected to open the
    // element once, so 50 opens in all.
    for (int round = 0; round < 50; round++) {
        rk_svc_add_route("BUSY", &sink, sinkOpen, sinkPrint, sinkClose, &status);
        rk_svc_remove_route("BUSY", &status);
    }
    stop = true;
    for (std::thread &w : writers)
        w.join();
    // Ends the capture; its text is not checked.
    GetCapturedStderr();
    std::lock_guard<std::mutex> g(sink.lock);
    EXPECT_EQ(sink.elements.size(), 50u);
}

} // namespace
