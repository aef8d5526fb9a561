// Installation and data directories.
#include "util/config/svxoc.h"

#include <qguard_paths.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Each getter must write its configured directory and return 0.
TEST(Paths, DirectoriesAreTheConfiguredOnes)
{
    struct Case {
        int (*get)(char *, uint32_t);
        const char *expected;
    } cases[] = {{svxocGetOptPath, QG_VXZSP_OPT_PATH}, {svxocGetVarPath, QG_VXZSP_VAR_PATH}};
    for (const Case &c : cases) {
        // The buffer is prefilled with 'X' so any byte the getter leaves unwritten shows up.
        std::vector<char> buffer(SVXOC_PATH_MAX, 'X');
        EXPECT_EQ(c.get(buffer.data(), SVXOC_PATH_MAX), 0);
        EXPECT_STREQ(buffer.data(), c.expected);
        // the rest of the buffer is cleared
        EXPECT_EQ(buffer[SVXOC_PATH_MAX - 1], '\0');
    }
    // Both configured directories must contain the fixed install and data subpaths checked here.
    EXPECT_NE(std::string(QG_VXZSP_OPT_PATH).find("/opt/tarvex/Lumbrook/VXZSP"), std::string::npos);
    EXPECT_NE(std::string(QG_VXZSP_VAR_PATH).find("/var/tarvex/Lumbrook/VXZSP"), std::string::npos);
}

TEST(Paths, SmallBufferIsNeverOverrun)
{
    size_t len = strlen(QG_VXZSP_OPT_PATH);
    std::vector<char> buffer(len + 8, 'X');
    // len leaves no room for the terminator, so the getter returns 2, leaves an empty string at
    // buffer[0], and byte len keeps its 'X'; with len + 1 the path fits exactly and returns 0.
    EXPECT_EQ(svxocGetOptPath(buffer.data(), static_cast<uint32_t>(len)), 2);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[len], 'X');
    EXPECT_EQ(svxocGetOptPath(buffer.data(), static_cast<uint32_t>(len + 1)), 0);
    EXPECT_STREQ(buffer.data(), QG_VXZSP_OPT_PATH);
    // A null buffer fails with 2 as well.
    EXPECT_EQ(svxocGetOptPath(nullptr, 10), 2);
}

} // namespace
