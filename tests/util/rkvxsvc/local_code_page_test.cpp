// The local code page of a process in the C library's locale of its
// environment: the C and POSIX locales' code set has no table, and the OS
// handle serves it without a message; a code set named by the program that
// no table serves is still reported. Each case runs in a fresh process (the
// code page name is made once per process). A thread's own objects are
// freed when it ends.
#include "util/rkvxsvc/rk_msg_ids.h"
#include "util/rkvxsvc/rk_svc.h"
#include "util/rkvxsvc/rk_svc_convert.h"
#include "util/rkvxsvc/rk_svc_observe.h"
#include "util/rkvxsvc/rkvxsvc.h"
#include "zov/lib/zov_cs.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define RK_TEST_SANITIZER_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RK_TEST_SANITIZER_ALLOCATOR 1
#endif
#ifdef RK_TEST_SANITIZER_ALLOCATOR
#include <sanitizer/allocator_interface.h>
#endif

namespace {

// The message ids and inserts issued in this process.
std::string issued;

void observe(void *, rk_svc_handle, uint32_t, uint32_t, uint32_t msgid, const char *,
             uint32_t n_inserts, const char *const *inserts)
{
    char id[16];
    snprintf(id, sizeof id, "0x%8.8X", msgid);
    issued += id;
    for (uint32_t i = 0; i < n_inserts; i++)
        issued += std::string(" ") + inserts[i];
    issued += ';';
}

std::string formatted(zov_cs_handle source, zov_cs_handle other, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = formatandconvert(source, other, format, args);
    va_end(args);
    return text;
}

// In the child: starts the layer, then writes the thread's code page, what
// it is called, how an ASCII text goes through it both ways, and the
// messages issued; exits 0.
void reportLocalCodePage(const char *programName)
{
    rk_svc__set_message_observer(observe, nullptr);
    if (programName != nullptr)
        rkvx_svc_local_code_page_name = strdup(programName);
    rk_svc_init(0, nullptr);
    zov_cs_handle local = rkvxsvc_get_local_code_page();
    rk_svc_nls_init(nullptr);
    std::string out = local != nullptr ? zov_get_cs_name(local) : "none";
    if (local != nullptr) {
        out += " [" + formatted(rk_svc_cs_utf8, local, "%s=%d", "id", 7) + "]";
        out += " [" + formatted(local, rk_svc_cs_utf8, "%s=%d", "id", 7) + "]";
    }
    fprintf(stderr, "<%s><%s>\n", out.c_str(), issued.c_str());
    fflush(stderr);
    exit(0);
}

// An environment variable of a case: set to the value, or unset (none).
struct Variable {
    const char *name;
    const char *value;
};

struct Case {
    const char *what;
    std::vector<Variable> environment; // besides the parent's
    const char *programName;           // a name the program sets before the first use
    std::string expected;              // standard error of the child, as a pattern
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.what;
}

// Gives the child the case's environment and the parent its own back.
class Environment {
public:
    explicit Environment(const std::vector<Variable> &changes)
    {
        for (const Variable &v : changes) {
            const char *old = getenv(v.name);
            saved_.push_back({v.name, old != nullptr ? std::string(old) : std::string(), old != nullptr});
            if (v.value != nullptr)
                setenv(v.name, v.value, 1);
            else
                unsetenv(v.name);
        }
    }
    ~Environment()
    {
        for (auto s = saved_.rbegin(); s != saved_.rend(); ++s) {
            if (s->present)
                setenv(s->name.c_str(), s->value.c_str(), 1);
            else
                unsetenv(s->name.c_str());
        }
    }
    Environment(const Environment &) = delete;
    Environment &operator=(const Environment &) = delete;

private:
    struct Saved {
        std::string name, value;
        bool present;
    };
    std::vector<Saved> saved_;
};

class LocalCodePage : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(LocalCodePage, IsMadeFromTheLocaleOfTheEnvironment)
{
    const Case &c = GetParam();
    Environment env(c.environment);
    EXPECT_EXIT(reportLocalCodePage(c.programName), ::testing::ExitedWithCode(0), c.expected)
        << c.what;
}

const std::vector<Variable> kNoLocale = {{"LANG", nullptr}, {"LC_ALL", nullptr}, {"LC_CTYPE", nullptr}};
const std::vector<Variable> kAllC = {{"LC_ALL", "C"}};

// The OS handle, an ASCII text unchanged both ways, nothing issued.
const char kOsHandle[] = "<OS \\[id=7\\] \\[id=7\\]><>";

std::string reportedNoSuchSet()
{
    char id[16];
    snprintf(id, sizeof id, "0x%8.8X", static_cast<unsigned>(KLVDU0500E));
    return std::string("<none><") + id + " zov_cs_new\\(NOSUCHSET\\) 0;>";
}

INSTANTIATE_TEST_SUITE_P(
    Locales, LocalCodePage,
    ::testing::Values(
        Case{"no locale variables", kNoLocale, nullptr, kOsHandle},
        Case{"LANG=C", {{"LC_ALL", nullptr}, {"LC_CTYPE", nullptr}, {"LANG", "C"}}, nullptr,
             kOsHandle},
        Case{"LC_ALL=C", kAllC, nullptr, kOsHandle},
        Case{"LC_ALL=POSIX", {{"LC_ALL", "POSIX"}}, nullptr, kOsHandle},
        Case{"a locale that is not installed",
             {{"LC_ALL", nullptr}, {"LC_CTYPE", nullptr}, {"LANG", "xx_NONE.ISO-8859-99"}},
             nullptr, kOsHandle},
        Case{"LC_ALL=C.UTF-8", {{"LC_ALL", "C.UTF-8"}}, nullptr,
             "<UTF8 \\[id=7\\] \\[id=7\\]><>"},
        Case{"a name of the program's own in the C locale", kAllC, "NOSUCHSET",
             reportedNoSuchSet()}));

// Bytes the process holds from the allocator (all threads: the test keeps
// one arena).
size_t allocatedBytes()
{
#ifdef RK_TEST_SANITIZER_ALLOCATOR
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

TEST(ThreadObjects, AreFreedWhenTheirThreadEnds)
{
    mallopt(M_ARENA_MAX, 1);
    zov_set_dir(ZOV_TEST_CODESET_DIR);
    char *previous = rkvx_svc_local_code_page_name;
    rkvx_svc_local_code_page_name = strdup("ISO88591");
    size_t perThread = 0;
    auto useOwnObjects = [&perThread] {
        size_t before = allocatedBytes();
        zov_cs_handle cs = rkvxsvc_get_local_code_page();
        ASSERT_NE(cs, nullptr);
        EXPECT_STREQ(zov_get_cs_name(cs), "ISO88591");
        rkvxsvc_get_locale();
        perThread = allocatedBytes() - before;
    };
    std::thread(useOwnObjects).join(); // the process-wide set-up
    const size_t before = allocatedBytes();
    const int kThreads = 20;
    for (int i = 0; i < kThreads; i++)
        std::thread(useOwnObjects).join();
    const long long kept = static_cast<long long>(allocatedBytes() - before);
    free(rkvx_svc_local_code_page_name);
    rkvx_svc_local_code_page_name = previous;
    ASSERT_GT(perThread, 1000u) << "a table per thread";
    EXPECT_LT(kept, static_cast<long long>(perThread)) << kThreads << " threads of " << perThread << " bytes each";
}

} // namespace
