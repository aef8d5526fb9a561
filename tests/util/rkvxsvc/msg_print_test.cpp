// Catalogued message printing for commands: destination, prefix, newline
// and result of each member.
#include "util/rkvxsvc/rk_msg_print.h"
#include "util/rkvxsvc/rk_svc.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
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

int viaVfprintf(FILE *stream, uint32_t id, ...)
{
    va_list args;
    va_start(args, id);
    int n = rk_vfprintf(stream, id, args);
    va_end(args);
    return n;
}

int viaPgmVfprintf(FILE *stream, uint32_t id, ...)
{
    va_list args;
    va_start(args, id);
    int n = rk_pgm_vfprintf(stream, id, args);
    va_end(args);
    return n;
}

int viaVprintf(uint32_t id, ...)
{
    va_list args;
    va_start(args, id);
    int n = rk_vprintf(id, args);
    va_end(args);
    return n;
}

int viaPgmVprintf(uint32_t id, ...)
{
    va_list args;
    va_start(args, id);
    int n = rk_pgm_vprintf(id, args);
    va_end(args);
    return n;
}

const std::string kVersion = "KLVDM1101I   Tarvex Lumbrook VX Zesparil build one : two.";

struct Member {
    const char *name;
    Printed printed;
    bool prefixed;
};

TEST(MessagePrinting, EachMemberWritesTheFormattedTextWhereItShould)
{
    const Member members[] = {
        {"rk_printf", onStdout([] { return rk_printf(KLVDM1101I, "one", "two"); }), false},
        {"rk_vprintf", onStdout([] { return viaVprintf(KLVDM1101I, "one", "two"); }), false},
        {"rk_pgm_printf", onStdout([] { return rk_pgm_printf(KLVDM1101I, "one", "two"); }), true},
        {"rk_pgm_vprintf", onStdout([] { return viaPgmVprintf(KLVDM1101I, "one", "two"); }),
         true},
        {"rk_fprintf",
         intoStream([](FILE *s) { return rk_fprintf(s, KLVDM1101I, "one", "two"); }), false},
        {"rk_vfprintf",
         intoStream([](FILE *s) { return viaVfprintf(s, KLVDM1101I, "one", "two"); }), false},
        {"rk_pgm_fprintf",
         intoStream([](FILE *s) { return rk_pgm_fprintf(s, KLVDM1101I, "one", "two"); }), true},
        {"rk_pgm_vfprintf",
         intoStream([](FILE *s) { return viaPgmVfprintf(s, KLVDM1101I, "one", "two"); }), true},
    };
    for (const Member &m : members) {
        // No program sets a name, so the prefix is a colon and two blanks.
        EXPECT_EQ(m.printed.text, m.prefixed ? ":  " + kVersion + "\n" : kVersion) << m.name;
        EXPECT_EQ(m.printed.result, static_cast<int>(kVersion.size())) << m.name;
    }
}

TEST(MessagePrinting, TheStreamMembersWriteNothingToStandardOutput)
{
    Printed out = onStdout([] {
        return rk_pgm_fprintf(stderr, KLVDM1100I) + rk_fprintf(stderr, KLVDM1100I);
    });
    EXPECT_EQ(out.text, "");
}

TEST(MessagePrinting, AnUnknownIdPrintsTheUnknownText)
{
    Printed p = intoStream([](FILE *s) { return rk_fprintf(s, 0x386e4fffu, "ignored"); });
    EXPECT_EQ(p.text, "Unknown message number 0x386e4fff");
    EXPECT_EQ(p.result, 33);
    char *text = rk_print__get_text(0x12345678u);
    EXPECT_STREQ(text, "Unknown message number 0x12345678");
    free(text);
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
