// Catalogued message printing for commands: destination, prefix, newline
// and result of each member.
#include "util/rkvxsvc/rk_msg.h"
#include "util/rkvxsvc/rk_msg_print.h"
#include "util/rkvxsvc/rk_svc.h"
#include "util/rkvxsvc/rkvxsvc.h"
#include "zov/lib/zov_cs.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// What a member wrote to a stream of its own, and its result.
struct Printed {
    std::string text;
    int result;
};

Printed intoStream(const std::function<int(FILE *)> &print)
{
    char *buffer = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&buffer, &size);
    int result = print(stream);
    fclose(stream);
    Printed p = {std::string(buffer, size), result};
    free(buffer);
    return p;
}

Printed onStdout(const std::function<int()> &print)
{
    ::testing::internal::CaptureStdout();
    int result = print();
    fflush(stdout);
    return {::testing::internal::GetCapturedStdout(), result};
}

// Calls a list member with the arguments after the id.
template <typename Result>
Result viaList(Result (*member)(uint32_t, va_list), uint32_t id, ...)
{
    va_list args;
    va_start(args, id);
    Result r = member(id, args);
    va_end(args);
    return r;
}

int viaStreamList(int (*member)(FILE *, uint32_t, va_list), FILE *stream, uint32_t id, ...)
{
    va_list args;
    va_start(args, id);
    int n = member(stream, id, args);
    va_end(args);
    return n;
}

// A string member's result as a string ("<null>" for none); frees it.
std::string taken(char *text)
{
    std::string s = text != nullptr ? text : "<null>";
    free(text);
    return s;
}

const std::string kVersion = "KLVDM1101I   Tarvex Lumbrook VX Zesparil build one : two.";

struct Member {
    const char *name;
    Printed printed;
    bool prefixed;
};

// Every printing member's output of one message, each behind the given
// program prefix when it has one, with a newline after it.
void expectEachMemberPrints(const std::string &prefix)
{
    const uint32_t id = KLVDM1101I;
    const Member members[] = {
        {"rk_printf", onStdout([=] { return rk_printf(id, "one", "two"); }), false},
        {"rk_vprintf", onStdout([=] { return viaList(rk_vprintf, id, "one", "two"); }), false},
        {"rk_pgm_printf", onStdout([=] { return rk_pgm_printf(id, "one", "two"); }), true},
        {"rk_pgm_vprintf", onStdout([=] { return viaList(rk_pgm_vprintf, id, "one", "two"); }),
         true},
        {"rk_fprintf", intoStream([=](FILE *s) { return rk_fprintf(s, id, "one", "two"); }),
         false},
        {"rk_vfprintf",
         intoStream([=](FILE *s) { return viaStreamList(rk_vfprintf, s, id, "one", "two"); }),
         false},
        {"rk_pgm_fprintf",
         intoStream([=](FILE *s) { return rk_pgm_fprintf(s, id, "one", "two"); }), true},
        {"rk_pgm_vfprintf",
         intoStream([=](FILE *s) { return viaStreamList(rk_pgm_vfprintf, s, id, "one", "two"); }),
         true},
        {"rk_printf_utf8", onStdout([=] { return rk_printf_utf8(id, "one", "two"); }), false},
        {"rk_vprintf_utf8",
         onStdout([=] { return viaList(rk_vprintf_utf8, id, "one", "two"); }), false},
        {"rk_pgm_printf_utf8", onStdout([=] { return rk_pgm_printf_utf8(id, "one", "two"); }),
         true},
        {"rk_pgm_vprintf_utf8",
         onStdout([=] { return viaList(rk_pgm_vprintf_utf8, id, "one", "two"); }), true},
        {"rk_fprintf_utf8",
         intoStream([=](FILE *s) { return rk_fprintf_utf8(s, id, "one", "two"); }), false},
        {"rk_vfprintf_utf8", intoStream([=](FILE *s) {
             return viaStreamList(rk_vfprintf_utf8, s, id, "one", "two");
         }),
         false},
        {"rk_pgm_fprintf_utf8",
         intoStream([=](FILE *s) { return rk_pgm_fprintf_utf8(s, id, "one", "two"); }), true},
        {"rk_pgm_vfprintf_utf8", intoStream([=](FILE *s) {
             return viaStreamList(rk_pgm_vfprintf_utf8, s, id, "one", "two");
         }),
         true},
    };
    for (const Member &m : members) {
        EXPECT_EQ(m.printed.text, m.prefixed ? prefix + kVersion + "\n" : kVersion) << m.name;
        EXPECT_EQ(m.printed.result, static_cast<int>(kVersion.size())) << m.name;
    }
}

