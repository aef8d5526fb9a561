// Hex dumps and the formatted-trace call.
#include "display_fixture.h"

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Splits at each newline. getline drops the last one, so "a\n\n" gives "a" and one empty entry.
std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Writes into size bytes followed by 16 guard bytes of 0x7f, so any write past size changes the
// guard. The size goes in through inout and comes back as the text length, with the terminator at
// that index. On a non-zero result an empty string is returned.
std::string dump(const char *title, const void *bytes, size_t length, size_t size, int *result)
{
    std::string out(size + 16, '\x7f');
    size_t inout = size;
    *result = rkvx_dump_buffer(title, bytes, length, &out[0], &inout);
    // Nothing is written past the size given.
    EXPECT_EQ(out.substr(size), std::string(16, '\x7f'));
    if (*result != 0)
        return std::string();
    EXPECT_EQ(out[inout], '\0');
    out.resize(inout);
    return out;
}

TEST(HexDump, LinesAndColumns)
{
    unsigned char bytes[20];
    for (int i = 0; i < 20; i++)
        bytes[i] = static_cast<unsigned char>(i < 16 ? 'A' + i : 0x1f + (i - 16) * 0x60);
    // A space shows as 20 in the hex columns but as '.' in the text column.
    bytes[3] = ' ';
    int result = -1;
    std::string text = dump(nullptr, bytes, sizeof bytes, RKVX_DUMP_SIZE(sizeof bytes), &result);
    ASSERT_EQ(result, 0);
    std::vector<std::string> lines = linesOf(text);
    ASSERT_EQ(lines.size(), 3u) << text;
    char address[32];
    snprintf(address, sizeof address, "%p:", static_cast<void *>(bytes));
    // The address is padded to 18 columns, followed by four space-led groups of eight hex digits,
    // two spaces and 16 characters: 18 + 36 + 2 + 16 = 72.
    std::string first = address + std::string(18 - strlen(address), ' ') +
                        " 41424320 45464748 494A4B4C 4D4E4F50  ABC.EFGHIJKLMNOP";
    EXPECT_EQ(lines[0], first);
    EXPECT_EQ(lines[0].size(), 72u);
    // The last line shows only its four bytes.
    snprintf(address, sizeof address, "%p:", static_cast<void *>(bytes + 16));
    // The three missing groups take 27 columns and the two separating spaces make 29, so the text
    // column lines up with a full line.
    EXPECT_EQ(lines[1], address + std::string(18 - strlen(address), ' ') + " 1F7FDF3F" +
                            std::string(29, ' ') + "...?");
    EXPECT_EQ(lines[2], "Total size 20");
}

TEST(HexDump, SizesAndTitles)
{
    unsigned char bytes[40] = {};
    struct Case {
        const char *title;
        size_t length;
        size_t size;
        int result;
        size_t lines; // with the total line
    } cases[] = {
        {nullptr, 0, RKVX_DUMP_SIZE(0), 0, 1},
        {nullptr, 16, RKVX_DUMP_SIZE(16), 0, 2},
        {nullptr, 40, RKVX_DUMP_SIZE(40), 0, 4},
        {"title", 40, RKVX_DUMP_SIZE(40), 0, 5},
        {nullptr, 40, RKVX_DUMP_SIZE(40) - 1, -1, 0},
        {nullptr, 0, 191, -1, 0},
    };
    for (const Case &c : cases) {
        testing::internal::CaptureStdout();
        int result = 99;
        std::string text = dump(c.title, bytes, c.length, c.size, &result);
        std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.result) << c.length << " " << c.size;
        // Only a failing call prints, once, to standard output.
        EXPECT_EQ(said, c.result == 0 ? "" : "buffer too small\n");
        EXPECT_EQ(linesOf(text).size(), c.lines) << text;
        if (c.title != nullptr) {
            EXPECT_EQ(linesOf(text)[0], "--- title ---");
        }
    }
    size_t size = 500;
    EXPECT_EQ(rkvx_dump_buffer(nullptr, bytes, 1, nullptr, &size), -1);
}

// A title longer than the room the size leaves is cut, never written past
// the buffer.
TEST(HexDump, LongTitleStaysInsideTheBuffer)
{
    unsigned char bytes[16] = {};
    std::string title(1000, 'T');
    int result = -1;
    std::string text = dump(title.c_str(), bytes, sizeof bytes, RKVX_DUMP_SIZE(sizeof bytes), &result);
    EXPECT_EQ(result, 0);
    // The cut title fills the buffer: the text is one byte short of the size, and that byte holds
    // the terminator.
    EXPECT_EQ(text.size(), RKVX_DUMP_SIZE(sizeof bytes) - 1);
    EXPECT_EQ(text.substr(0, 8), "--- TTTT");
}

TEST_F(Displays, DumpAndFormattedTraces)
{
    const char bytes[] = "0123456789abcdefXYZ";
    std::string out = shown([&](rk_svc_handle h, uint32_t s, uint32_t l) {
        rkvx_display_dump_buffer(h, s, l, bytes, 19);
    });
    std::vector<std::string> lines = linesOf(out);
    ASSERT_EQ(lines.size(), 6u) << out;
    // The display adds one empty line before the dump and two after its total line.
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1].substr(18), " 30313233 34353637 38396162 63646566  0123456789abcdef");
    EXPECT_EQ(lines[2].substr(18), " 58595A" + std::string(31, ' ') + "XYZ");
    EXPECT_EQ(lines[3], "Total size 19");
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[5], "");

    out = shown([](rk_svc_handle h, uint32_t s, uint32_t l) { rkvx_debug(h, s, l, "a.cpp", 12, "value %d", 7); });
    EXPECT_EQ(out, "a.cpp-12\nvalue 7\n\n");
    // An empty formatted text shows nothing, not even the file-line header.
    out = shown([](rk_svc_handle h, uint32_t s, uint32_t l) { rkvx_debug(h, s, l, "a.cpp", 12, "%s", ""); });
    EXPECT_EQ(out, "");
    std::string big(5000, 'x');
    out = shown([&](rk_svc_handle h, uint32_t s, uint32_t l) { rkvx_debug(h, s, l, "b", 1, "%s", big.c_str()); });
    // The formatted text is cut to 4095 characters, while the header and the blank line after it
    // stay.
    EXPECT_EQ(out, "b-1\n" + std::string(4095, 'x') + "\n\n");
}

} // namespace
