// XML records: head fields, parameter lines, body, and texts that must not
// break the XML (CDATA ends, markup characters, forbidden characters,
// ill-formed UTF-8). Every record is read back with libxml2.
#include "util/rkvxsvc/rk_msg.h"
#include "util/rkvxsvc/rk_svc.h"
#include "util/rkvxsvc/rk_svc_xml.h"

#include "xml_check.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Exact text the scanner puts on a parameter line when it cannot match a conversion with an
// argument; the cases below compare whole parameter lists against it, so a change to that wording
// must be made here too.
const std::string kFailed = "(Failed to handle a data type in svcprintf, printPrefix())";

// The record with the arguments; it must parse.
std::string record(const rk_svc_xml_record *r, ...)
{
    // rk_svc__xml_record takes a va_list, so this helper gathers its own variadic arguments and
    // passes the list on; va_end comes before the check, so the list is closed whatever the check
    // finds.
    va_list args;
    va_start(args, r);
    std::string out;
    rk_svc__xml_record(*r, args, &out);
    va_end(args);
    // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning
    // void; a record that does not parse is reported with its full text and is still returned for
    // the caller's own checks.
    EXPECT_TRUE(XmlRecord(out).parsed()) << out;
    return out;
}

// Each test starts from an ERROR message record for KLVDT3003E with one %s insert, a fixed time
// and a UTF8 code page, then changes only the fields of r_ it is about before calling record().
class XmlRecords : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The expected Time texts are in UTC, so the zone is fixed here rather than taken from the
        // machine that runs the tests.
        setenv("TZ", "UTC", 1);
        rk_tzset();
        // 5,000,000 ns is 5 ms, which gives the ".005" and the Millis value ending in 005 in the
        // first test.
        at(1700000000, 5000000);
        r_.trace = false;
        r_.level = 0;
        r_.msgid = KLVDT3003E;
        r_.text = "KLVDT3003E   Invalid queue manager name: \"%s\".\n";
        r_.component = "vxt";
        r_.subcomp = "vxpolicymgm";
        r_.file = "polshow.cpp";
        r_.line = 42;
        r_.process = "PID#4711";
        r_.thread = 0x1234;
        r_.local = zov_cs_new("UTF8");
        // The memory test replaces this with failingAlloc so that chosen allocations of the record
        // fail.
        r_.alloc = malloc;
    }
    void TearDown() override { unsetenv("TZ"); }

    // Sets the record time from whole seconds and nanoseconds; tests call it again to move the
    // time within one test.
    void at(time_t seconds, long nanoseconds)
    {
        struct timespec t = {seconds, nanoseconds};
        rk_utc_mkbintime(&r_.time, &t, nullptr, 0);
    }

    rk_svc_xml_record r_;
};

