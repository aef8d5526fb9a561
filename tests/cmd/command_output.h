/* What the commands leave besides standard output: standard error without
 * the start-up's note on a missing routing file, and the messages they
 * logged to their message log; and the test locale their catalogue tests
 * run in. */
#ifndef COMMAND_OUTPUT_H
#define COMMAND_OUTPUT_H

#include "vxtest_qm.h"

#include <qguard_paths.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace cmdtest {

/* A command's run: its outputs, exit status and message log. */
struct CommandRun : vxtest::RunResult {
    std::string log;
};

/* A command's result with its message log, taken out of the data
 * directory. */
inline CommandRun withLogTaken(const vxtest::RunResult &result)
{
    CommandRun r;
    static_cast<vxtest::RunResult &>(r) = result;
    r.log = vxtest::messageLogText(r.pid);
    for (const std::string &path : vxtest::messageLogs(r.pid))
        unlink(path.c_str());
    return r;
}

/* Runs the command and takes its message log out of the data directory. */
inline CommandRun run(const std::vector<std::string> &argv)
{
    return withLogTaken(vxtest::run(argv));
}

/* Standard error of the run without the line the start-up writes when the
 * data directory holds no routing file. */
inline std::string notes(const CommandRun &r)
{
    const std::string note =
        std::string("Routing file ") + QG_VXZSP_VAR_PATH + "/config/routing does not exist\n";
    std::string err = r.err;
    if (err.compare(0, note.size(), note) == 0)
        err.erase(0, note.size());
    return err;
}

/* The ids of the messages the run logged at ERROR on a sub-component of
 * vxt, in order. */
inline std::vector<std::string> loggedIds(const CommandRun &r, const std::string &subcomp)
{
    const std::regex record(" (0x[0-9A-F]{8}) PID#[0-9]+ ERROR vxt " + subcomp + " ");
    std::vector<std::string> ids;
    for (std::sregex_iterator i(r.log.begin(), r.log.end(), record), end; i != end; ++i)
        ids.push_back((*i)[1]);
    return ids;
}

/* The test locale de_DE: its catalogues (under TRANSLATED_CATALOGS) copied into
 * a directory of their own, searched before the installation's, with the
 * XX of KLVDT3004E turned into %n as a damaged or hostile catalogue could
 * hold it. */
class TestLocale {
public:
    TestLocale()
    {
        namespace fs = std::filesystem;
        std::string pattern = fs::temp_directory_path().string() + "/cmdcat.XXXXXX";
        if (mkdtemp(&pattern[0]) == nullptr)
            throw std::runtime_error("mkdtemp");
        dir_ = pattern;
        fs::copy(TRANSLATED_CATALOGS "/de_DE", dir_ + "/de_DE");
        const std::string cat = dir_ + "/de_DE/rkvxt.cat";
        std::ifstream in(cat, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        const size_t at = bytes.find("ungueltig.XX");
        if (at == std::string::npos)
            throw std::runtime_error("no XX in " + cat);
        bytes.replace(at + 10, 2, "%n");
        std::ofstream(cat, std::ios::binary | std::ios::trunc) << bytes;
    }
    ~TestLocale() { std::filesystem::remove_all(dir_); }
    TestLocale(const TestLocale &) = delete;
    TestLocale &operator=(const TestLocale &) = delete;

    /* The environment of a command run in the locale (for env(1)); where
     * the C library has no de_DE, it stays in the C locale. */
    std::vector<std::string> env() const
    {
        return {"-u", "LC_ALL", "-u", "LC_MESSAGES", "LANG=de_DE",
                "NLSPATH=" + dir_ + "/%L/%N:" + QG_VXZSP_OPT_PATH + "/nls/msg/%L/%N"};
    }

private:
    std::string dir_;
};

} // namespace cmdtest

#endif
