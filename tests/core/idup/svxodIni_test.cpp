// The configuration-file reader over qm.ini and vxclient.ini texts.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "core/idup/svxodBind.h"

namespace {

// One configuration text, and the value the reader must find for AltVentrel in stanza SSL.
struct IniCase {
    const char *name;
    std::string text;
    const char *want; // value of SSL/AltVentrel, null for none
};

// The test framework prints a failing case by its name rather than by its text, which can be 16 KB
// long.
void PrintTo(const IniCase &c, std::ostream *os) { *os << c.name; }

class IniValue : public ::testing::TestWithParam<IniCase> {};

TEST_P(IniValue, ReadsTheKeyOfTheStanza)
{
    const IniCase &c = GetParam();
    std::string text = c.text;
    // fmemopen gives the reader a FILE over the string's bytes, without the terminator, as a real
    // file would have.
    FILE *file = fmemopen(&text[0], text.size(), "r");
    ASSERT_NE(file, nullptr);
    // The value is allocated by the reader, and the caller frees it.
    char *value = svxodGetValueFromIni(file, "SSL", "AltVentrel");
    fclose(file);
    if (c.want == nullptr)
        EXPECT_EQ(value, nullptr) << value;
    else
        EXPECT_STREQ(value, c.want);
    free(value);
}

// In longLineSplit the key follows these characters on the same line and is still found. In
// longCommentLine the pieces after the first fall inside the comment, yet they yield no key and
// the next line's value is read.
const std::string kLong(16383, 'x');

// The cases show the format the reader accepts. Stanza names and keys match in any case. A header
// is the name directly followed by a colon and may be indented. Values are trimmed and cut at '#'
// or ';' unless the ';' is escaped. A stanza ends at the next header, and the first match wins.
// "key=" gives an empty string, not null.
INSTANTIATE_TEST_SUITE_P(
    Texts, IniValue,
    ::testing::Values(
        IniCase{"plain", "SSL:\nAltVentrel=YES\n", "YES"},
        IniCase{"blanksAndComment", "SSL:\n  AltVentrel =  yes   # keep it\n", "yes"},
        IniCase{"anyCase", "ssl:\naltventrel=Yes\n", "Yes"},
        IniCase{"semicolonComment", "SSL:\nAltVentrel=YES;note\n", "YES"},
        IniCase{"escapedSemicolonKept", "SSL:\nAltVentrel=YES\\;more text\n", "YES\\;more text"},
        IniCase{"beforeAnyStanza", "AltVentrel=YES\nSSL:\n", nullptr},
        IniCase{"blankBeforeColon", "SSL :\nAltVentrel=YES\n", nullptr},
        IniCase{"indentedStanza", "   SSL:  \n\tAltVentrel=YES\n", "YES"},
        IniCase{"commentedStanza", "#SSL:\nAltVentrel=YES\n", nullptr},
        IniCase{"otherStanzaFirst", "Other:\nAltVentrel=YES\nSSL:\nAltVentrel=NO\n", "NO"},
        IniCase{"stanzaEnds", "SSL:\nKeep=1\nOther:\nAltVentrel=YES\n", nullptr},
        IniCase{"firstMatchWins", "SSL:\nAltVentrel=first\nAltVentrel=second\n", "first"},
        IniCase{"keyWithoutEquals", "SSL:\nAltVentrel\n", nullptr},
        IniCase{"emptyValue", "SSL:\nAltVentrel=\n", ""},
        IniCase{"equalsInValue", "SSL:\nAltVentrel=a=b\n", "a=b"},
        IniCase{"crlf", "SSL:\r\nAltVentrel=YES\r\n", "YES"},
        IniCase{"escapedHashInKey", "SSL:\n\\#AltVentrel=YES\n", nullptr},
        IniCase{"noNewlineAtEnd", "SSL:\nAltVentrel=YES", "YES"},
        IniCase{"empty", "", nullptr},
        // A line longer than the line buffer is read as several lines.
        IniCase{"longLineSplit", "SSL:\n" + kLong + "AltVentrel=YES\n", "YES"},
        IniCase{"longCommentLine", "SSL:\n#" + kLong + "\nAltVentrel=on\n", "on"}),
    [](const ::testing::TestParamInfo<IniCase> &i) { return std::string(i.param.name); });

// A null file, stanza or key gives null. The file is still closed afterwards.
TEST(IniValue, NullArgumentsGiveNoValue)
{
    std::string text = "SSL:\nAltVentrel=YES\n";
    FILE *file = fmemopen(&text[0], text.size(), "r");
    EXPECT_EQ(svxodGetValueFromIni(nullptr, "SSL", "AltVentrel"), nullptr);
    EXPECT_EQ(svxodGetValueFromIni(file, nullptr, "AltVentrel"), nullptr);
    EXPECT_EQ(svxodGetValueFromIni(file, "SSL", nullptr), nullptr);
    fclose(file);
}

// Trimming works in place. It removes spaces, tabs, carriage returns, newlines and vertical tabs,
// leaves an empty or all-blank string empty, and accepts null without effect.
TEST(Trim, RemovesWhiteSpaceAtBothEnds)
{
    const struct {
        const char *in, *out;
    } cases[] = {{"  a b \n", "a b"}, {"", ""}, {" \t\r\n ", ""}, {"\tx", "x"}, {"x\v", "x"}, {"a", "a"}};
    for (const auto &c : cases) {
        std::string s = c.in;
        svxodTrim(&s[0]);
        EXPECT_STREQ(s.c_str(), c.out) << '"' << c.in << '"';
    }
    svxodTrim(nullptr);
}

} // namespace