TEST_F(XmlRecords, MessageWithOneInsert)
{
    std::string out = record(&r_, "QM1");
    XmlRecord x(out);
    EXPECT_EQ(x.field("/Message/@Id"), "KLVDT3003E");
    EXPECT_EQ(x.field("/Message/@Severity"), "ERROR");
    // Millis is the seconds times 1000 plus the whole milliseconds: 1700000000 * 1000 + 5 =
    // 1700000000005.
    EXPECT_EQ(x.field("/Message/Time/@Millis"), "1700000000005");
    EXPECT_EQ(x.field("/Message/Time"), "2023-11-14-22:13:20.005");
    // Component and subcomponent are joined with a slash into one element.
    EXPECT_EQ(x.field("/Message/Component"), "vxt/vxpolicymgm");
    EXPECT_EQ(x.field("/Message/LogAttribs/Value"), "0x386EBBBB");
    EXPECT_EQ(x.field("/Message/Source/@FileName"), "polshow.cpp");
    EXPECT_EQ(x.field("/Message/Source/@Line"), "42");
    EXPECT_EQ(x.field("/Message/Process"), "PID#4711");
    EXPECT_EQ(x.field("/Message/Thread"), "0x00001234");
    EXPECT_EQ(x.field("/Message/TranslationInfo/@Catalog"), "rkvxt.cat");
    EXPECT_EQ(x.field("/Message/TranslationInfo/@SetId"), "1");
    // MsgKey is the same number as the LogAttribs Value, but in lower-case hex.
    EXPECT_EQ(x.field("/Message/TranslationInfo/@MsgKey"), "386ebbbb");
    EXPECT_EQ(x.params(), std::vector<std::string>{"QM1"});
    // Every LogText read back in these tests ends with one blank after the formatted text; here
    // the blank follows the text's own newline.
    EXPECT_EQ(x.field("/Message/LogText"),
              "KLVDT3003E   Invalid queue manager name: \"QM1\".\n ");
    // The layout line by line, as readers of these files expect it.
    EXPECT_EQ(out.substr(0, out.find(" <Time")), "<Message Id=\"KLVDT3003E\" Severity=\"ERROR\">\n");
    // Children of Message are indented by one blank and Param lines by two, and each insert sits
    // in its own CDATA section.
    EXPECT_NE(out.find("\n <TranslationInfo Type=\"XPG4\" Catalog=\"rkvxt.cat\" SetId=\"1\" "
                       "MsgKey=\"386ebbbb\">\n  <Param><![CDATA[QM1]]></Param>\n"
                       " </TranslationInfo>\n <LogText><![CDATA[KLVDT3003E"),
              std::string::npos)
        << out;
    // A record ends with its closing tag and one empty line, so records written one after another
    // stay apart.
    std::string end = "\".\n ]]></LogText>\n</Message>\n\n";
    EXPECT_EQ(out.substr(out.size() - end.size()), end);
}

TEST_F(XmlRecords, IdentifierAndSeverityFromTheText)
{
    // The cases pin down the rule: the first ten characters become the Id only when the sixth to
    // ninth are digits and the tenth is I, W or E; otherwise the Id is ten blanks. The severity
    // comes from the tenth character alone and is case-sensitive: "Error code base..." has a
    // lower-case 'e' there and gives INFO, while "KLVDMabcdE" gives ERROR with no Id.
    struct Case {
        const char *text;
        const char *id;
        const char *severity;
    } cases[] = {
        {"KLVDM1100I   Initializing.", "KLVDM1100I", "INFO"},
        {"KLVDO2031W   Careful.", "KLVDO2031W", "WARN"},
        {"KLVDT3003E   Bad.", "KLVDT3003E", "ERROR"},
        // no identifier: ten blanks; the tenth character still decides
        {"Error code base for the KLV component", "          ", "INFO"},
        {"KLVDMabcdE   x", "          ", "ERROR"},
        {"KLVDM1100X   x", "          ", "INFO"},
        {"KLVDM110", "          ", "INFO"},
        {"", "          ", "INFO"},
        // markup characters in an identifier are escaped
        {"<&\"'>1234W", "<&\"'>1234W", "WARN"},
    };
    for (const Case &c : cases) {
        r_.text = c.text;
        XmlRecord x(record(&r_));
        EXPECT_EQ(x.field("/Message/@Id"), c.id) << c.text;
        EXPECT_EQ(x.field("/Message/@Severity"), c.severity) << c.text;
    }
}

TEST_F(XmlRecords, UnknownMessageHasNoParametersAndAFixedBody)
{
    // With no text there is nothing to scan for inserts, so no Param lines appear and the body
    // reports the message number in lower-case hex with a 0x prefix.
    r_.text = nullptr;
    r_.msgid = 0x386e4fffu;
    XmlRecord x(record(&r_));
    EXPECT_EQ(x.field("/Message/@Id"), "          ");
    EXPECT_EQ(x.params().size(), 0u);
    EXPECT_EQ(x.field("/Message/LogText"), "Unknown message 0x386e4fff ");
}

TEST_F(XmlRecords, MillisecondsOfTheRecordTime)
{
    // Milliseconds are cut, not rounded: 123456789 ns gives 123, and 999999900 ns gives 999 with
    // no carry into the seconds.
    struct Case {
        long ns;
        const char *millis;
        const char *time;
    } cases[] = {
        {5000000, "1700000000005", "2023-11-14-22:13:20.005"},
        {123456789, "1700000000123", "2023-11-14-22:13:20.123"},
        {0, "1700000000000", "2023-11-14-22:13:20.000"},
        {999999900, "1700000000999", "2023-11-14-22:13:20.999"},
    };
    for (const Case &c : cases) {
        at(1700000000, c.ns);
        XmlRecord x(record(&r_, "QM1"));
        EXPECT_EQ(x.field("/Message/Time/@Millis"), c.millis) << c.ns;
        EXPECT_EQ(x.field("/Message/Time"), c.time) << c.ns;
    }
}

