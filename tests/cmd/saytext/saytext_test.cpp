// saytext: the table of names, the insert check, and the program as a
// process.
#include "cmd/saytext/svxtsInsertCheck.h"
#include "cmd/saytext/svxtsMsgArray.h"
#include "cmd/saytext/svxtsSay.h"
#include "util/rkvxsvc/rk_msg.h"
#include "util/rkvxsvc/rk_msg_print.h"

#include "command_output.h"
#include "vxtest_qm.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

// Running through /usr/bin/env lets NAME=value entries set the program's environment before its
// path and arguments.
cmdtest::CommandRun saytext(const std::vector<std::string> &args,
                          const std::vector<std::string> &env = {})
{
    std::vector<std::string> argv = {"/usr/bin/env"};
    argv.insert(argv.end(), env.begin(), env.end());
    argv.push_back(SAYTEXT);
    argv.insert(argv.end(), args.begin(), args.end());
    return cmdtest::run(argv);
}

// The message source's names and identifiers of the four named components,
// in source order.
std::vector<std::pair<std::string, std::string>> sourceNames()
{
    std::ifstream in(QGUARD_MESSAGE_SOURCE);
    std::vector<std::pair<std::string, std::string>> rows;
    std::map<char, std::vector<std::pair<std::string, std::string>>> byComponent;
    // Matches the fixed prefix, one component letter, four digits and a severity letter, then
    // captures the name. Each row keeps the name and the line's first ten characters.
    static const std::regex line("^KLVD([MTOU])\\d{4}[EWI]\\s+(\\S+)\\s.*");
    std::string text;
    std::smatch m;
    while (std::getline(in, text))
        if (std::regex_match(text, m, line))
            byComponent[m[1].str()[0]].push_back({m[2], text.substr(0, 10)});
    // Rows are regrouped into the component order M, T, O, U, whatever order they have in the
    // source file.
    for (char c : {'M', 'T', 'O', 'U'})
        rows.insert(rows.end(), byComponent[c].begin(), byComponent[c].end());
    return rows;
}

std::string idName(uint32_t id)
{
    char comp[4], buffer[16];
    rk_msg__inq_comp(id, comp);
    // Uppercases the third character of the component string and appends the four-digit number; a
    // component ending in 't' with number 3003 gives "T3003".
    snprintf(buffer, sizeof buffer, "%c%04u", comp[2] - 'a' + 'A', RK_MSG_NUMBER(id));
    return buffer;
}

TEST(MsgArray, FollowsTheMessageTablesRowForRow)
{
    // 224 named rows plus a terminator with a null name and id 0. Row i must match source row i in
    // name, component letter and number, and the per-prefix counts 61 + 112 + 48 + 3 add up to
    // 224.
    ASSERT_EQ(msgArrayLength, 225u);
    EXPECT_EQ(msgArray[224].name, nullptr);
    EXPECT_EQ(msgArray[224].id, 0u);
    const auto source = sourceNames();
    ASSERT_EQ(source.size(), 224u);
    std::map<std::string, int> perComponent;
    for (uint32_t i = 0; i < 224; i++) {
        ASSERT_NE(msgArray[i].name, nullptr) << i;
        EXPECT_EQ(msgArray[i].name, source[i].first) << i;
        // KLVDT3003E: component letter and number of the row's id.
        EXPECT_EQ("KLVD" + idName(msgArray[i].id), source[i].second.substr(0, 9)) << i;
        perComponent[std::string(msgArray[i].name).substr(0, 3)]++;
    }
    EXPECT_EQ(perComponent, (std::map<std::string, int>{{"vxm", 61}, {"vxt", 112},
                                                        {"vxo", 48}, {"vxu", 3}}));
}

struct InsertCase {
    const char *text;
    int minimum; // fewest inserts that pass, -1 when none does
    int maximum; // most inserts that pass
};

