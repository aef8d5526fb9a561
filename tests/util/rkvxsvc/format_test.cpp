// Formatting of message texts, one insert at a time.
#include "util/rkvxsvc/rk_svc_format.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

namespace {

// The whole formatted text and, apart from it, the text each conversion produced.
struct Formatted {
    std::string body;
    std::vector<std::string> inserts;
};

// Gathers the arguments into a va_list for rk_svc_format_message.
Formatted format(const char *text, ...)
{
    Formatted f;
    va_list args;
    va_start(args, text);
    rk_svc_format_message(text, args, &f.body, &f.inserts);
    va_end(args);
    return f;
}

// Each insert is the conversion's own text with width and precision applied: "%5d" of 42 gives "
// 42", and "%8.8s" cuts to 8 characters. A null "%s" gives "(null)", and "%%" puts a '%' in the
// body but adds no insert. All formats run while cases is built, before any check.
TEST(MessageFormat, ConversionsAndInserts)
{
    struct Case {
        Formatted got;
        const char *body;
        std::vector<std::string> inserts;
    } cases[] = {
        {format("plain text"), "plain text", {}},
        {format("%d%%", 50), "50%", {"50"}},
        {format("100%% sure"), "100% sure", {}},
        {format("CompCode %d : reason %d", 2, 2035), "CompCode 2 : reason 2035", {"2", "2035"}},
        {format("(0x%8.8lx)", 0xabcdul), "(0x0000abcd)", {"0000abcd"}},
        {format("code is: %x", 255u), "code is: ff", {"ff"}},
        {format("type %8.8s.", "MQHRF2  tail"), "type MQHRF2  .", {"MQHRF2  "}},
        {format("%s at %s", "a", nullptr), "a at (null)", {"a", "(null)"}},
        {format("%ld|%lld|%zu", -5L, 7LL, static_cast<size_t>(9)), "-5|7|9", {"-5", "7", "9"}},
        {format("%c%5d|%-3s|", 'x', 42, "ab"), "x   42|ab |", {"x", "   42", "ab "}},
        {format("%.2f", 1.5), "1.50", {"1.50"}},
        // An unknown conversion ends the formatting; the rest stays as it is.
        {format("%d then %q %d", 1, 2), "1 then %q %d", {"1"}},
        {format("ends with %"), "ends with %", {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.got.body, c.body);
        EXPECT_EQ(c.got.inserts, c.inserts) << c.body;
    }
}

// A 5000-character insert comes back whole, both in the body and as the insert.
TEST(MessageFormat, LongInsertIsKeptWhole)
{
    std::string longText(5000, 'z');
    Formatted f = format("[%s]", longText.c_str());
    EXPECT_EQ(f.body, "[" + longText + "]");
    ASSERT_EQ(f.inserts.size(), 1u);
    EXPECT_EQ(f.inserts[0].size(), 5000u);
}

} // namespace