TEST_F(XmlRecords, TraceHeadAndLevelWords)
{
    struct Case {
        uint32_t level;
        const char *word;
    } cases[] = {{1, "MIN"}, {3, "MIN"}, {4, "MID"}, {5, "MID"}, {6, "MID"}, {7, "MAX"}, {9, "MAX"}};
    r_.trace = true;
    // A trace record carries message number 0; its root element is Trace and it has no
    // TranslationInfo block.
    r_.msgid = 0;
    r_.file = "?";
    r_.line = 0;
    r_.text = "%s : %d detail %s\n";
    // Level words as the cases fix them: 1 to 3 give MIN, 4 to 6 MID, 7 and above MAX, while the
    // number itself goes out as the LogAttribs Value.
    for (const Case &c : cases) {
        r_.level = c.level;
        std::string out = record(&r_, "src/core/a.cpp", 17, "x");
        XmlRecord x(out);
        EXPECT_EQ(x.field("/Trace/@Level"), c.word) << c.level;
        EXPECT_EQ(x.field("/Trace/LogAttribs/KeyName"), "Numeric Trace Level");
        EXPECT_EQ(x.field("/Trace/LogAttribs/Value"), std::to_string(c.level));
        EXPECT_EQ(x.field("/Trace/Source/@FileName"), "?");
        EXPECT_EQ(x.field("/Trace/Source/@Method"), "unknown");
        EXPECT_EQ(x.field("/Trace/LogText"), "src/core/a.cpp : 17 detail x\n ");
        EXPECT_EQ(x.field("count(/Trace/TranslationInfo)"), "0");
        // Ten characters: the eight of "</Trace>" and the two newlines that end every record.
        EXPECT_EQ(out.substr(out.size() - 10), "</Trace>\n\n");
    }
}

// The scanner's conversions, all over the same arguments: a string, an int,
// a long, a double and a string.
TEST_F(XmlRecords, ParameterLinesFollowTheConversions)
{
    struct Case {
        const char *text;
        std::vector<std::string> params;
        const char *body;
    } cases[] = {
        {"%s %d %ld %f %s", {"one", "2", "3", "4.500000", "five"}, "one 2 3 4.500000 five"},
        {"%8.8s|%05d|%lx|%.1f", {"     one", "00002", "3", "4.5"}, "     one|00002|3|4.5"},
        {"%s %x %o", {"one", "2", "3"}, "one 2 3"},
        // "%%" is literal: a failure line, no argument taken
        {"%s 100%% %d", {"one", kFailed, "2"}, "one 100% 2"},
        {"%%%s", {kFailed, "one"}, "%one"},
        // the lines end at a conversion that cannot be paired with its argument
        {"%s %*d %ld", {"one", kFailed}, nullptr},
        {"%s %2$d", {"one", kFailed}, nullptr},
        {"%s %i %ld", {"one", kFailed}, "one 2 3"},
        {"%s %d %lu", {"one", "2", kFailed}, "one 2 3"},
        {"%s %-5d", {"one", kFailed}, "one 2    "},
        {"%5%s", {kFailed}, nullptr},
        {"%s ends with %", {"one", kFailed}, nullptr},
        {"no conversions", {}, "no conversions"},
    };
    // Every case scans its own text against the same five arguments. A "%%" adds a failure line
    // but takes no argument, so scanning goes on with the next conversion; a conversion that
    // cannot be paired, such as "%*d", "%2$d", "%i", "%lu" or "%-5d", adds a failure line and ends
    // the list. The body is formatted separately and can still come out whole, as with "%i" and
    // "%-5d".
    for (const Case &c : cases) {
        r_.text = c.text;
        XmlRecord x(record(&r_, "one", 2, 3L, 4.5, "five"));
        EXPECT_EQ(x.params(), c.params) << c.text;
        // A null body means the case checks only the parameter lines.
        if (c.body != nullptr) {
            EXPECT_EQ(x.field("/Message/LogText"), std::string(c.body) + " ") << c.text;
        }
    }
}

