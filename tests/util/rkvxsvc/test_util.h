// Helpers of the serviceability tests.
#ifndef RKVXSVC_TEST_UTIL_H
#define RKVXSVC_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

// A fresh directory under /tmp for one test, named after its prefix.
inline std::string tempDir(const std::string &prefix)
{
    std::string tmpl = "/tmp/" + prefix + "_XXXXXX";
    const char *dir = mkdtemp(&tmpl[0]);
    EXPECT_NE(dir, nullptr);
    return dir != nullptr ? dir : "/tmp";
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
