// The shared option parser of the policy commands: argument vectors and
// every value they leave behind.
#include "cmd/policy/svxtpParams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Follows next pointers from head. A null list yields an empty vector, so an unset list compares
// equal to an empty one.
std::vector<std::string> strings(SvxuList *list)
{
    std::vector<std::string> out;
    for (SvxuListNode *n = list != nullptr ? list->head : nullptr; n != nullptr; n = n->next)
        out.push_back(static_cast<const char *>(n->element));
    return out;
}

// Maps a null getter result to the same "(unset)" that Values uses as its default.
std::string text(const char *s)
{
    return s != nullptr ? s : "(unset)";
}

// Everything the getters show, in one comparable record.
struct Values {
    // These defaults are what the getters report when nothing is set, so after disposal current()
    // must equal a default-built Values.
    std::string qmgr = "(unset)", pname = "(unset)", errorQueue = "(unset)";
    int32_t sign = -1, enc = -1, remove = -1, exportFlag = -1, tolerate = -1;
    std::vector<std::string> recipients, signers;

    bool operator==(const Values &o) const
    {
        return qmgr == o.qmgr && pname == o.pname && errorQueue == o.errorQueue &&
               sign == o.sign && enc == o.enc && remove == o.remove &&
               exportFlag == o.exportFlag && tolerate == o.tolerate &&
               recipients == o.recipients && signers == o.signers;
    }
};

// Lets gtest print a mismatch field by field under the option letters.
std::ostream &operator<<(std::ostream &os, const Values &v)
{
    os << "m=" << v.qmgr << " p=" << v.pname << " v=" << v.errorQueue << " s=" << v.sign
       << " e=" << v.enc << " remove=" << v.remove << " export=" << v.exportFlag
       << " t=" << v.tolerate << " r=[";
    for (const auto &r : v.recipients)
        os << "'" << r << "'";
    os << "] a=[";
    for (const auto &a : v.signers)
        os << "'" << a << "'";
    return os << "]";
}

// Reads each getter once. Audit, quality and the queue list are left out and are checked on their
// own in LeavesTheValues.
Values current()
{
    Values v;
    v.qmgr = text(svxtpGetQmgr());
    v.pname = text(svxtpGetPname());
    v.errorQueue = text(svxtpGetErrorQueue());
    v.sign = svxtpGetSignAlgo();
    v.enc = svxtpGetEncAlgo();
    v.remove = svxtpGetRemoveFlag();
    v.exportFlag = svxtpGetExportFlag();
    v.tolerate = svxtpGetTolerateFlag();
    v.recipients = strings(svxtpGetRecipientList());
    v.signers = strings(svxtpGetSignerList());
    return v;
}

// result is the return value and errorCode is what the call leaves in its out parameter; values is
// compared only when result is 0.
struct ParseCase {
    std::vector<std::string> args; // after the program name
    int result;
    int errorCode;
    Values values;
};

// Values with a few fields set.
Values with(std::initializer_list<std::pair<const char *, std::string>> fields)
{
    Values v;
    // Keys are option letters. r and a append, so repeated keys build lists in order; unknown keys
    // are ignored.
    for (const auto &f : fields) {
        std::string k = f.first;
        if (k == "m") v.qmgr = f.second;
        else if (k == "p") v.pname = f.second;
        else if (k == "v") v.errorQueue = f.second;
        else if (k == "s") v.sign = std::stoi(f.second);
        else if (k == "e") v.enc = std::stoi(f.second);
        else if (k == "remove") v.remove = std::stoi(f.second);
        else if (k == "export") v.exportFlag = std::stoi(f.second);
        else if (k == "t") v.tolerate = std::stoi(f.second);
        else if (k == "r") v.recipients.push_back(f.second);
        else if (k == "a") v.signers.push_back(f.second);
    }
    return v;
}

class Parse : public ::testing::TestWithParam<ParseCase> {
protected:
    // The parser keeps its values between calls, so each case disposes of them and the next one
    // starts from the unset state.
    void TearDown() override { svxtpDisposeParams(); }
};

TEST_P(Parse, LeavesTheValues)
{
    const ParseCase &c = GetParam();
    // Arguments go into mutable strings because the parser can rewrite them in place, as
    // ParseTrimming shows. argc counts the program name but not the null terminator.
    std::vector<std::string> storage = {"cmd"};
    storage.insert(storage.end(), c.args.begin(), c.args.end());
    std::vector<char *> argv;
    for (std::string &s : storage)
        argv.push_back(&s[0]);
    argv.push_back(nullptr);
    // 99 is not an expected code, so every row proves the parser wrote the out parameter,
    // including -1 on success.
    int errorCode = 99;
    EXPECT_EQ(svxtpProcessParameters(static_cast<int>(storage.size()), argv.data(), &errorCode),
              c.result);
    EXPECT_EQ(errorCode, c.errorCode);
    if (c.result == 0) {
        EXPECT_EQ(current(), c.values);
    }
    // None of the parsed options sets audit, quality or the queue list, whatever the row.
    EXPECT_EQ(svxtpGetAudit(), -1);
    EXPECT_EQ(svxtpGetQop(), -1);
    EXPECT_TRUE(strings(svxtpGetQueueList()).empty());
}