// A conversion the engine cannot pair with its argument ("%zx") leaves the
// body empty rather than taking the next argument out of turn.
TEST_F(XmlRecords, BodyFormatsThatCannotBePairedAreNotPrinted)
{
    r_.trace = true;
    r_.level = 1;
    r_.msgid = 0;
    struct Case {
        const char *format;
        const char *body;
    } cases[] = {
        {"\n%08zx  %s\n", ""},
        {"%n%s", ""},
        {"%2$s %1$d", "line 16"},
        {"%lld %s", "16 line"},
    };
    for (const Case &c : cases) {
        r_.text = c.format;
        XmlRecord x(record(&r_, static_cast<size_t>(16), "line"));
        EXPECT_EQ(x.field("/Trace/LogText"), std::string(c.body) + " ") << c.format;
    }
}

TEST_F(XmlRecords, ThreeInsertsInOrder)
{
    r_.text = "KLVDM9999E   %s failed: %d (%d)";
    // Each conversion takes the next argument in turn, giving one Param line per insert in the
    // order of the text.
    XmlRecord x(record(&r_, "VXPUT", 2, 2035));
    EXPECT_EQ(x.params(), (std::vector<std::string>{"VXPUT", "2", "2035"}));
    EXPECT_EQ(x.field("/Message/LogText"), "KLVDM9999E   VXPUT failed: 2 (2035) ");
}

TEST_F(XmlRecords, CharacterAndFloatConversions)
{
    r_.text = "%c%c %f %.2f";
    // 0x141 has the low byte 0x41, the same character as 'A'; 2.0 / 3 printed with "%.2f" gives
    // 0.67.
    XmlRecord x(record(&r_, 'A', 0x141, 0.1, 2.0 / 3));
    // %c prints the low byte; %f rounds to single precision first
    EXPECT_EQ(x.params(), (std::vector<std::string>{"A", "A", "0.100000", "0.67"}));
}

TEST_F(XmlRecords, WideStringInsertsAreConverted)
{
    // UCS-2 units ended by 0; %S turns them into UTF-8, so 0xE9 becomes the two bytes C3 A9 and
    // 0x4E2D the three bytes E4 B8 AD, while the narrow %s insert passes unchanged.
    const zov_ucs2 wide[] = {'Q', 0xE9, 0x4E2D, 0};
    r_.text = "%S|%s";
    XmlRecord x(record(&r_, wide, "narrow"));
    EXPECT_EQ(x.params(), (std::vector<std::string>{"Q\xC3\xA9\xE4\xB8\xAD", "narrow"}));
}

