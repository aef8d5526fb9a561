// relinfo as a process, and which programs need the queuing library.
#include "vxtest_qm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The whole expected output, compared byte for byte.
const char kLines[] = "Name:\t\tLumbrook VX Zesparil\nVersion:\t7.0.1.2\nTRAQ level:\t120119a\n"
                      "BuildType:\tProduction\n";

// Arguments and an environment emptied by env -i change nothing: the exit status is 0, the output
// is the same and stderr stays empty.
TEST(Relinfo, PrintsExactlyTheFourLinesWhateverItIsGiven)
{
    const std::vector<std::vector<std::string>> commands = {
        {RELINFO},
        {RELINFO, "-m", "QM1", "--help"},
        {"/usr/bin/env", "-i", RELINFO},
        {"/usr/bin/env", "-i", RELINFO, "x"},
    };
    for (const auto &argv : commands) {
        vxtest::RunResult r = vxtest::run(argv);
        EXPECT_EQ(r.status, 0) << ::testing::PrintToString(argv);
        EXPECT_EQ(r.out, kLines) << ::testing::PrintToString(argv);
        EXPECT_EQ(r.err, "");
    }
}

// Searches the dynamic section readelf prints for either library name. A readelf failure is
// recorded, but the search still runs on what it printed.
bool needsQueuingLibrary(const char *program)
{
    vxtest::RunResult r = vxtest::run({"/usr/bin/readelf", "-d", program});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out.find("[libvxm_r.so]") != std::string::npos ||
           r.out.find("[libvxm.so]") != std::string::npos;
}

TEST(Commands, OnlyThePolicyCommandsLinkTheQueuingLibrary)
{
    EXPECT_TRUE(needsQueuingLibrary(POLSHOW));
    EXPECT_TRUE(needsQueuingLibrary(POLEDIT));
    EXPECT_FALSE(needsQueuingLibrary(SAYTEXT));
    EXPECT_FALSE(needsQueuingLibrary(RELINFO));
    vxtest::RunResult r = vxtest::run({"/usr/bin/readelf", "-d", POLSHOW});
    // Among the two names, POLSHOW must link the one ending in _r.
    EXPECT_NE(r.out.find("[libvxm_r.so]"), std::string::npos);
}

} // namespace