// Every string member's result, behind the prefix when it has one, never
// with a newline.
void expectEachStringMemberReturns(const std::string &prefix)
{
    const uint32_t id = KLVDM1101I;
    const struct {
        const char *name;
        std::string result;
        bool prefixed;
    } members[] = {
        {"rk_sprintf", taken(rk_sprintf(id, "one", "two")), false},
        {"rk_vsprintf", taken(viaList(rk_vsprintf, id, "one", "two")), false},
        {"rk_pgm_sprintf", taken(rk_pgm_sprintf(id, "one", "two")), true},
        {"rk_pgm_vsprintf", taken(viaList(rk_pgm_vsprintf, id, "one", "two")), true},
        {"rk_sprintf_utf8", taken(rk_sprintf_utf8(id, "one", "two")), false},
        {"rk_vsprintf_utf8", taken(viaList(rk_vsprintf_utf8, id, "one", "two")), false},
        {"rk_pgm_sprintf_utf8", taken(rk_pgm_sprintf_utf8(id, "one", "two")), true},
        {"rk_pgm_vsprintf_utf8", taken(viaList(rk_pgm_vsprintf_utf8, id, "one", "two")), true},
    };
    for (const auto &m : members)
        EXPECT_EQ(m.result, m.prefixed ? prefix + kVersion : kVersion) << m.name;
}

// Without a program name the prefix is a colon and two blanks.
TEST(MessagePrinting, EachMemberWritesTheFormattedTextWhereItShould)
{
    expectEachMemberPrints(":  ");
}

TEST(MessagePrinting, EachStringMemberReturnsTheFormattedText)
{
    expectEachStringMemberReturns(":  ");
}

