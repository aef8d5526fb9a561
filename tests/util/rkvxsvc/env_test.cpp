// Cached environment reads give what getenv gives after every kind of
// change to the environment, each made after the variable was read.
#include "util/rkvxsvc/rk_env.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

const char kName[] = "RK_ENV_TEST_VALUE";

// An absent variable shows as none and a value is quoted, so an empty value and an absent variable
// compare as different.
std::string shown(const char *value)
{
    return value != nullptr ? std::string("\"") + value + "\"" : "none";
}

// The environment as it was, put back at the end.
class SavedEnvironment {
public:
    // Copies each name=value entry of environ as it is at construction.
    SavedEnvironment()
    {
        for (char **e = environ; e != nullptr && *e != nullptr; e++)
            saved_.emplace_back(*e);
    }
    // Clears the environment, then sets each saved entry back, splitting at the first '=' so
    // values that contain '=' stay whole.
    ~SavedEnvironment()
    {
        clearenv();
        for (const std::string &entry : saved_) {
            size_t eq = entry.find('=');
            setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
        }
    }

private:
    std::vector<std::string> saved_;
};

struct Step {
    const char *what;
    std::function<void()> change;
};

TEST(EnvironmentRead, FollowsEveryChangeOfTheEnvironment)
{
    SavedEnvironment saved;
    // Static because putenv puts this array itself into the environment, so it must outlive the
    // step. Writing into it changes the variable: kept is 23 bytes, so kept[sizeof kept - 2] is
    // its last letter and the value becomes "kepT".
    static char kept[] = "RK_ENV_TEST_VALUE=kept";
    static char other[] = "RK_ENV_TEST_OTHER=o";
    unsetenv(kName);
    // Each step changes the environment after the reads of the previous step, from adding and
    // replacing to clearing and swapping in a new environ array.
    const Step steps[] = {
        {"absent", [] {}},
        {"another variable added", [] { setenv("RK_ENV_TEST_FIRST", "1", 1); }},
        {"added", [] { setenv(kName, "one", 1); }},
        {"value changed", [] { setenv(kName, "two", 1); }},
        {"a variable before it removed", [] { unsetenv("RK_ENV_TEST_FIRST"); }},
        {"another variable after it", [] { setenv("RK_ENV_TEST_SECOND", "2", 1); }},
        {"put", [] { putenv(kept); }},
        {"put string changed in place", [] { kept[sizeof kept - 2] = 'T'; }},
        {"removed", [] { unsetenv(kName); }},
        {"last variable removed", [] { unsetenv("RK_ENV_TEST_SECOND"); }},
        {"one removed and it added", [] {
             putenv(other);
             unsetenv("RK_ENV_TEST_OTHER");
             setenv(kName, "three", 1);
         }},
        {"environment cleared", [] { clearenv(); }},
        {"added to an empty environment", [] { setenv(kName, "four", 1); }},
        {"cleared and another variable set", [] {
             clearenv();
             setenv("RK_ENV_TEST_OTHER", "o", 1);
         }},
        {"a new array", [] {
             static char entry[] = "RK_ENV_TEST_VALUE=array";
             static char *array[] = {entry, nullptr};
             environ = array;
         }},
    };
    // One read state is kept across all steps, so each read starts from what the reads before it
    // left; it starts zeroed.
    rk_env_read read{};
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // Twice: the scan and the check of what it found.
        for (int i = 0; i < 2; i++)
            EXPECT_EQ(shown(rk_env_get(&read, kName)), shown(getenv(kName)));
    }
}

} // namespace
