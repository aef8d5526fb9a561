// Home directory and user name from the password database, with a stand-in
// database call for the buffer-size cases.
#include "util/sys/svxuPasswd.h"
#include "util/sys/svxusys.h"
#include "util/rkvxsvc/rk_svc.h"
#include "util/rkvxsvc/svc_capture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <string>
#include <unistd.h>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Reference values come straight from getpwuid for the current user, or an empty string when there
// is no entry.
std::string realHome()
{
    struct passwd *pw = getpwuid(getuid());
    return pw != nullptr ? pw->pw_dir : "";
}

std::string realUser()
{
    struct passwd *pw = getpwuid(getuid());
    return pw != nullptr ? pw->pw_name : "";
}

TEST(Passwd, HomeDirAndUserName)
{
    char buffer[512];
    uint32_t length = sizeof buffer;
    ASSERT_EQ(svxuGetHomeDir(buffer, &length), 0);
    EXPECT_EQ(buffer, realHome());
    EXPECT_EQ(length, sizeof buffer) << "length is left alone on success";
    length = sizeof buffer;
    ASSERT_EQ(svxuGetUserName(buffer, &length), 0);
    EXPECT_EQ(buffer, realUser());
}

TEST(Passwd, TruncationAtTheBufferLength)
{
    // Worked for a home of seven characters: length 7 gives 1 with the length left at 7; length 8
    // gives 0; length 1 gives 1, one character copied, and the length set to 7, the full size of
    // the name.
    std::string home = realHome();
    ASSERT_FALSE(home.empty());
    char buffer[512];
    struct Case {
        uint32_t length;
        int result;
        uint32_t lengthAfter;
    } cases[] = {
        {static_cast<uint32_t>(home.size()), 1, static_cast<uint32_t>(home.size())},
        {static_cast<uint32_t>(home.size() + 1), 0, static_cast<uint32_t>(home.size() + 1)},
        {1, 1, static_cast<uint32_t>(home.size())},
    };
    for (const Case &c : cases) {
        memset(buffer, 'X', sizeof buffer);
        uint32_t length = c.length;
        EXPECT_EQ(svxuGetHomeDir(buffer, &length), c.result) << c.length;
        EXPECT_EQ(length, c.lengthAfter) << c.length;
        EXPECT_EQ(std::string(buffer, std::min<size_t>(c.length, home.size())),
                  home.substr(0, c.length));
        // The byte at the caller's length stays as it was, so a truncated copy carries no
        // terminator and a full copy ends inside the buffer.
        EXPECT_EQ(buffer[c.length], 'X') << "wrote past the caller's length";
    }
}

// A suggested size is used only when it is positive and came with no error; every other case falls
// back to 1024.
TEST(Passwd, BufferSizeFallsBackForAnyUnusableSuggestion)
{
    struct Case {
        long suggested;
        int err;
        size_t size;
    } cases[] = {{4096, 0, 4096}, {0, 0, 1024}, {-1, 0, 1024}, {-1, EINVAL, 1024}, {4096, EINVAL, 1024}};
    for (const Case &c : cases)
        EXPECT_EQ(svxuPwdBufSize(c.suggested, c.err), c.size) << c.suggested << " " << c.err;
}

// Stand-ins for getpwuid_r: an entry that needs a large buffer, and a
// database that reports ERANGE whatever the size.
size_t largestTried = 0;
// Shared by the lookup functions below and reset at the start of each test that reads them.
int callsMade = 0;

// Returns ERANGE until it is given 5000 bytes or more, then puts one text in the caller's buffer
// and points both name and home directory at it.
int needsBigBuffer(uid_t, struct passwd *pwd, char *buf, size_t size, struct passwd **result)
{
    callsMade++;
    largestTried = std::max(largestTried, size);
    *result = nullptr;
    if (size < 5000)
        return ERANGE;
    memset(pwd, 0, sizeof *pwd);
    strcpy(buf, "bigname");
    pwd->pw_name = buf;
    pwd->pw_dir = buf;
    *result = pwd;
    return 0;
}

// Never succeeds, so the lookup has to stop growing the buffer by itself.
int alwaysRange(uid_t, struct passwd *, char *, size_t size, struct passwd **result)
{
    callsMade++;
    largestTried = std::max(largestTried, size);
    *result = nullptr;
    return ERANGE;
}

// A zero return with a null result is how getpwuid_r reports that no entry exists.
int noEntry(uid_t, struct passwd *, char *, size_t, struct passwd **result)
{
    *result = nullptr;
    return 0;
}

TEST(Passwd, ErangeIsRetriedWithADoubledBuffer)
{
    char buffer[64];
    uint32_t length = sizeof buffer;
    largestTried = 0;
    callsMade = 0;
    ASSERT_EQ(svxuLookUpPasswd(needsBigBuffer, SVXU_PW_USER_NAME, buffer, &length), 0);
    EXPECT_STREQ(buffer, "bigname");
    EXPECT_GE(largestTried, 5000u);
    // More than one call shows the first buffer was too small and larger ones were tried until
    // 5000 was reached.
    EXPECT_GT(callsMade, 1);
}

TEST(Passwd, RetriesStopAtTheCapAndFail)
{
    rk_svc_init(0, nullptr);
    qguard::svc::MessageCapture capture;
    char buffer[64];
    uint32_t length = sizeof buffer;
    largestTried = 0;
    callsMade = 0;
    // Standard error is captured only to keep the message text out of the test output.
    CaptureStderr();
    EXPECT_EQ(svxuLookUpPasswd(alwaysRange, SVXU_PW_HOME_DIR, buffer, &length), 2);
    GetCapturedStderr();
    // The largest size tried equals SVXU_PWD_BUF_MAX exactly, so growth is capped at that size
    // rather than stopping short of it, and fewer than 64 calls shows the retries end.
    EXPECT_EQ(largestTried, static_cast<size_t>(SVXU_PWD_BUF_MAX));
    EXPECT_LT(callsMade, 64);
    EXPECT_EQ(capture.ids(), std::vector<uint32_t>{KLVDU2000E});
}

TEST(Passwd, NoEntryIssuesKlvdu2000e)
{
    rk_svc_init(0, nullptr);
    qguard::svc::MessageCapture capture;
    char buffer[64];
    uint32_t length = sizeof buffer;
    CaptureStderr();
    EXPECT_EQ(svxuLookUpPasswd(noEntry, SVXU_PW_HOME_DIR, buffer, &length), 2);
    std::string err = GetCapturedStderr();
    ASSERT_EQ(capture.messages().size(), 1u);
    EXPECT_EQ(capture.messages()[0].id, KLVDU2000E);
    EXPECT_EQ(capture.messages()[0].component, "vxu");
    // The message is issued under the vxu component with subcomponent RK_VXU_VXSYS.
    EXPECT_EQ(capture.messages()[0].subcomp, static_cast<uint32_t>(RK_VXU_VXSYS));
    EXPECT_NE(err.find("KLVDU2000E   Tarvex Lumbrook VX Zesparil interceptor could not get "
                       "current process information."),
              std::string::npos);
}

TEST(Passwd, LookUpSidClearsTheBuffer)
{
    char buffer[16];
    memset(buffer, 'X', sizeof buffer);
    // The whole buffer is cleared to zeros and 0 returned.
    EXPECT_EQ(svxuLookUpSID(buffer, sizeof buffer), 0);
    for (char c : buffer)
        EXPECT_EQ(c, 0);
}

} // namespace
