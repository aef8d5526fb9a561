// Parsing of DN strings: structure, trimming, reasons and debug texts.
#include "util/dn/svxud.h"
#include "util/rkvxsvc/rk_svc.h"
#include "util/rkvxsvc/svc_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

std::string utf8(const uint32_t *s)
{
    // Four bytes per code point is the longest UTF-8 form, plus one for a terminator; the encoder
    // reports the bytes it wrote through n, and the string is trimmed to that.
    std::string out(4 * svxudStrlen(s) + 1, '\0');
    size_t n = 0;
    svxudEncodeUtf8(s, svxudStrlen(s), reinterpret_cast<unsigned char *>(&out[0]), out.size(),
                    nullptr, &n);
    out.resize(n);
    return out;
}

// RDNs joined by " | ", pairs by " + ", each pair as [type]=[value].
std::string render(const SvxudDn *dn)
{
    std::string out;
    // A parsed DN is a list of RDN lists, and each RDN list holds SvxudPair elements.
    for (SvxuListNode *r = dn->head; r != nullptr; r = r->next) {
        if (!out.empty())
            out += " | ";
        SvxuList *rdn = static_cast<SvxuList *>(r->element);
        for (SvxuListNode *p = rdn->head; p != nullptr; p = p->next) {
            const SvxudPair *pair = static_cast<SvxudPair *>(p->element);
            // The first pair of an RDN opens with a plain bracket; later pairs are joined with " +
            // ".
            out += (p == rdn->head ? "[" : " + [") + utf8(pair->type) + "]=[" +
                   utf8(pair->value) + "]";
        }
    }
    return out;
}

// The debug texts are traces of vxu/vxdn at level 1.
class DnParseTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The variable is set before rk_svc_init, once for the whole suite, so it is in place when
        // the service is initialised.
        setenv("SVC_VXU_DBG", "vxu:*.1:STDERR:", 1);
        rk_svc_init(0, nullptr);
    }
};

// reason 0 means success and the rendering is checked; any other reason is compared as a number
// and status must then be 2.
struct ParseCase {
    const char *dn;
    int reason;
    const char *parsed;    // rendering on success
    const char *debugText; // the trace text on failure, or null for none
};

// The table is shared: Grammar checks each case in full, and SyntaxFailuresLogNoMessage reruns
// every failing case.
const ParseCase kCases[] = {
    {"CN=Alice, O=Org", 0, "[CN]=[Alice] | [O]=[Org]", nullptr},
    {"CN=a+OU=b;O=c", 0, "[CN]=[a] + [OU]=[b] | [O]=[c]", nullptr},
    {"CN=\"Smith, J.\"", 0, "[CN]=[Smith, J.]", nullptr},
    {"CN=\"a=b<c>#d;e+f\"", 0, "[CN]=[a=b<c>#d;e+f]", nullptr},
    {"CN=\\41\\42", 0, "[CN]=[AB]", nullptr},
    {"CN=#4142", 0, "[CN]=[AB]", nullptr},
    {"CN= #4142,O=x", 0, "[CN]=[AB] | [O]=[x]", nullptr},
    {"CN=#4142 ", 0, "[CN]=[AB]", nullptr},
    {"CN=#C3A9", 0, "[CN]=[\xC3\xA9]", nullptr},
    {"CN=x\\C3\\A9y", 0, "[CN]=[x\xC3\xA9y]", nullptr},
    {"CN=\\,\\=\\+\\<\\>\\#\\;\\\\\\\"", 0, "[CN]=[,=+<>#;\\\"]", nullptr},
    {"  CN  =  padded value \t ,O=\"  quoted  \"", 0, "[CN]=[padded value] | [O]=[quoted]",
     nullptr},
    {"CN=\\20x\\20", 0, "[CN]=[x]", nullptr},
    {"CN=", 0, "[CN]=[]", nullptr},
    {"CN=,O=x", 0, "[CN]=[] | [O]=[x]", nullptr},
    {"2.5.4.3=x", 0, "[2.5.4.3]=[x]", nullptr},
    {"CN=J\xC3\xBCrgen", 0, "[CN]=[J\xC3\xBCrgen]", nullptr},
    {"\xEF\xBB\xBF" "CN=bom", 0, "[CN]=[bom]", nullptr},
    // U+FEFF written in hex is kept, wherever it stands.
    {"CN=#EFBBBF", 0, "[CN]=[\xEF\xBB\xBF]", nullptr},
    {"CN=\\EF\\BB\\BFx", 0, "[CN]=[\xEF\xBB\xBFx]", nullptr},
    // An escaped number sign is text, not the start of a hex value.
    {"CN=\\#41", 0, "[CN]=[#41]", nullptr},
    {"CN=a=b", 13, nullptr, "Equals sign occured while reading attribute value."},
    {"CN=a<b", 8, nullptr, nullptr},
    {"CN=a>b", 8, nullptr, nullptr},
    {"CN=a#b", 8, nullptr, nullptr},
    {"CN", 13, nullptr, "Attribute type has invalid name."},
    {"x-y=z", 13, nullptr, "Attribute type has invalid name."},
    {"CN=x, ", 13, nullptr, "Attribute type has invalid name."},
    {"2..5=x", 13, nullptr, "Attribute type starts with a number but is not an OID."},
    {"2.5a=x", 13, nullptr, "Attribute type starts with a number but is not an OID."},
    {"", 13, nullptr, "DN string ended with attribute type."},
    {"CN=x,", 13, nullptr, "DN string ended with attribute type."},
    {"CN=x+", 13, nullptr, "DN string ended with attribute type."},
    {"CN=x\\", 13, nullptr, "DN string ends with escaping backslash."},
    {"CN=\"x", 13, nullptr, "Unmatched quote in the DN string."},
    {"CN=x, O= ", 13, nullptr,
     "Improper hexstring -- a character not being hex digit found in the sequence."},
    {"CN=#41x", 13, nullptr,
     "Improper hexstring -- a character not being hex digit found in the sequence."},
    {"CN=#414", 13, nullptr,
     "Improper hexstring -- a character not being hex digit found in the sequence."},
    {"CN=#", 13, nullptr,
     "Improper hexstring -- a character not being hex digit found in the sequence."},
    {"CN=#C3", 13, nullptr,
     "Improper hexstring -- a character not being hex digit found in the sequence."},
    {"CN=\\4", 13, nullptr, "Error parsing hexadecimal number."},
    {"CN=\\4x", 13, nullptr, "Error parsing hexadecimal number."},
    {"CN=\\C3", 13, nullptr, "Error parsing hexadecimal number."},
    {"CN=\\q", 13, nullptr, "Invalid character or sequence escaped."},
    {"\\CN=x", 13, nullptr, "Escaped characted in attribute type."},
    {",CN=x", 13, nullptr, "Attribute type has invalid name."},
    // A value that yields U+0000, or bytes left undecoded, is refused:
    // otherwise CN=alice\00x would be the value "alice".
    {"CN=alice\\00x", 13, nullptr, "Error parsing hexadecimal number."},
    {"CN=\\41\\00\\42", 13, nullptr, "Error parsing hexadecimal number."},
    {"CN=#00", 13, nullptr,
     "Improper hexstring -- a character not being hex digit found in the sequence."},
    {"CN=#410042", 13, nullptr,
     "Improper hexstring -- a character not being hex digit found in the sequence."},
    // Not UTF-8.
    {"CN=\xC0\x80", 12, nullptr, nullptr},
    {"CN=\xFF", 12, nullptr, nullptr},
};