// Error codes: -2 for a bad encryption keyword, -3 for a bad signature keyword, -4 for a bad
// toleration value, and -1 for the rest and for success. Encryption codes: NONE 0, RC2 1, DES 2,
// 3DES 3, AES128 4, AES256 5. Signature codes: NONE 0, MD5 1, SHA1 2, SHA256 4, SHA384 5, SHA512
// 6. Example: "-export X" matches -e, X is no keyword, so the code is -2. A repeated -export
// passes where a repeated -remove fails.
const ParseCase parseCases[] = {
    {{}, 0, -1, {}},
    {{"-m", "QM1", "-p", "Q1", "-s", "SHA256", "-a", "CN=a", "-e", "AES256", "-r", "CN=b", "-r",
      "CN=c"},
     0,
     -1,
     with({{"m", "QM1"}, {"p", "Q1"}, {"s", "4"}, {"e", "5"}, {"a", "CN=a"}, {"r", "CN=b"},
           {"r", "CN=c"}})},
    // Encryption keywords match as prefixes, in table order.
    {{"-e", "AES256X"}, 0, -1, with({{"e", "5"}})},
    {{"-e", "DESX"}, 0, -1, with({{"e", "2"}})},
    {{"-e", "3DES"}, 0, -1, with({{"e", "3"}})},
    {{"-e", "NONE"}, 0, -1, with({{"e", "0"}})},
    {{"-e", "RC2"}, 0, -1, with({{"e", "1"}})},
    {{"-e", "AES128"}, 0, -1, with({{"e", "4"}})},
    {{"-e", "aes256"}, -1, -2, {}},
    // Signature keywords match exactly.
    {{"-s", "MD5"}, 0, -1, with({{"s", "1"}})},
    {{"-s", "SHA1"}, 0, -1, with({{"s", "2"}})},
    {{"-s", "SHA384"}, 0, -1, with({{"s", "5"}})},
    {{"-s", "SHA512"}, 0, -1, with({{"s", "6"}})},
    {{"-s", "NONE"}, 0, -1, with({{"s", "0"}})},
    {{"-s", "sha1"}, -1, -3, {}},
    {{"-s", "SHA1X"}, -1, -3, {}},
    {{"-t", "1yes"}, 0, -1, with({{"t", "1"}})},
    {{"-t", "0"}, 0, -1, with({{"t", "0"}})},
    {{"-t", "2"}, -1, -4, {}},
    {{"-t", ""}, -1, -4, {}},
    // The last bad value met decides the error code.
    {{"-s", "MD6", "-t", "x"}, -1, -3, {}},
    // Repeats of single-valued options end the parse.
    {{"-m", "QM1", "-m", "QM2"}, -1, -1, {}},
    {{"-p", "A", "-p", "B"}, -1, -1, {}},
    {{"-v", "A", "-v", "B"}, -1, -1, {}},
    {{"-s", "MD5", "-s", "MD5"}, -1, -1, {}},
    {{"-e", "RC2", "-e", "RC2"}, -1, -1, {}},
    {{"-t", "1", "-t", "1"}, -1, -1, {}},
    {{"-remove", "-remove"}, -1, -1, {}},
    {{"-export", "-export"}, 0, -1, with({{"export", "1"}})},
    {{"-a", "CN=x", "-a", "CN=y"}, 0, -1, with({{"a", "CN=x"}, {"a", "CN=y"}})},
    // Flags consume only themselves.
    {{"-m", "QM1", "-export"}, 0, -1, with({{"m", "QM1"}, {"export", "1"}})},
    {{"-m", "QM1", "-export", "-p", "Q1"}, 0, -1,
     with({{"m", "QM1"}, {"export", "1"}, {"p", "Q1"}})},
    {{"-remove", "-m", "QM1"}, 0, -1, with({{"remove", "1"}, {"m", "QM1"}})},
    // Options are prefixes: "-mQM1" is -m, "-remove X" is -r X, "-export X"
    // is -e X (a bad algorithm, so the flag follows and X is left over).
    {{"-mQM1", "QM2"}, 0, -1, with({{"m", "QM2"}})},
    {{"-remove", "CN=x"}, 0, -1, with({{"r", "CN=x"}})},
    {{"-export", "AES128"}, 0, -1, with({{"e", "4"}})},
    {{"-export", "X"}, -1, -2, {}},
    {{"-v", "ERRQ"}, 0, -1, with({{"v", "ERRQ"}})},
    // Values never begin with a hyphen; names are copied untrimmed.
    {{"-p", "-x"}, -1, -1, {}},
    {{"-m"}, -1, -1, {}},
    {{"-a", "-CN=x"}, -1, -1, {}},
    {{"-m", " QM1 "}, 0, -1, with({{"m", " QM1 "}})},
    {{"-a", " \t CN=a, O=b \n"}, 0, -1, with({{"a", "CN=a, O=b"}})},
    {{"-r", "   "}, 0, -1, with({{"r", ""}})},
    {{"QM1"}, -1, -1, {}},
    {{"-x"}, -1, -1, {}},
    {{"-"}, -1, -1, {}},
};