// Only plain %s or numbered %n$s pass, and the two kinds may not mix. %0$s, widths, flags, other
// conversions and %12$s fail. Texts with conversions accept at most 4 inserts, texts without them
// 6.
TEST(InsertCheck, PassesOnlyTextsTheInsertsCanFill)
{
    const InsertCase cases[] = {
        {"no conversion", 0, 6},
        {"%s", 1, 4},
        {"%s and %s", 2, 4},
        {"%1$s", 1, 4},
        {"%2$s", 2, 4},
        {"%2$s %1$s", 2, 4},
        {"%0$s", -1, -1},
        {"%s %1$s", -1, -1},
        {"%1$s %s", -1, -1},
        {"%d", -1, -1},
        {"%5s", -1, -1},
        {"%-s", -1, -1},
        {"%12$s", -1, -1},
        // Each percent sign of a doubled pair is examined and counted.
        {"%%s", 2, 4},
        {"100%%", 1, 6},
        {"%% done", -1, -1},
        {"trailing %", 0, 6},
    };
    for (const InsertCase &c : cases)
        for (int inserts = 0; inserts <= 6; inserts++) {
            // minimum -1 makes every count from 0 to 6 fail.
            bool passes = c.minimum >= 0 && inserts >= c.minimum && inserts <= c.maximum;
            EXPECT_EQ(svxtsCheckInserts(c.text, inserts), passes ? 1 : 0)
                << "'" << c.text << "' with " << inserts;
        }
}

// Written with status 2 when the arguments do not fit the text; it has no trailing newline.
const char *const kMismatch = "KLVDT3020E   Parameters do not match format string.";

// No arguments gives the usage and status 1. An unknown name, or a known one in other case, prints
// nothing with status 0. Inserts are printed as data, so conversions inside them appear literally.
// Too few inserts, or more than the check allows (4 with conversions, 6 without), give status 2.
TEST(Saytext, PrintsTheMessageWithItsInserts)
{
    struct {
        std::vector<std::string> args;
        int status;
        std::string out;
    } cases[] = {
        {{}, 1, "KLVDT3019E   Usage:\n    saytext {msgid}\n"},
        {{"no_such_name"}, 0, ""},
        {{"no_such_name", "a", "b"}, 0, ""},
        {{"vxt_s_policymgm_invalid_qmgr_name", "QM1"}, 0,
         "KLVDT3003E   Invalid queue manager name: \"QM1\".\n\n"},
        {{"vxt_s_policymgm_invalid_qmgr_name", "%s%n%d"}, 0,
         "KLVDT3003E   Invalid queue manager name: \"%s%n%d\".\n\n"},
        {{"vxt_s_policymgm_invalid_qmgr_name"}, 2, kMismatch},
        {{"vxt_s_policymgm_unknown_error", "1", "2"}, 2, kMismatch},
        {{"vxm_m_init_version", "a", "b"}, 0,
         "KLVDM1101I   Tarvex Lumbrook VX Zesparil build a : b.\n"},
        {{"vxm_m_init_version", "a", "b", "c", "d"}, 0,
         "KLVDM1101I   Tarvex Lumbrook VX Zesparil build a : b.\n"},
        {{"vxm_m_init_version", "a", "b", "c", "d", "e"}, 2, kMismatch},
        {{"vxm_m_init_start"}, 0, "KLVDM1100I   Initializing the Tarvex Lumbrook VX Zesparil "
                                  "interceptor.\n"},
        {{"vxm_m_init_start", "a", "b"}, 0, "KLVDM1100I   Initializing the Tarvex Lumbrook VX "
                                            "Zesparil interceptor.\n"},
        {{"vxm_m_init_start", "1", "2", "3", "4", "5", "6"}, 0,
         "KLVDM1100I   Initializing the Tarvex Lumbrook VX Zesparil interceptor.\n"},
        {{"VXM_M_INIT_START"}, 0, ""},
    };
    for (const auto &c : cases) {
        cmdtest::CommandRun r = saytext(c.args);
        std::string what = ::testing::PrintToString(c.args);
        EXPECT_EQ(r.status, c.status) << what;
        EXPECT_EQ(r.out, c.out) << what;
    }
}

TEST(Saytext, LogsOnlyTheUsage)
{
    cmdtest::CommandRun r = saytext({});
    // The usage is logged under exactly one identifier with its text; printing a message, or
    // failing to print one, logs nothing.
    EXPECT_EQ(cmdtest::loggedIds(r, "saytext"), std::vector<std::string>{"0x386EBBCB"});
    EXPECT_NE(r.log.find(" KLVDT3019E   Usage:\n    saytext {msgid}\n"), std::string::npos);
    EXPECT_EQ(cmdtest::notes(r), "");
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"vxt_s_policymgm_invalid_qmgr_name"},
          std::vector<std::string>{"vxt_s_policymgm_invalid_qmgr_name", "QM1"}}) {
        r = saytext(args);
        EXPECT_EQ(r.log, "");
        EXPECT_EQ(cmdtest::notes(r), "");
    }
}

