/* What the commands leave besides standard output: standard error without
 * the start-up's note on a missing routing file, and the messages they
 * logged to their message log. */
#ifndef COMMAND_OUTPUT_H
#define COMMAND_OUTPUT_H

#include "vxtest_qm.h"

#include <qguard_paths.h>

#include <regex>
#include <string>
#include <vector>

namespace cmdtest {

/* Standard error of the run without the line the start-up writes when the
 * data directory holds no routing file. */
inline std::string notes(const vxtest::RunResult &r)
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
inline std::vector<std::string> loggedIds(const vxtest::RunResult &r, const std::string &subcomp)
{
    const std::string log = vxtest::withLog(r);
    const std::regex record(" (0x[0-9A-F]{8}) PID#[0-9]+ ERROR vxt " + subcomp + " ");
    std::vector<std::string> ids;
    for (std::sregex_iterator i(log.begin(), log.end(), record), end; i != end; ++i)
        ids.push_back((*i)[1]);
    return ids;
}

} // namespace cmdtest

#endif
