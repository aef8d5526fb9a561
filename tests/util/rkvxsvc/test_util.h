// Helpers of the serviceability tests.
#ifndef RKVXSVC_TEST_UTIL_H
#define RKVXSVC_TEST_UTIL_H

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// The scratch directories the tests of this process made: removed with all
// they hold after the last test, whether it passed or failed, by the
// process that made them (never by a forked child).
class ScratchDirs : public ::testing::Environment {
public:
    void keep(const std::string &dir) { dirs_.push_back(dir); }
    void TearDown() override
    {
        for (const std::string &dir : dirs_) {
            std::error_code ignored;
            if (getpid() == maker_)
                std::filesystem::remove_all(dir, ignored);
        }
        dirs_.clear();
    }

private:
    const pid_t maker_ = getpid();
    std::vector<std::string> dirs_;
};

inline ScratchDirs *const scratchDirs =
    static_cast<ScratchDirs *>(::testing::AddGlobalTestEnvironment(new ScratchDirs));

// A fresh directory for one test under $TMPDIR (else /tmp), named after its
// prefix; removed after the tests.
inline std::string tempDir(const std::string &prefix)
{
    const char *tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + prefix + "_XXXXXX";
    const char *dir = mkdtemp(&tmpl[0]);
    EXPECT_NE(dir, nullptr);
    if (dir == nullptr)
        return "/tmp";
    scratchDirs->keep(dir);
    return dir;
}

// How often a text occurs in another.
inline size_t occurrences(const std::string &haystack, const std::string &needle)
{
    size_t n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
        n++;
    return n;
}

// The lines of a file, without their newlines.
inline std::vector<std::string> lines(const std::string &path)
{
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

#endif