// The name is set once per process: in a child of its own.
TEST(MessagePrinting, ThePrefixCarriesTheProgramName)
{
    EXPECT_EXIT(
        {
            uint32_t status = 77;
            rk_svc_set_progname("vxcmd", &status);
            expectEachMemberPrints("vxcmd:  ");
            expectEachStringMemberReturns("vxcmd:  ");
            _exit(status == 0 && !::testing::Test::HasFailure() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(MessagePrinting, TheStreamMembersWriteNothingToStandardOutput)
{
    Printed out = onStdout([] {
        return rk_pgm_fprintf(stderr, KLVDM1100I) + rk_fprintf(stderr, KLVDM1100I)
               + rk_pgm_fprintf_utf8(stderr, KLVDM1100I) + rk_fprintf_utf8(stderr, KLVDM1100I);
    });
    EXPECT_EQ(out.text, "");
}

// Local-code-page strings hold at most 4095 bytes in all, prefix included;
// UTF-8 strings are not cut.
TEST(MessagePrinting, LocalStringsAreCutAt4095Bytes)
{
    const std::string name(5000, 'q');
    const std::string whole = "KLVDT3003E   Invalid queue manager name: \"" + name + "\".\n";
    EXPECT_EQ(taken(rk_sprintf(KLVDT3003E, name.c_str())), whole.substr(0, 4095));
    EXPECT_EQ(taken(rk_pgm_sprintf(KLVDT3003E, name.c_str())), (":  " + whole).substr(0, 4095));
    EXPECT_EQ(taken(rk_sprintf_utf8(KLVDT3003E, name.c_str())), whole);
    EXPECT_EQ(taken(rk_pgm_sprintf_utf8(KLVDT3003E, name.c_str())), ":  " + whole);
    const std::string fits(4095 - (whole.size() - name.size()), 'q');
    EXPECT_EQ(taken(rk_sprintf(KLVDT3003E, fits.c_str())).size(), 4095u);
}

// The local path prints the unknown text; the UTF-8 path has no text and
// fails without writing anything.
TEST(MessagePrinting, AnUnknownIdPrintsTheUnknownText)
{
    Printed p = intoStream([](FILE *s) { return rk_fprintf(s, 0x386e4fffu, "ignored"); });
    EXPECT_EQ(p.text, "Unknown message number 0x386e4fff");
    EXPECT_EQ(p.result, 33);
    char *text = rk_print__get_text(0x12345678u);
    EXPECT_STREQ(text, "Unknown message number 0x12345678");
    free(text);
    EXPECT_EQ(taken(rk_pgm_sprintf(0x12345678u)), ":  Unknown message number 0x12345678");

    p = intoStream([](FILE *s) { return rk_pgm_fprintf_utf8(s, 0x386e4fffu, "ignored"); });
    EXPECT_EQ(p.text, "");
    EXPECT_EQ(p.result, -1);
    EXPECT_EQ(taken(rk_sprintf_utf8(0x386e4fffu)), "<null>");
    EXPECT_EQ(taken(rk_pgm_sprintf_utf8(0x386e4fffu)), "<null>");
}

// The UTF-8 path formats in UTF-8 and prints in the calling thread's local
// code page; the local path passes the insert's bytes through.
TEST(MessagePrinting, TheUtf8PathPrintsInTheLocalCodePage)
{
    const std::string dir = ZOV_TEST_CODESET_DIR;
    zov_uninit();
    zov_set_dir(dir.substr(0, dir.rfind('/')).c_str());
    char *previous = rkvx_svc_local_code_page_name;
    rkvx_svc_local_code_page_name = strdup("ISO88591");
    Printed utf8;
    Printed local;
    std::string kept;
    // A thread makes its local code page from that name at its first use.
    std::thread([&] {
        utf8 = intoStream([](FILE *s) { return rk_fprintf_utf8(s, KLVDT3003E, "Z\xC3\xBCrich"); });
        local = intoStream([](FILE *s) { return rk_fprintf(s, KLVDT3003E, "Z\xC3\xBCrich"); });
        kept = taken(rk_sprintf_utf8(KLVDT3003E, "Z\xC3\xBCrich"));
    }).join();
    free(rkvx_svc_local_code_page_name);
    rkvx_svc_local_code_page_name = previous;
    zov_uninit();
    EXPECT_EQ(utf8.text, "KLVDT3003E   Invalid queue manager name: \"Z\xFCrich\".\n");
    EXPECT_EQ(utf8.result, static_cast<int>(utf8.text.size()));
    EXPECT_EQ(local.text, "KLVDT3003E   Invalid queue manager name: \"Z\xC3\xBCrich\".\n");
    EXPECT_EQ(kept, local.text);
}

// In the test locale both paths take the catalogue's text, numbered inserts
// in the translation's order; a catalogue text whose conversions are not
// the program's own (%d for %s) gives way to the program's text.
TEST(MessagePrinting, BothPathsTakeTheCatalogueTextThatFits)
{
    setenv("LANG", "de_DE", 1);
    zov_set_nlspath(TRANSLATED_CATALOGS "/%L/%N");
    const std::string version = "KLVDM1101I   Tarvex Lumbrook VX Zesparil, Stand b, Ausgabe a.";
    const std::string qmgr = "KLVDT3003E   Invalid queue manager name: \"QM1\".\n";
    const struct {
        const char *name;
        std::string text;
        std::string expected;
    } printed[] = {
        {"rk_fprintf", intoStream([](FILE *s) { return rk_fprintf(s, KLVDM1101I, "a", "b"); }).text,
         version},
        {"rk_fprintf_utf8",
         intoStream([](FILE *s) { return rk_fprintf_utf8(s, KLVDM1101I, "a", "b"); }).text,
         version},
        {"rk_sprintf", taken(rk_sprintf(KLVDM1101I, "a", "b")), version},
        {"rk_sprintf_utf8", taken(rk_sprintf_utf8(KLVDM1101I, "a", "b")), version},
        {"rk_fprintf", intoStream([](FILE *s) { return rk_fprintf(s, KLVDT3003E, "QM1"); }).text,
         qmgr},
        {"rk_fprintf_utf8",
         intoStream([](FILE *s) { return rk_fprintf_utf8(s, KLVDT3003E, "QM1"); }).text, qmgr},
        {"rk_sprintf", taken(rk_sprintf(KLVDT3003E, "QM1")), qmgr},
        {"rk_sprintf_utf8", taken(rk_sprintf_utf8(KLVDT3003E, "QM1")), qmgr},
    };
    for (const auto &p : printed)
        EXPECT_EQ(p.text, p.expected) << p.name;
}

// Which looked-up texts may stand for a message's compiled text as its
// format: the same arguments by number and type, whatever the numbering or
// the words; never %n, never what C printf would read otherwise.
TEST(MessagePrinting, ALookedUpTextIsAFormatOnlyWithTheCompiledConversions)
{
    const struct {
        const char *text;
        const char *compiled;
        int fits;
    } cases[] = {
        {"Name \"%s\".", "Invalid name: \"%s\".\n", 1},
        {"%2$d then %1$s", "%s and %d", 1},
        {"%1$s %1$s %2$d", "%s and %d", 1},
        {"no inserts at all", "no inserts", 1},
        {"unknown %%", nullptr, 1},
        {"none", "%s", 0},                 // an argument less
        {"%s %s", "%s", 0},                // reads one not passed
        {"%2$s", "%s", 0},
        {"%d", "%s", 0},                   // another type
        {"%ld %d", "%d %d", 0},
        {"%s", nullptr, 0},                // no compiled text: no argument
        {"%s%n", "%s%n", 0},               // %n never
        {"%s%hhn", "%s", 0},
        {"%zd %s", "%s", 0},               // C reads an argument here
        {"%5-d %s", "%d %s", 0},
        {"%1$s %d", "%s %d", 0},           // numbering mixed
        {"%s %.*d", "%s %.*d", 1},
        {"%s %.*d", "%s %d", 0},           // the precision reads one more
    };
    for (const auto &c : cases)
        EXPECT_EQ(rk_print__format_fits(c.text, c.compiled), c.fits)
            << c.text << " / " << (c.compiled ? c.compiled : "none");
}

// Every compiled text may stand for itself, so a catalogue that holds it
// unchanged is always used.
TEST(MessagePrinting, EveryCompiledTextFitsItself)
{
    const rk_msg_entry *tables[] = {vxm_msg_table, vxt_msg_table, vxo_msg_table, vxu_msg_table,
                                    klv_msg_table};
    const uint32_t rows[] = {vxm_msg_table_rows, vxt_msg_table_rows, vxo_msg_table_rows,
                             vxu_msg_table_rows, klv_msg_table_rows};
    for (int t = 0; t < 5; t++)
        for (uint32_t r = 0; r < rows[t]; r++)
            EXPECT_EQ(rk_print__format_fits(tables[t][r].text, tables[t][r].text), 1)
                << tables[t][r].text;
}

TEST(MessagePrinting, TextsOfEveryComponentAreFound)
{
    Printed p = intoStream([](FILE *s) { return rk_fprintf(s, KLVDT3003E, "QM1"); });
    EXPECT_EQ(p.text, "KLVDT3003E   Invalid queue manager name: \"QM1\".\n");
    p = intoStream([](FILE *s) { return rk_fprintf(s, KLVDU2001E); });
    EXPECT_EQ(p.text.rfind("KLVDU2001E   ", 0), 0u) << p.text;
}

void *printWithCancellation(void *arg)
{
    int state = *static_cast<int *>(arg);
    pthread_setcancelstate(state, nullptr);
    intoStream([](FILE *s) { return rk_fprintf(s, KLVDM1100I); });
    intoStream([](FILE *s) { return rk_pgm_fprintf_utf8(s, KLVDM1100I); });
    free(rk_pgm_sprintf(KLVDM1100I));
    free(rk_sprintf_utf8(KLVDM1100I));
    int after = -1;
    pthread_setcancelstate(state, &after);
    return reinterpret_cast<void *>(static_cast<intptr_t>(after));
}

TEST(MessagePrinting, CancellationStateIsPutBack)
{
    for (int state : {PTHREAD_CANCEL_ENABLE, PTHREAD_CANCEL_DISABLE}) {
        pthread_t thread;
        ASSERT_EQ(pthread_create(&thread, nullptr, printWithCancellation, &state), 0);
        void *after = nullptr;
        pthread_join(thread, &after);
        EXPECT_EQ(static_cast<int>(reinterpret_cast<intptr_t>(after)), state);
    }
}

} // namespace
