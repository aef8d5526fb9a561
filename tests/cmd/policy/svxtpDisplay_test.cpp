// Display and export texts of one policy.
#include "cmd/policy/svxtpDisplay.h"

#include "export_words.h"
#include "policy_records.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using policytest::Policy;

// Copies a malloc'd result of the code under test and frees it, so call sites need no cleanup; a
// null result becomes "(null)", which no expected text equals.
std::string taken(char *text)
{
    std::string out = text != nullptr ? text : "(null)";
    free(text);
    return out;
}

// Builds the null-terminated array a policy holds, or passes a null pointer when there are no DNs;
// after rendering, the array is stored in a Policy's signer field.
std::string listText(const std::vector<std::string> &dns)
{
    char **array = dns.empty() ? nullptr : policytest::dnArray(dns);
    std::string text = taken(svxtpDnListText(array));
    Policy owner;
    owner.signerDNs = array;
    return text;
}

std::string exportLine(const SvxopPolicy &p, const char *name = "Q1")
{
    return taken(svxtpExportLine("QM1", name, &p));
}

// Codes outside 0 to 2, on either side, give an empty string rather than a null pointer, and
// EXPECT_STREQ tells those apart.
TEST(QopName, NamesTheThreeQualities)
{
    EXPECT_STREQ(svxtpQopAsString(0), "NONE");
    EXPECT_STREQ(svxtpQopAsString(1), "INTEGRITY");
    EXPECT_STREQ(svxtpQopAsString(2), "PRIVACY");
    EXPECT_STREQ(svxtpQopAsString(3), "");
    EXPECT_STREQ(svxtpQopAsString(-1), "");
}

// A null array and one holding only its terminator both render as "-". Otherwise each DN follows a
// newline and two blanks, quotes and backslashes get a backslash, and dollar signs and backquotes
// stay as they are.
TEST(DnListText, EscapesQuotesAndBackslashesOfEachDn)
{
    EXPECT_EQ(listText({}), "-");
    char *emptyArray[] = {nullptr};
    EXPECT_EQ(taken(svxtpDnListText(emptyArray)), "-");
    EXPECT_EQ(listText({"CN=a,O=b"}), "\n  CN=a,O=b");
    EXPECT_EQ(listText({"CN=a\"b", "CN=c\\,O=d", "CN=$x`"}),
              "\n  CN=a\\\"b\n  CN=c\\\\,O=d\n  CN=$x`");
}

// The cut applies to each DN after escaping. The 3000-byte DN keeps its first 2048 bytes, the
// short DN between them stays whole, and the 1500 quotes escape to 3000 bytes before being cut.
TEST(DnListText, CutsEachEscapedDnAt2048Bytes)
{
    const std::string longDn = "CN=" + std::string(3000, 'x');
    const std::string quotes = "CN=" + std::string(1500, '"');
    std::string text = listText({longDn, "CN=short", quotes});
    std::string quotesShown = "CN=";
    // Whole escaped pairs fit up to 3 + 2 × 1022 = 2047 bytes, so one lone backslash fills the
    // last byte.
    while (quotesShown.size() + 2 <= 2048)
        quotesShown += "\\\"";
    quotesShown += "\\"; // 2048 bytes: the cut falls inside an escape
    EXPECT_EQ(text, "\n  " + longDn.substr(0, 2048) + "\n  CN=short\n  " + quotesShown);
}

TEST(ExportName, IsTheStoredNameUpToItsFirstBlankOrTab)
{
    struct {
        const char *stored;
        const char *exported;
    } cases[] = {
        {"Q1", "Q1"}, {"Q1                        ", "Q1"}, {"Q1\tX", "Q1"}, {" Q1", ""}, {"", ""},
    };
    for (const auto &c : cases) {
        Policy p("", 0, 0);
        strncpy(p.policyName, c.stored, SVXOP_NAME_LENGTH);
        char name[SVXOP_NAME_LENGTH + 1];
        svxtpExportName(&p, name);
        EXPECT_STREQ(name, c.exported) << c.stored;
    }
    Policy full("", 0, 0);
    // Every byte of the field is set and none ends it, yet the exported name stops at 48
    // characters; the output buffer therefore needs one byte more.
    memset(full.policyName, 'A', sizeof full.policyName); // no terminator
    char name[SVXOP_NAME_LENGTH + 1];
    svxtpExportName(&full, name);
    EXPECT_EQ(std::string(name), std::string(48, 'A'));
}

