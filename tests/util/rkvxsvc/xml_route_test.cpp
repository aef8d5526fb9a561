// XML and UTF-8 destinations through routing: XMLFILE, XMLSTDOUT and
// UTF8FILE get their own records of the same message or trace.
#include "util/rkvxsvc/rk_svc.h"
#include "util/rkvxsvc/rk_svc_msgsave.h"
#include "util/rkvxsvc/rk_svc_route.h"
#include "util/rkvxsvc/rkvxsvc.h"
#include "zov/lib/zov_cs.h"

#include "test_util.h"
#include "xml_check.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdarg>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

std::string contents(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// Runs fn in a new thread whose local code page is Latin-1: a thread makes
// its own code page at its first record, from the process's code page name.
void inLatin1Thread(const std::function<void()> &fn)
{
    zov_set_dir(ZOV_TEST_CODESET_DIR);
    rkvxsvc_get_local_code_page();
    static char latin1[] = "ISO88591";
    char *saved = rkvx_svc_local_code_page_name;
    rkvx_svc_local_code_page_name = latin1;
    std::thread(fn).join();
    rkvx_svc_local_code_page_name = saved;
}

size_t occurrences(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// A trace whose format holds %C and %S (UCS-2), which printf's format
// check would take for wchar_t.
void wideTrace(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    rk_svc__vdebug(vxo_svc_handle, RK_VXO_IDUP, 9, format, args);
    va_end(args);
}

void vprintfMessage(uint32_t msgid, ...)
{
    va_list args;
    va_start(args, msgid);
    rk_svc_vprintf_withfile(vxt_svc_handle, __FILE__, __LINE__, "%s", 0, RK_SVC_NOTICE, msgid, args);
    va_end(args);
}

const zov_ucs2 kWideGruss[] = {0x47, 0x72, 0xfc, 0xdf, 0};

class XmlRoutes : public ::testing::Test {
protected:
    void SetUp() override
    {
        rk_svc_init(0, nullptr);
        dir_ = tempDir("rk_xml");
    }
    void TearDown() override
    {
        rk_svc__lock();
        rk_svc__close_all_routes();
        rk_svc__unlock();
    }
    void route(const std::string &text)
    {
        uint32_t status = 77;
        rk_svc_routing(text.c_str(), &status);
        ASSERT_EQ(status, 0u) << text;
    }
    std::string dir_;
};

TEST_F(XmlRoutes, MessagesBecomeXmlRecordsWhateverThePrefixFlag)
{
    std::string path = dir_ + "/m.xml";
    route("NOTICE:XMLFILE:" + path + ";XMLSTDOUT:");
    CaptureStdout();
    int line = __LINE__ + 1;
    RK_MESSAGE_ATTR(vxm_svc_handle, RK_VXM_VXPUT, RK_SVC_NOTICE | RK_SVC_NO_PREFIX, KLVDM1400E, 5);
    std::string out = GetCapturedStdout();
    std::string file = contents(path);
    EXPECT_EQ(out, file);
    ASSERT_EQ(xmlRecords(file).size(), 1u) << file;
    XmlRecord x(file);
    ASSERT_TRUE(x.parsed()) << file;
    EXPECT_EQ(x.field("/Message/@Id"), "KLVDM1400E");
    EXPECT_EQ(x.field("/Message/@Severity"), "ERROR");
    EXPECT_EQ(x.field("/Message/Component"), "vxm/vxput");
    EXPECT_EQ(x.field("/Message/Source/@FileName"), "xml_route_test.cpp");
    EXPECT_EQ(x.field("/Message/Source/@Line"), std::to_string(line));
    EXPECT_EQ(x.field("/Message/Process"), "PID#" + std::to_string(getpid()));
    EXPECT_EQ(x.field("/Message/TranslationInfo/@Catalog"), "rkvxm.cat");
    EXPECT_EQ(x.params(), std::vector<std::string>{"5"});
    EXPECT_NE(x.field("/Message/LogText").find("current queue object handle. (5) "), std::string::npos);
}

TEST_F(XmlRoutes, TracesBecomeTraceElements)
{
    std::string path = dir_ + "/t.xml";
    uint32_t status = 77;
    rk_svc_debug_routing(("vxo:idup.8:XMLFILE:" + path).c_str(), &status);
    ASSERT_EQ(status, 0u);
    RK_TRACE(vxo_svc_handle, RK_VXO_IDUP, 5, "detail %d <%s>\n", 17, "]]>");
    std::string file = contents(path);
    XmlRecord x(file);
    ASSERT_TRUE(x.parsed()) << file;
    EXPECT_EQ(x.field("/Trace/@Level"), "MID");
    EXPECT_EQ(x.field("/Trace/Component"), "vxo/idup");
    EXPECT_EQ(x.field("/Trace/Source/@FileName"), "?");
    EXPECT_EQ(x.field("/Trace/LogAttribs/Value"), "5");
    std::string text = x.field("/Trace/LogText");
    EXPECT_NE(text.find("tests/util/rkvxsvc/xml_route_test.cpp : "), std::string::npos) << text;
    EXPECT_NE(text.find(" detail 17 <]]>>\n "), std::string::npos) << text;
}

// A thread with a Latin-1 local code page writes the local bytes to a text
// file, and UTF-8 to the UTF-8 file and the XML file; a thread of the
// UTF-8 locale writes UTF-8 to all three in the same run.
TEST_F(XmlRoutes, Utf8AndXmlFilesAreConvertedFromTheLocalCodePage)
{
    route("NOTICE:TEXTFILE:" + dir_ + "/m.txt;UTF8FILE:" + dir_ + "/m.utf8;XMLFILE:" + dir_ +
          "/m.xml");
    inLatin1Thread([] { RK_MESSAGE_ATTR(vxt_svc_handle, 0, RK_SVC_NOTICE, KLVDT3003E, "Gr\xfc\xdf"); });
    RK_MESSAGE_ATTR(vxt_svc_handle, 0, RK_SVC_NOTICE, KLVDT3003E, "Gr\xc3\xbc\xc3\x9f");
    std::string text = contents(dir_ + "/m.txt");
    EXPECT_NE(text.find("name: \"Gr\xfc\xdf\".\n"), std::string::npos) << text;
    EXPECT_NE(text.find("name: \"Gr\xc3\xbc\xc3\x9f\".\n"), std::string::npos) << text;
    std::string utf8 = contents(dir_ + "/m.utf8");
    EXPECT_EQ(occurrences(utf8, " KLVDT3003E   Invalid queue manager name: \"Gr\xc3\xbc\xc3\x9f\".\n"), 2u)
        << utf8;
    std::vector<std::string> records = xmlRecords(contents(dir_ + "/m.xml"));
    ASSERT_EQ(records.size(), 2u);
    for (const std::string &record : records)
        EXPECT_EQ(XmlRecord(record).params(), std::vector<std::string>{"Gr\xc3\xbc\xc3\x9f"}) << record;
}

// %C and %S (UCS-2) are written in the code page of the writing thread:
// Latin-1 bytes or UTF-8 in a text file, UTF-8 in the UTF-8 file.
TEST_F(XmlRoutes, WideInsertsAreWrittenInTheThreadsCodePage)
{
    uint32_t status = 77;
    rk_svc_debug_routing(("vxo:idup.9:TEXTFILE:" + dir_ + "/t.txt;UTF8FILE:" + dir_ + "/t.utf8")
                             .c_str(),
                         &status);
    ASSERT_EQ(status, 0u);
    static const zov_ucs2 wide[] = {0x47, 0x72, 0xfc, 0xdf, 0};
    inLatin1Thread([] { wideTrace("latin1 %S %C|", wide, 0xe9); });
    wideTrace("utf8 %S %C|", wide, 0xe9);
    std::string text = contents(dir_ + "/t.txt");
    EXPECT_NE(text.find("latin1 Gr\xfc\xdf \xe9|\n"), std::string::npos) << text;
    EXPECT_NE(text.find("utf8 Gr\xc3\xbc\xc3\x9f \xc3\xa9|\n"), std::string::npos) << text;
    std::string utf8 = contents(dir_ + "/t.utf8");
    EXPECT_NE(utf8.find("latin1 Gr\xc3\xbc\xc3\x9f \xc3\xa9|\n"), std::string::npos) << utf8;
    EXPECT_NE(utf8.find("utf8 Gr\xc3\xbc\xc3\x9f \xc3\xa9|\n"), std::string::npos) << utf8;
}

// The write with the thread's messages saved, then printed from the save.
std::function<void()> savedThenPrinted(std::function<void()> write)
{
    return [write] {
        uint32_t status = 77;
        rk_svc_msgsave_start(0, 0, 0, &status);
        ASSERT_EQ(status, 0u);
        write();
        rk_svc_msgsave_print(-1);
        rk_svc_msgsave_stop(1);
    };
}

// The members with a code-set choice, written by a thread of a Latin-1
// local code page: each destination gets the record in its own code set,
// converted only where the record's code set differs (a local text stays
// as it is in a text file; a UTF-8 text stays as it is in the UTF-8 file
// and the XML file).
TEST_F(XmlRoutes, CodeSetMembersConvertOnlyWhereCodeSetsDiffer)
{
    static const char kUtf8[] = "Gr\xc3\xbc\xc3\x9f";
    static const char kLatin1[] = "Gr\xfc\xdf";
    struct Case {
        const char *name;
        std::function<void()> write;
        std::string text;  // in the text file
        std::string utf8;  // in the UTF-8 file and the XML body
    } cases[] = {
        {"local text, UTF-8 flag clear",
         [] { rk_svc_printf_cs_withfile(vxt_svc_handle, 0, __FILE__, __LINE__, "%s", 0, RK_SVC_NOTICE,
                                        KLVDT3003E, kLatin1); },
         std::string("name: \"") + kLatin1 + "\".", std::string("name: \"") + kUtf8 + "\"."},
        {"UTF-8 text, UTF-8 flag set",
         [] { rk_svc_printf_cs_withfile(vxt_svc_handle, 1, __FILE__, __LINE__, "%s", 0, RK_SVC_NOTICE,
                                        KLVDT3003E, kUtf8); },
         std::string("name: \"") + kLatin1 + "\".", std::string("name: \"") + kUtf8 + "\"."},
        {"argument list", [] { vprintfMessage(KLVDT3003E, kLatin1); },
         std::string("name: \"") + kLatin1 + "\".", std::string("name: \"") + kUtf8 + "\"."},
        {"UTF-8 trace with a wide string",
         [] { rk_svc__debug_utf8(vxo_svc_handle, RK_VXO_IDUP, 9, "utf8 %s %S", kUtf8, kWideGruss); },
         std::string("utf8 ") + kLatin1 + " " + kLatin1, std::string("utf8 ") + kUtf8 + " " + kUtf8},
        {"UTF-8 trace with file and line",
         [] { rk_svc__debug_utf8_withfile(vxo_svc_handle, "src/x.cpp", 12, RK_VXO_IDUP, 9, "at %s",
                                          kUtf8); },
         std::string("src/x.cpp 12 "), std::string("at ") + kUtf8},
        {"UTF-8 flag set, id without text",
         [] { rk_svc_printf_cs_withfile(vxm_svc_handle, 1, __FILE__, __LINE__, "", 0, RK_SVC_NOTICE,
                                        0x386e43e7u); },
         "Unknown message 0x386e43e7", "Unknown message 0x386e43e7"},
        {"saved local text, UTF-8 flag clear",
         savedThenPrinted([] { rk_svc_printf_cs_withfile(vxt_svc_handle, 0, __FILE__, __LINE__, "%s", 0,
                                                         RK_SVC_NOTICE, KLVDT3003E, kLatin1); }),
         std::string("name: \"") + kLatin1 + "\".", std::string("name: \"") + kUtf8 + "\"."},
        {"saved UTF-8 text, UTF-8 flag set",
         savedThenPrinted([] { rk_svc_printf_cs_withfile(vxt_svc_handle, 1, __FILE__, __LINE__, "%s", 0,
                                                         RK_SVC_NOTICE, KLVDT3003E, kUtf8); }),
         std::string("name: \"") + kLatin1 + "\".", std::string("name: \"") + kUtf8 + "\"."},
    };
    int i = 0;
    for (const Case &c : cases) {
        std::string base = dir_ + "/cs" + std::to_string(i++);
        std::string spec = "TEXTFILE:" + base + ".txt;UTF8FILE:" + base + ".utf8;XMLFILE:" + base + ".xml";
        route("NOTICE:" + spec);
        uint32_t status = 77;
        rk_svc_debug_routing(("vxo:idup.9:" + spec).c_str(), &status);
        ASSERT_EQ(status, 0u);
        inLatin1Thread(c.write);
        std::string text = contents(base + ".txt");
        std::string utf8 = contents(base + ".utf8");
        std::string xml = contents(base + ".xml");
        EXPECT_NE(text.find(c.text), std::string::npos) << c.name << "\n" << text;
        EXPECT_NE(utf8.find(c.utf8), std::string::npos) << c.name << "\n" << utf8;
        std::vector<std::string> records = xmlRecords(xml);
        ASSERT_EQ(records.size(), 1u) << c.name << "\n" << xml;
        XmlRecord x(records[0]);
        ASSERT_TRUE(x.parsed()) << c.name << "\n" << xml;
        std::string body = x.field("/*/LogText");
        EXPECT_NE(body.find(c.utf8), std::string::npos) << c.name << "\n" << xml;
    }
}

// A saved message printed again to an XML file: its text is already
// formatted, so the record has no parameter lines and reads no arguments,
// and a '%' of an insert stays text.
TEST_F(XmlRoutes, SavedMessagesPrintToXmlFilesAsFormattedText)
{
    std::string path = dir_ + "/saved.xml";
    route("NOTICE:XMLFILE:" + path);
    uint32_t status = 77;
    rk_svc_msgsave_start(0, 0, 0, &status);
    ASSERT_EQ(status, 0u);
    RK_MESSAGE_ATTR(vxt_svc_handle, 0, RK_SVC_NOTICE, KLVDT3003E, "50%s%n ]]> done");
    EXPECT_EQ(contents(path), "");
    rk_svc_msgsave_print(-1);
    rk_svc_msgsave_stop(1);
    std::string file = contents(path);
    ASSERT_EQ(xmlRecords(file).size(), 1u) << file;
    XmlRecord x(file);
    ASSERT_TRUE(x.parsed()) << file;
    EXPECT_EQ(x.field("/Message/@Id"), "KLVDT3003E");
    EXPECT_TRUE(x.params().empty()) << file;
    EXPECT_NE(x.field("/Message/LogText").find("name: \"50%s%n ]]> done\"."), std::string::npos) << file;
}

} // namespace