// Inserts, names and texts that would end a CDATA section or an attribute,
// or that XML cannot carry, all read back as written or with '?'.
TEST_F(XmlRecords, HostileTextsKeepTheRecordWellFormed)
{
    // Ill-formed UTF-8 gives one '?' per byte (the overlong, surrogate, cut and too-high cases),
    // while the noncharacter, a well-formed sequence XML does not allow, gives one '?' for all its
    // bytes; control characters other than tab and newline become '?', and DEL is kept.
    struct Case {
        const char *insert;
        const char *read;
    } cases[] = {
        {"a]]>b", "a]]>b"},
        {"]]>]]>", "]]>]]>"},
        {"]]]>", "]]]>"},
        {"]]", "]]"},
        {"<![CDATA[x]]></Param></Message>", "<![CDATA[x]]></Param></Message>"},
        {"&amp;<b>\"'", "&amp;<b>\"'"},
        {"tab\tline\nend", "tab\tline\nend"},
        {"bell\a esc\x1b del\x7f", "bell? esc? del\x7f"},
        {"bad \xff\xfe utf8", "bad ?? utf8"},
        {"overlong \xc0\xaf", "overlong ??"},
        {"surrogate \xed\xa0\x80", "surrogate ???"},
        {"cut \xe4\xb8", "cut ??"},
        {"nonchar \xef\xbf\xbe", "nonchar ?"},
        {"too high \xf4\x90\x80\x80", "too high ????"},
        {"kept \xc3\xa9\xf0\x9f\x98\x80", "kept \xc3\xa9\xf0\x9f\x98\x80"},
    };
    // The text puts the insert between markup characters and ends with its own "]]>", so the body
    // is checked against a CDATA end as well as the insert.
    r_.text = "KLVDT3003E   <%s> ]]>";
    for (const Case &c : cases) {
        // The same text also goes into one attribute (the file) and two elements (process and
        // component), so each way of writing a value is checked with the same inputs.
        r_.file = c.insert;
        r_.process = c.insert;
        r_.component = c.insert;
        std::string out = record(&r_, c.insert);
        XmlRecord x(out);
        ASSERT_TRUE(x.parsed()) << out;
        EXPECT_EQ(x.params(), std::vector<std::string>{c.read}) << out;
        EXPECT_EQ(x.field("/Message/LogText"), std::string("KLVDT3003E   <") + c.read + "> ]]> ")
            << out;
        // XML reads white space in an attribute value as blanks
        std::string attribute = c.read;
        for (char &ch : attribute)
            ch = ch == '\t' || ch == '\n' ? ' ' : ch;
        EXPECT_EQ(x.field("/Message/Source/@FileName"), attribute);
        EXPECT_EQ(x.field("/Message/Process"), c.read);
        EXPECT_EQ(x.field("/Message/Component"), std::string(c.read) + "/vxpolicymgm");
    }
    r_.file = "polshow.cpp";
    r_.process = "PID#1";
    r_.component = "vxt";
    // Checks the raw text: "]]>" in an insert is split over two CDATA sections, the first ending
    // after "]]" and the second holding ">".
    std::string out = record(&r_, "]]>");
    EXPECT_NE(out.find("<Param><![CDATA[]]]]><![CDATA[>]]></Param>"), std::string::npos) << out;
}

TEST_F(XmlRecords, LocalCodePageTextsBecomeUtf8)
{
    // Points the code page library at ZOV_TEST_CODESET_DIR before the ISO88591 code page is made.
    zov_set_dir(ZOV_TEST_CODESET_DIR);
    r_.local = zov_cs_new("ISO88591");
    ASSERT_NE(r_.local, nullptr);
    r_.text = "KLVDT3003E   Gr\xfc\xdf %s";
    // The process name is converted from the local code page as well, not only the text and the
    // inserts.
    r_.process = "caf\xe9";
    XmlRecord x(record(&r_, "\xe9t\xe9"));
    // Each byte above 0x7F becomes two UTF-8 bytes here: 0xE9 gives C3 A9, and 0xFC and 0xDF in
    // the text give C3 BC and C3 9F.
    EXPECT_EQ(x.params(), std::vector<std::string>{"\xc3\xa9t\xc3\xa9"});
    EXPECT_EQ(x.field("/Message/LogText"), "KLVDT3003E   Gr\xc3\xbc\xc3\x9f \xc3\xa9t\xc3\xa9 ");
    EXPECT_EQ(x.field("/Message/Process"), "caf\xc3\xa9");
    // Only the ISO88591 code page made in this test is freed here.
    zov_cs_free(r_.local);
}

TEST_F(XmlRecords, LongTextsAreCutToTheirLimits)
{
    // 30000 is at least as large as both limits: the first Param line is cut to
    // RK_SVC_XML_PARAM_MAX x's, and the body, cut at RK_SVC_XML_BODY_MAX, holds only x's, so
    // "|short" never reaches it while the second insert still gets its own whole Param line.
    std::string big(30000, 'x');
    r_.text = "%s|%s";
    XmlRecord x(record(&r_, big.c_str(), "short"));
    std::vector<std::string> params = x.params();
    ASSERT_EQ(params.size(), 2u);
    EXPECT_EQ(params[0], std::string(RK_SVC_XML_PARAM_MAX, 'x'));
    EXPECT_EQ(params[1], "short");
    EXPECT_EQ(x.field("/Message/LogText"), std::string(RK_SVC_XML_BODY_MAX, 'x') + " ");
}