INSTANTIATE_TEST_SUITE_P(Table, Parse, ::testing::ValuesIn(parseCases));

// Sets every option once, then disposes. Every getter must be back to unset, and each list getter
// must return null rather than an empty list.
TEST(ParseDisposal, UnsetsEveryValue)
{
    std::vector<std::string> storage = {"cmd", "-m", "Q", "-p", "P", "-v", "E", "-s", "SHA1",
                                        "-e", "RC2", "-t", "1", "-a", "CN=a", "-r", "CN=b",
                                        "-remove", "-export"};
    std::vector<char *> argv;
    for (std::string &s : storage)
        argv.push_back(&s[0]);
    argv.push_back(nullptr);
    int errorCode = 0;
    // 19 is the program name plus the eighteen options and values.
    ASSERT_EQ(svxtpProcessParameters(19, argv.data(), &errorCode), 0);
    svxtpDisposeParams();
    EXPECT_EQ(current(), Values());
    EXPECT_EQ(svxtpGetRecipientList(), nullptr);
    EXPECT_EQ(svxtpGetSignerList(), nullptr);
    EXPECT_EQ(svxtpGetQueueList(), nullptr);
}

// The trimmed value is written back into the caller's own buffer, so the argument strings must be
// writable.
TEST(ParseTrimming, HappensInTheArgumentVector)
{
    char value[] = "  CN=a  ";
    char *argv[] = {const_cast<char *>("cmd"), const_cast<char *>("-r"), value, nullptr};
    int errorCode = 0;
    ASSERT_EQ(svxtpProcessParameters(3, argv, &errorCode), 0);
    EXPECT_STREQ(value, "CN=a");
    svxtpDisposeParams();
}

struct NameCase {
    const char *name;
    int maxLength;
    int valid;
};

// Letters, digits, dot, underscore and hyphen pass, as "A.b_c-9" shows. The length limit is
// inclusive: 48 of 48 and 2 of 2 pass, one more fails. An empty name passes, while null, blanks,
// other symbols and non-ASCII bytes fail. Both named checks use 48.
TEST(NameCheck, AcceptsOnlyTheNameCharactersUpToTheLength)
{
    const std::string n48(48, 'Q'), n49(49, 'Q');
    const NameCase cases[] = {
        {"", 48, 1},          {"Q1", 48, 1},          {"A.b_c-9", 48, 1}, {n48.c_str(), 48, 1},
        {n49.c_str(), 48, 0}, {"Q 1", 48, 0},         {"Q#1", 48, 0},     {"Q$1", 48, 0},
        {"Q1\n", 48, 0},      {"\xc3\xa9", 48, 0},    {"abc", 2, 0},      {"ab", 2, 1},
        {nullptr, 48, 0},
    };
    for (const NameCase &c : cases)
        EXPECT_EQ(svxtpIsValidVXName(c.name, c.maxLength), c.valid)
            << (c.name ? c.name : "(null)") << " " << c.maxLength;
    EXPECT_EQ(svxtpIsValidQueueManagerName(n48.c_str()), 1);
    EXPECT_EQ(svxtpIsValidQueueManagerName(n49.c_str()), 0);
    EXPECT_EQ(svxtpIsValidPolicyName(n48.c_str()), 1);
    EXPECT_EQ(svxtpIsValidPolicyName(n49.c_str()), 0);
}

// A DN of exactly the given length in bytes.
std::string dnOfLength(size_t length)
{
    // length must be at least three, the size of the prefix, because the subtraction is unsigned.
    std::string dn = "CN=";
    dn += std::string(length - dn.size(), 'x');
    return dn;
}

// The limit counts bytes, not characters. Lowercase "cn=x", an empty string and null are all
// rejected.
TEST(DnCheck, CountsBytesAndAsksTheToolkitCheck)
{
    EXPECT_EQ(svxtpIsValidDN("CN=a,O=b"), 1);
    EXPECT_EQ(svxtpIsValidDN(dnOfLength(1024).c_str()), 1);
    EXPECT_EQ(svxtpIsValidDN(dnOfLength(1025).c_str()), 0);
    // 512 two-byte characters: 1024 bytes in all with the "CN=" and one more.
    std::string wide = "CN=x";
    // Four bytes of "CN=x" plus 510 two-byte sequences make 4 + 1020 = 1024 bytes, exactly the
    // limit.
    for (int i = 0; i < 510; i++)
        wide += "\xc3\xa9";
    ASSERT_EQ(wide.size(), 1024u);
    EXPECT_EQ(svxtpIsValidDN(wide.c_str()), 1);
    EXPECT_EQ(svxtpIsValidDN((wide + "y").c_str()), 0);
    EXPECT_EQ(svxtpIsValidDN("cn=x"), 0);
    EXPECT_EQ(svxtpIsValidDN(""), 0);
    EXPECT_EQ(svxtpIsValidDN(nullptr), 0);
}

} // namespace