// Signature codes in these rows: 0 NONE, 1 MD5, 2 SHA1, 4 SHA256, 6 SHA512, 3 not defined.
// Encryption codes: 0 NONE, 5 AES256, 9 not defined. Signer DNs are written at quality 1 or 2,
// recipient DNs only at quality 2.
TEST(ExportLine, WritesTheDnsTheQualityCallsFor)
{
    struct Case {
        VXLONG sign, enc, qop;
        std::vector<std::string> signers, recipients;
        VXLONG tolerate;
        const char *line;
    } cases[] = {
        {0, 0, 0, {}, {}, 0, "poledit -m QM1 -p Q1 -s NONE -e NONE -t 0"},
        {2, 0, 1, {}, {}, 1, "poledit -m QM1 -p Q1 -s SHA1 -e NONE -t 1"},
        {4, 0, 1, {"CN=a", "CN=b"}, {}, 0,
         "poledit -m QM1 -p Q1 -s SHA256 -a \"CN=a\" -a \"CN=b\" -e NONE -t 0"},
        {6, 5, 2, {"CN=a"}, {"CN=r1", "CN=r2"}, 0,
         "poledit -m QM1 -p Q1 -s SHA512 -a \"CN=a\" -e AES256 -r \"CN=r1\" -r \"CN=r2\" -t 0"},
        // DNs the quality does not use stay out; toleration other than 1 is 0.
        {1, 0, 1, {"CN=a"}, {"CN=r"}, 2, "poledit -m QM1 -p Q1 -s MD5 -a \"CN=a\" -e NONE -t 0"},
        {0, 0, 0, {"CN=a"}, {"CN=r"}, 1, "poledit -m QM1 -p Q1 -s NONE -e NONE -t 1"},
        {3, 9, 2, {}, {"CN=r"}, 0,
         "poledit -m QM1 -p Q1 -s NOT DEFINED -e NOT DEFINED -r \"CN=r\" -t 0"},
    };
    for (const Case &c : cases) {
        Policy p("Q1", c.sign, c.enc, c.signers, c.recipients, c.tolerate);
        p.qop = c.qop;
        EXPECT_EQ(exportLine(p), c.line);
    }
}

// Between double quotes sh still treats the double quote, backslash, dollar sign and backquote as
// special, so each one gets a backslash.
TEST(ExportLine, EscapesWhatShWouldExpandInsideDoubleQuotes)
{
    Policy p("Q1", 4, 0, {"CN=a\"b\\c$d`e"});
    EXPECT_EQ(exportLine(p),
              "poledit -m QM1 -p Q1 -s SHA256 -a \"CN=a\\\"b\\\\c\\$d\\`e\" -e NONE -t 0");
}

// sh reads every exported DN back unchanged and never runs anything.
TEST(ExportLine, ReadsBackThroughShellWordsUnchanged)
{
    const std::vector<std::string> dns = {
        "CN=plain,O=x",
        "CN=\"quoted\",O=x",
        "CN=back\\slash",
        "CN=$HOME,O=$1",
        "CN=$(touch SENTINEL),O=y",
        "CN=`touch SENTINEL`",
        "CN=it's,O=bang!",
        "CN=line\nbreak",
        "CN=\xc3\xa9l\xc3\xa8ve,O=\xe2\x82\xac",
        "CN=trailing\\",
        "CN=${x:-y}",
    };
    // The same list serves as signers and recipients, so each DN must come back twice: once after
    // -a and once after -r.
    Policy p("Q1", 5, 3, dns, dns, 1);
    std::vector<std::string> expected = {"poledit", "-m", "QM1", "-p", "Q1", "-s", "SHA384"};
    for (const std::string &dn : dns) {
        expected.push_back("-a");
        expected.push_back(dn);
    }
    expected.push_back("-e");
    expected.push_back("3DES");
    for (const std::string &dn : dns) {
        expected.push_back("-r");
        expected.push_back(dn);
    }
    expected.push_back("-t");
    expected.push_back("1");
    EXPECT_EQ(cmdtest::shellWords(exportLine(p)), expected);
}

} // namespace