// Allocations fail from the nth on.
int failFrom = 0;
int allocations = 0;
// Allocation number n, counting from 1, fails once n reaches failFrom: failFrom 1 fails every
// call, 3 lets the first two succeed; both globals are reset before each case.
void *failingAlloc(size_t size)
{
    return ++allocations >= failFrom ? nullptr : malloc(size);
}

TEST_F(XmlRecords, WithoutMemoryParametersAndBodyAreEmptyAndTheRecordComplete)
{
    r_.text = "KLVDT3003E   %s and %d";
    r_.alloc = failingAlloc;
    struct Case {
        int failFrom;
        std::vector<std::string> params;
        const char *body;
    } cases[] = {
        // each value takes two buffers, the body two more
        {1, {"", ""}, ""},
        {3, {"QM1", ""}, ""},
        {5, {"QM1", "7"}, ""},
        {1000, {"QM1", "7"}, "KLVDT3003E   QM1 and 7"},
    };
    // With two buffers per value and two for the body, failFrom 3 leaves the first insert whole
    // and the second empty, and 5 leaves both inserts but an empty body.
    for (const Case &c : cases) {
        failFrom = c.failFrom;
        allocations = 0;
        std::string out = record(&r_, "QM1", 7);
        XmlRecord x(out);
        EXPECT_EQ(x.params(), c.params) << c.failFrom;
        EXPECT_EQ(x.field("/Message/LogText"), std::string(c.body) + " ") << c.failFrom;
        // Whatever fails, the TranslationInfo block is closed and LogText follows, so the record
        // keeps its full layout.
        EXPECT_NE(out.find(" </TranslationInfo>\n <LogText>"), std::string::npos) << out;
    }
}

// rk_svc__xml_append adds to what the string already holds, which the leading "x" checks. In CDATA
// only "]]>" changes: the section is closed after "]]" and a new one opened before ">", so
// "]]]]>>" is split once, at its last "]]>". Escaped text replaces <, &, > and " but leaves the
// apostrophe; NUL and control characters other than tab, newline and return become '?', ill-formed
// UTF-8 one '?' per byte.
TEST(XmlText, MadeFitForXml)
{
    struct Case {
        std::string in;
        rk_svc_xml_context context;
        std::string out;
    } cases[] = {
        {"a]]>b", RK_XML_CDATA, "a]]]]><![CDATA[>b"},
        {"]]]]>>", RK_XML_CDATA, "]]]]]]><![CDATA[>>"},
        {"] ]>", RK_XML_CDATA, "] ]>"},
        {"<&>\"", RK_XML_CDATA, "<&>\""},
        {"<&>\"'", RK_XML_ESCAPED, "&lt;&amp;&gt;&quot;'"},
        {"]]>", RK_XML_ESCAPED, "]]&gt;"},
        {std::string("nul\0x", 5), RK_XML_ESCAPED, "nul?x"},
        {"\x01\x08\x0b\x0c\x1f \t\n\r", RK_XML_CDATA, "????? \t\n\r"},
        {"\x80\xbf", RK_XML_CDATA, "??"},
        {"\xc2", RK_XML_CDATA, "?"},
        {"\xc2\xa0", RK_XML_CDATA, "\xc2\xa0"},
        {"\xe0\x80\x80", RK_XML_CDATA, "???"},
        {"\xef\xbf\xbf", RK_XML_CDATA, "?"},
        {"\xee\x80\x80", RK_XML_CDATA, "\xee\x80\x80"},
        {"\xf4\x8f\xbf\xbf", RK_XML_CDATA, "\xf4\x8f\xbf\xbf"},
        {"\xf5\x80\x80\x80", RK_XML_CDATA, "????"},
    };
    for (const Case &c : cases) {
        std::string out = "x";
        // The length is passed, so the NUL in "nul\0x" is handled as a character instead of ending
        // the input.
        rk_svc__xml_append(&out, c.in.data(), c.in.size(), c.context);
        EXPECT_EQ(out, "x" + c.out) << c.in;
    }
}

} // namespace
