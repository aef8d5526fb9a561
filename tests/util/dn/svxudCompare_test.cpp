// Comparison of DNs and the toolkit's acceptance check.
#include "util/dn/svxud.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {

TEST(DnCompare, Strings)
{
    struct Case {
        const char *a;
        const char *b;
        int result;
    } cases[] = {
        {"CN=a", "CN=a", 0},
        {"CN=Alice, O=Org", "CN=Alice,O=Org", 0},
        {"CN=a+OU=b", "OU=b+CN=a", 0},
        {"CN=a,O=b", "O=b,CN=a", -1},
        {"cn=a", "CN=a", -1},
        {"CN=a", "CN=A", -1},
        {"CN=AB", "CN=#4142", 0},
        {"CN=AB", "CN=\\41\\42", 0},
        {"CN=a", "CN=a,O=b", -1},
        {"CN=a+OU=b", "CN=a,OU=b", -1},
        {"CN=ab", "CN=a", -1},
        {"CN=", "CN=", 0},
        // multi-valued RDNs compare as multisets of pairs
        {"CN=a+CN=a", "CN=a+OU=b", -1},
        {"CN=a+OU=b", "CN=a+CN=a", -1},
        {"CN=a+CN=a+OU=b", "OU=b+CN=a+CN=a", 0},
        {"CN=a+CN=a+OU=b", "CN=a+OU=b+OU=b", -1},
        // a string that does not parse is never equal
        {"CN", "CN", -1},
        {"CN=a", "CN=a=b", -1},
        // a value with U+0000 does not parse, so it cannot equal a shorter one
        {"CN=alice\\00x", "CN=alice", -1},
        // U+FEFF written in hex stays in the value, as it does when written
        // plainly
        {"CN=\\EF\\BB\\BFalice", "CN=alice", -1},
        {"CN=#EFBBBF616C696365", "CN=alice", -1},
        {"CN=a\\EF\\BB\\BFb", "CN=ab", -1},
        {"CN=\\EF\\BB\\BFalice", "CN=\xEF\xBB\xBF" "alice", 0},
        {"CN=#EFBBBF616C696365", "CN=\xEF\xBB\xBF" "alice", 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(svxudCompareDNStrings(c.a, c.b), c.result) << c.a << " / " << c.b;
        EXPECT_EQ(svxudCompareDNStrings(c.b, c.a), c.result) << c.b << " / " << c.a;
    }
    EXPECT_EQ(svxudCompareDNStrings(nullptr, "CN=a"), -1);
}

TEST(DnCompare, ParsedDns)
{
    SvxudDn *a = svxudProcessDN("CN=x", nullptr, nullptr);
    SvxudDn *b = svxudProcessDN(" CN = x ", nullptr, nullptr);
    EXPECT_EQ(svxudCompareDNs(a, b), 0);
    EXPECT_EQ(svxudCompareDNs(a, a), 0);
    EXPECT_EQ(svxudCompareDNs(a, nullptr), -1);
    EXPECT_EQ(svxudCompareDNs(nullptr, nullptr), -1);
    svxudDestroyDN(&a);
    svxudDestroyDN(&b);
}

TEST(DnToolkitCheck, Acceptance)
{
    setlocale(LC_ALL, "C");
    struct Case {
        const char *dn;
        int valid;
    } cases[] = {
        {"CN=a,O=b", 1},
        {"CN=a", 1},
        {"O=b, CN=a, C=DE", 1},
        {"CN=", 1},
        {"O=b", 0},
        {"CN=a+OU=b", 0},
        {"cn=a", 0},
        {"Cn=a", 0},
        {"2.5.4.3=a", 0},
        {"CN1=a,CN=b", 0},
        {"CN=a,O=b\\", 0},
        {"", 0},
        {"CNN=a", 0},
        // Control characters, raw or in UTF-8, never: one would break the
        // line a DN is written on. Escaped, a line feed is two characters.
        {"CN=a\nb,O=b", 0},
        {"CN=a,O=b\r", 0},
        {"CN=a\tb", 0},
        {"CN=a\x7f", 0},
        {"CN=a\xc2\x85", 0},
        {"CN=\xc3\xa9", 1},
        {"CN=a\\0Ab", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(svxudIsValidVentrelDNString(c.dn), c.valid) << c.dn;
    EXPECT_EQ(svxudIsValidVentrelDNString(nullptr), 0);
}

} // namespace