TEST(Saytext, TracesAPrintedMessageWithItsInsertsAtLevelFour)
{
    cmdtest::CommandRun r =
        saytext({"vxt_s_policymgm_invalid_qmgr_name", "QM1"}, {"SVC_VXT_DBG=vxt:*.4:STDERR:"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("DEBUG4 vxt hooksetup"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("saytext: KLVDT3003E   Invalid queue manager name: \"QM1\".\n"),
              std::string::npos)
        << r.err;
    r = saytext({"vxt_s_policymgm_invalid_qmgr_name", "QM1"}, {"SVC_VXT_DBG=vxt:*.3:STDERR:"});
    EXPECT_EQ(cmdtest::notes(r), "");
    r = saytext({"vxm_m_init_start"}, {"SVC_VXT_DBG=vxt:*.9:STDERR:"});
    EXPECT_EQ(r.err.find("saytext: "), std::string::npos) << r.err;
}

// In the test locale a name prints its catalogue text, numbered inserts in
// the translation's order; a catalogue text whose conversions are not the
// program's own (%d for %s, an added %n) gives way to the program's text.
TEST(Saytext, PrintsTheCatalogueTextOfTheLocale)
{
    const cmdtest::TestLocale german;
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out;
    } cases[] = {
        {{}, 1, "KLVDT3019E   Aufruf:\n    saytext {Nachrichtenname}\n"},
        {{"vxm_m_init_version", "a", "b"}, 0,
         "KLVDM1101I   Tarvex Lumbrook VX Zesparil, Stand b, Ausgabe a.\n"},
        {{"vxm_m_init_version", "a"}, 2, kMismatch},
        {{"vxt_s_policymgm_invalid_qmgr_name", "QM1"}, 0,
         "KLVDT3003E   Invalid queue manager name: \"QM1\".\n\n"},
        {{"vxt_s_policymgm_invalid_policy_name", "%x%n"}, 0,
         "KLVDT3004E   Invalid policy name: \"%x%n\".\n\n"},
        {{"vxm_m_init_start"}, 0,
         "KLVDM1100I   Initializing the Tarvex Lumbrook VX Zesparil interceptor.\n"},
    };
    for (const auto &c : cases) {
        // Each run gets the locale's environment settings and must leave no notes; the usage
        // reaches the log in translation too.
        cmdtest::CommandRun r = saytext(c.args, german.env());
        std::string what = ::testing::PrintToString(c.args);
        EXPECT_EQ(r.status, c.status) << what;
        EXPECT_EQ(r.out, c.out) << what;
        EXPECT_EQ(cmdtest::notes(r), "") << what;
    }
    cmdtest::CommandRun usage = saytext({}, german.env());
    EXPECT_NE(usage.log.find(" KLVDT3019E   Aufruf:\n"), std::string::npos) << usage.log;
}

// Every name prints its compiled text, which carries its identifier; the
// program's work, called here in one process for all of them.
TEST(Saytext, EveryNamePrintsItsText)
{
    // svxtsSay takes char pointers, so the inserts are writable arrays.
    char a[] = "a", b[] = "b", c[] = "c", d[] = "d";
    char *inserts[] = {a, b, c, d};
    for (uint32_t i = 0; msgArray[i].name != nullptr; i++) {
        // The text is malloc'd and is freed only after its prefix and blanks are checked.
        char *text = rk_print__get_text(msgArray[i].id);
        ASSERT_NE(text, nullptr);
        std::string want = kMismatch;
        // The expected output follows the same rule as the program: with four inserts it is the
        // formatted text plus a newline and status 0, otherwise the mismatch text and status 2.
        const bool fits = svxtsCheckInserts(text, 4);
        if (fits) {
            char formatted[4096];
            snprintf(formatted, sizeof formatted, text, "a", "b", "c", "d");
            want = std::string(formatted) + "\n";
        }
        const std::string t = text;
        EXPECT_EQ(t.rfind("KLVD" + idName(msgArray[i].id), 0), 0u) << msgArray[i].name;
        // The ten-character identifier is followed by exactly three blanks.
        EXPECT_EQ(t.substr(10, 3), "   ") << msgArray[i].name;
        free(text);
        ::testing::internal::CaptureStdout();
        const int status = svxtsSay(msgArray[i].name, 4, inserts);
        // Flushing before reading the capture keeps buffered output from being lost.
        fflush(stdout);
        EXPECT_EQ(status, fits ? 0 : 2) << msgArray[i].name;
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), want) << msgArray[i].name;
    }
}

} // namespace