TEST_F(DnParseTest, Grammar)
{
    for (const ParseCase &c : kCases) {
        SCOPED_TRACE(c.dn);
        // Starting at -1 shows that svxudProcessDN wrote both outputs.
        int status = -1;
        int reason = -1;
        // Capture wraps only this call, so trace holds just this parse's output.
        CaptureStderr();
        SvxudDn *dn = svxudProcessDN(c.dn, &status, &reason);
        std::string trace = GetCapturedStderr();
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(status, c.reason == 0 ? 0 : 2);
        if (c.reason == 0) {
            ASSERT_NE(dn, nullptr);
            EXPECT_EQ(render(dn), c.parsed);
            EXPECT_EQ(trace, "");
        } else {
            EXPECT_EQ(dn, nullptr);
            if (c.debugText != nullptr) {
                // A trace carries the parser's source path, then the text indented by two spaces
                // and ended by a newline.
                EXPECT_NE(trace.find("src/util/dn/svxudParse.cpp : "), std::string::npos) << trace;
                EXPECT_NE(trace.find(std::string("  ") + c.debugText + "\n"), std::string::npos)
                    << trace;
            } else {
                // Failures listed without a debug text, such as reasons 8 and 12 in the table,
                // must print nothing at all.
                EXPECT_EQ(trace, "");
            }
        }
        // Destroy takes the pointer's address and leaves it null, and it is called on the null
        // result of failed parses as well.
        svxudDestroyDN(&dn);
        EXPECT_EQ(dn, nullptr);
    }
}

TEST_F(DnParseTest, OptionalOutputsAndNoString)
{
    SvxudDn *dn = svxudProcessDN("CN=a", nullptr, nullptr);
    ASSERT_NE(dn, nullptr);
    svxudDestroyDN(&dn);
    EXPECT_EQ(svxudProcessDN("CN", nullptr, nullptr), nullptr);
    int status = 0;
    int reason = 0;
    // With no string the parse fails with status 2 and SVXUD_R_SYNTAX.
    EXPECT_EQ(svxudProcessDN(nullptr, &status, &reason), nullptr);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(reason, SVXUD_R_SYNTAX);
    svxudDestroyDN(nullptr);
    // dn is already null from the first destroy, so this call and the null-address call above must
    // do nothing.
    svxudDestroyDN(&dn);
}

TEST_F(DnParseTest, SyntaxFailuresLogNoMessage)
{
    // The capture collects service messages while it lives; stderr is captured only to swallow the
    // level-1 traces.
    qguard::svc::MessageCapture capture;
    CaptureStderr();
    for (const ParseCase &c : kCases) {
        if (c.reason != 0) {
            EXPECT_EQ(svxudProcessDN(c.dn, nullptr, nullptr), nullptr) << c.dn;
        }
    }
    GetCapturedStderr();
    EXPECT_TRUE(capture.messages().empty());
}

TEST_F(DnParseTest, TypeAndValueLengths)
{
    SvxudDn *dn = svxudProcessDN("CN=J\xC3\xBCrgen", nullptr, nullptr);
    ASSERT_NE(dn, nullptr);
    // The only RDN and its only pair are reached through the list heads.
    SvxuList *rdn = static_cast<SvxuList *>(dn->head->element);
    const SvxudPair *pair = static_cast<SvxudPair *>(rdn->head->element);
    EXPECT_EQ(svxudStrlen(pair->type), 2u);
    // Values are held as code points: the two-byte UTF-8 sequence becomes one unit, so the seven
    // bytes after "CN=" give length 6, and the second unit holds the code point 0xFC.
    EXPECT_EQ(svxudStrlen(pair->value), 6u);
    EXPECT_EQ(pair->value[1], 0xFCu);
    svxudDestroyDN(&dn);
}

} // namespace
