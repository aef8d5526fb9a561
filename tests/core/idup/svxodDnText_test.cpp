// Distinguished names written for the toolkit's recipient lookup.
#include <gtest/gtest.h>

#include <string>

#include "core/idup/svxodProtect.h"
#include "util/dn/svxud.h"

namespace {

// A DN as written, and the exact text the toolkit form must have.
struct DnCase {
    const char *in;
    const char *out;
};

class DnText : public ::testing::TestWithParam<DnCase> {};

TEST_P(DnText, WritesTheSameNameInTheToolkitsForm)
{
    const DnCase &c = GetParam();
    // Twice the input plus three leaves room for quoting and escaping every character. For
    // example, the 20-character "CN=alice,O=Test,C=XX" gets 43 bytes. The 'x' fill shows whether
    // the writer clears what it does not use.
    const size_t size = 2 * strlen(c.in) + 3;
    std::string out(size, 'x');
    ASSERT_EQ(normaliseDNString(&out[0], c.in, size), 0);
    EXPECT_STREQ(out.c_str(), c.out);
    // Searching from the terminator onward proves that every byte up to the full size was zeroed,
    // not just the one terminator.
    EXPECT_EQ(out.find_first_not_of('\0', strlen(c.out)), std::string::npos) << "buffer cleared after the text";
    // The text names the same DN: no escaped character changed its structure.
    // (The system's own parser reads no escapes inside quotes; the toolkit
    // does, and the protection tests import such a recipient.)
    if (strchr(c.out, '\\') == nullptr) {
        EXPECT_EQ(svxudCompareDNStrings(c.in, out.c_str()), 0);
    }
}

// These cases cover several rules. Blanks around '=' and ',' are dropped. Escaped special
// characters turn the value into a quoted one. A value already quoted is kept. '+' joining
// attribute values survives. An escaped quote or backslash stays escaped inside the quotes. UTF-8
// bytes pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Names, DnText,
    ::testing::Values(DnCase{"CN=alice,O=Test,C=XX", "CN=alice,O=Test,C=XX"},
                      DnCase{"CN = alice , O = Test", "CN=alice,O=Test"},
                      DnCase{"CN=Smith\\, John,O=Org", "CN=\"Smith, John\",O=Org"},
                      DnCase{"CN=\"Smith, John\",O=Org", "CN=\"Smith, John\",O=Org"},
                      DnCase{"CN=multi+UID=m001,O=Test,C=XX", "CN=multi+UID=m001,O=Test,C=XX"},
                      DnCase{"CN=\\#odd\\+name\\=x\\;y\\\"z,O=Test,C=XX", "CN=\"#odd+name=x;y\\\"z\",O=Test,C=XX"},
                      DnCase{"CN=a\\\\b,O=Test", "CN=\"a\\\\b\",O=Test"},
                      DnCase{"CN=a\\+b+OU=c\\=d", "CN=\"a+b\"+OU=\"c=d\""},
                      DnCase{"CN=x\\<y\\>z", "CN=\"x<y>z\""},
                      DnCase{"CN=J\xC3\xBCrgen M\xC3\xBCller,O=Test", "CN=J\xC3\xBCrgen M\xC3\xBCller,O=Test"}));

// Each of these returns -1: a null input or output, empty text, a type without '=', and an empty
// component between commas.
TEST(DnTextFailures, InvalidEmptyOrTooLongFails)
{
    char out[64];
    EXPECT_EQ(normaliseDNString(out, nullptr, sizeof out), -1);
    EXPECT_EQ(normaliseDNString(out, "", sizeof out), -1);
    EXPECT_EQ(normaliseDNString(out, "CN", sizeof out), -1);
    EXPECT_EQ(normaliseDNString(out, "CN=a,,O=b", sizeof out), -1);
    EXPECT_EQ(normaliseDNString(nullptr, "CN=a", sizeof out), -1);
}

TEST(DnTextFailures, TheTextAndItsNulMustStayBelowTheSize)
{
    // "CN=a,O=b": 8 characters.
    const struct {
        size_t size;
        int rc;
    } cases[] = {{8, -1}, {9, -1}, {10, 0}, {4, -1}, {0, -1}};
    for (const auto &c : cases) {
        // Four guard bytes past the size catch any overrun. On failure, even the bytes below the
        // size must stay untouched.
        std::string out(c.size + 4, '#');
        EXPECT_EQ(normaliseDNString(&out[0], "CN=a,O=b", c.size), c.rc) << c.size;
        if (c.rc != 0) {
            EXPECT_EQ(out, std::string(c.size + 4, '#')) << "nothing written for size " << c.size;
        }
    }
}

} // namespace
