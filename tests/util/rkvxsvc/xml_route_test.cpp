// XML and UTF-8 destinations through routing: XMLFILE, XMLSTDOUT and
// UTF8FILE get their own records of the same message or trace.
#include "util/rkvxsvc/rk_svc.h"
#include "util/rkvxsvc/rk_svc_route.h"
#include "zov/lib/zov_cs.h"

#include "test_util.h"
#include "xml_check.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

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

// With a Latin-1 local code page, a text file keeps the local bytes, the
// UTF-8 file and the XML file hold the text in UTF-8.
TEST_F(XmlRoutes, Utf8AndXmlFilesAreConvertedFromTheLocalCodePage)
{
    zov_set_dir(ZOV_TEST_CODESET_DIR);
    zov_cs_handle latin1 = zov_cs_new("ISO88591");
    ASSERT_NE(latin1, nullptr);
    zov_cs_handle saved = zov_get_def_cs();
    zov_set_def_cs(latin1);
    route("NOTICE:TEXTFILE:" + dir_ + "/m.txt;UTF8FILE:" + dir_ + "/m.utf8;XMLFILE:" + dir_ +
          "/m.xml");
    RK_MESSAGE_ATTR(vxt_svc_handle, 0, RK_SVC_NOTICE, KLVDT3003E, "Gr\xfc\xdf");
    zov_set_def_cs(saved);
    zov_cs_free(latin1);
    EXPECT_NE(contents(dir_ + "/m.txt").find("name: \"Gr\xfc\xdf\".\n"), std::string::npos);
    std::string utf8 = contents(dir_ + "/m.utf8");
    EXPECT_NE(utf8.find(" KLVDT3003E   Invalid queue manager name: \"Gr\xc3\xbc\xc3\x9f\".\n"),
              std::string::npos)
        << utf8;
    XmlRecord x(contents(dir_ + "/m.xml"));
    EXPECT_EQ(x.params(), std::vector<std::string>{"Gr\xc3\xbc\xc3\x9f"});
}

} // namespace
