// The compiled message tables agree with the message source, and lookup in
// the list of tables.
#include "util/rkvxsvc/rk_msg.h"
#include "util/rkvxsvc/rk_svc.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

// One message as read from one line of the message source; component is the three-letter table
// name, and number is the value placed in the id's low part.
struct SourceMessage {
    std::string ident;
    std::string component;
    uint32_t number;
    std::string inserts;
    std::string text; // unescaped, without the identifier
};

// Undoes backslash escapes of a quoted source text: "\n" and "\t" become newline and tab, any
// other escaped character stands for itself (so \" gives a quote), and a lone backslash at the
// very end is kept as is.
std::string unescape(const std::string &literal)
{
    std::string out;
    for (size_t i = 0; i < literal.size(); i++) {
        if (literal[i] != '\\' || i + 1 == literal.size()) {
            out += literal[i];
            continue;
        }
        char c = literal[++i];
        out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
    }
    return out;
}

// Parses every non-comment line of the message source into a SourceMessage, keeping file order;
// the rows of each compiled table are later compared with this order by index.
std::vector<SourceMessage> readSource()
{
    // Maps the letter after KLVD to its table name, so KLVDM1527E belongs to vxm with number 1527.
    static const std::map<char, std::string> letters = {
        {'M', "vxm"}, {'T', "vxt"}, {'O', "vxo"}, {'U', "vxu"}};
    std::ifstream in(QGUARD_MESSAGE_SOURCE);
    // EXPECT rather than ASSERT: a missing file gives an empty list, and the caller's per-table
    // count assertions then fail.
    EXPECT_TRUE(in.good()) << QGUARD_MESSAGE_SOURCE;
    // Four whitespace-separated fields: the identifier, a second field not read here, the insert
    // conversions ("-" for none) and a double-quoted text that may hold escaped quotes.
    std::regex line(R"re(^(\S+)\s+(\S+)\s+(\S+)\s+"((?:[^"\\]|\\.)*)"\s*$)re");
    std::regex klvd(R"(^KLVD([MTOU])(\d{4})[EWI]$)");
    std::regex klv(R"(^klv:(\d+)$)");
    std::vector<SourceMessage> out;
    std::string raw;
    while (std::getline(in, raw)) {
        // Blank lines and lines starting with '#' carry no message.
        if (raw.empty() || raw[0] == '#')
            continue;
        std::smatch m;
        // A malformed line is reported and skipped, so the rest of the file is still checked.
        if (!std::regex_match(raw, m, line)) {
            ADD_FAILURE() << "not a message line: " << raw;
            continue;
        }
        SourceMessage msg;
        msg.ident = m[1];
        msg.inserts = m[3] == "-" ? "" : std::string(m[3]);
        msg.text = unescape(m[4]);
        std::smatch id;
        if (std::regex_match(msg.ident, id, klvd)) {
            // at() cannot miss here, because the regex admits only M, T, O and U.
            msg.component = letters.at(std::string(id[1])[0]);
            msg.number = static_cast<uint32_t>(std::stoul(id[2]));
        } else if (std::regex_match(msg.ident, id, klv)) {
            msg.component = "klv";
            msg.number = static_cast<uint32_t>(std::stoul(id[1]));
        } else {
            ADD_FAILURE() << "bad identifier " << msg.ident;
            continue;
        }
        out.push_back(msg);
    }
    return out;
}

// The conversions of a printf text, '%%' left out.
std::string conversions(const std::string &text)
{
    // Flags, width, precision and length stay in each match, so "%5d" must appear as "%5d" in the
    // inserts field; "%d%% of %s" yields "%d%s".
    std::regex conv(R"(%[-+ #0]*\d*(\.\d+)?(hh|h|ll|l)?[diouxXcsp%])");
    std::string out;
    for (std::sregex_iterator it(text.begin(), text.end(), conv), end; it != end; ++it)
        if (it->str() != "%%")
            out += it->str();
    return out;
}

// One compiled table with its generated row count and a count written here by hand.
struct Table {
    const char *component;
    const rk_msg_entry *rows;
    uint32_t count;
    uint32_t expected;
};

// The hand-written counts pin each table's size, so adding or removing a message means changing
// both the source and this number.
const Table kTables[] = {
    {"vxm", vxm_msg_table, vxm_msg_table_rows, 61},
    {"vxt", vxt_msg_table, vxt_msg_table_rows, 112},
    {"klv", klv_msg_table, klv_msg_table_rows, 1},
    {"vxo", vxo_msg_table, vxo_msg_table_rows, 48},
    {"vxu", vxu_msg_table, vxu_msg_table_rows, 3},
};

TEST(MessageTables, AgreeWithTheMessageSource)
{
    std::vector<SourceMessage> source = readSource();
    for (const Table &t : kTables) {
        SCOPED_TRACE(t.component);
        std::vector<SourceMessage> mine;
        for (const SourceMessage &m : source)
            if (m.component == t.component)
                mine.push_back(m);
        // The generated count and the written one must agree before any row is compared.
        EXPECT_EQ(t.count, t.expected);
        // ASSERT so that mine[i] below is never read past its end.
        ASSERT_EQ(mine.size(), t.count);
        int32_t code = rk_msg__comp_code(t.component);
        for (uint32_t i = 0; i < t.count; i++) {
            const SourceMessage &m = mine[i];
            SCOPED_TRACE(m.ident);
            // The row id must equal the id built from the rk technology, the component's code and
            // the source number, e.g. vxm 1527 gives 0x386e45f7.
            EXPECT_EQ(t.rows[i].id, RK_MSG_ID(RK_SVC_TECH_RK, code, m.number));
            std::string stored = t.rows[i].text;
            // Only klv rows hold the bare text; every other row starts with its identifier and
            // three spaces.
            std::string expected = m.component == "klv" ? m.text : m.ident + "   " + m.text;
            EXPECT_EQ(stored, expected);
            // The inserts field of the source must list exactly the conversions in the stored
            // text.
            EXPECT_EQ(conversions(stored), m.inserts);
        }
    }
}

TEST(MessageTables, QuotedTextsAndTheKlvRow)
{
    // Preset to a non-zero value, so the check below shows that the lookup wrote success.
    uint32_t status = 99;
    EXPECT_STREQ(rk_msg_get_default_msg(KLVDM1527E, &status),
                 "KLVDM1527E   Message signer is not in the list of authorised signers.");
    EXPECT_EQ(status, 0u);
    // Number 0 under the rk technology and the klv component code 0x404d.
    EXPECT_EQ(klv_msg_table[0].id, 0x3404d000u);
    EXPECT_STREQ(klv_msg_table[0].text, "Error code base for the KLV component");
    // The fifth vxt row; its escaped quotes and newline come through into the compiled text.
    EXPECT_STREQ(vxt_msg_table[4].text,
                 "KLVDT3003E   Invalid queue manager name: \"%s\".\n");
}

TEST(MessageTables, LookupSearchesOnlyTablesWhoseRangeHoldsTheId)
{
    // The list size before the test, used below to find the new entry and to restore the list.
    uint32_t before = rk_msg_g_table_size;
    uint32_t status = 0;
    // vxm 999 and 3501 lie within the static vxm entry's range but in no row.
    EXPECT_EQ(rk_msg_get_default_msg(0x386e43e7u, &status), nullptr);
    EXPECT_EQ(status, RK_MSG_S_NOT_FOUND);
    EXPECT_EQ(rk_msg_get_default_msg(0x386e4dadu, &status), nullptr);
    EXPECT_EQ(status, RK_MSG_S_NOT_FOUND);

    // A vxt text is found only once its table is in the list.
    EXPECT_EQ(rk_msg_get_default_msg(KLVDT3003E, &status), nullptr);
    EXPECT_EQ(status, RK_MSG_S_NOT_FOUND);
    // Appends vxt's table to the list, so its reference lands at index before.
    rk_msg_define_msg_table(vxt_msg_table, vxt_msg_table_rows, &status);
    ASSERT_EQ(status, 0u);
    ASSERT_EQ(rk_msg_g_table_size, before + 1);
    // The reference holds the smallest and largest ids among the table's rows, the range that
    // lookup checks an id against.
    const rk_msg_table_ref &ref = rk_msg_g_curr_table[before];
    EXPECT_EQ(ref.lowest, 0x386eb8fcu);  // vxt 2300
    EXPECT_EQ(ref.highest, 0x386ebc26u); // vxt 3110
    EXPECT_NE(rk_msg_get_default_msg(KLVDT3003E, &status), nullptr);
    EXPECT_EQ(status, 0u);

    // Cuts the list back to its old length, so the vxt table is no longer searched.
    rk_msg__truncate_tables(before);
    EXPECT_EQ(rk_msg_g_table_size, before);
    EXPECT_EQ(rk_msg_get_default_msg(KLVDT3003E, &status), nullptr);
}

} // namespace
