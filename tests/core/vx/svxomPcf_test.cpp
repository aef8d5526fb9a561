/*
 * Tests the PCF helpers: parsing a buffer into a message's parameter list, walking that list,
 * building string, byte-string and list structures, writing a message back to a buffer, and an
 * exact reading that visits each structure through a callback. Bytes builds test messages word by
 * word in host order, and header() writes a 36-byte header whose ninth word is the parameter
 * count. Parsing copies each message into a heap block of exactly its size, so an out-of-bounds
 * read shows up under a sanitizer. The walk tests swap the list's node search for a counting one
 * to bound how many nodes a walk passes.
 */
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/vx/svxomPcf.h"

namespace {

// A PCF message as raw 32-bit words and bytes, in this machine's order.
class Bytes {
public:
    // Copies exactly the 4 bytes of v as laid out in memory, so fields come out in host order.
    Bytes &word(VXLONG v)
    {
        const char *p = reinterpret_cast<const char *>(&v);
        b_.insert(b_.end(), p, p + 4);
        return *this;
    }
    // Appends raw characters with no terminator or padding; callers add any padding themselves.
    Bytes &text(const std::string &t)
    {
        b_.insert(b_.end(), t.begin(), t.end());
        return *this;
    }
    Bytes &header(VXLONG count)
    {
        // Nine words make 36 bytes: VXCFT_USER, a StrucLength of 36, six further words, and the
        // count last.
        return word(VXCFT_USER).word(36).word(3).word(0).word(1).word(1).word(0).word(0).word(count);
    }
    const char *data() const { return b_.data(); }
    VXLONG size() const { return static_cast<VXLONG>(b_.size()); }

private:
    std::vector<char> b_;
};

struct Parsed {
    int rc;
    VXLONG listed;
};

Parsed parse(const Bytes &b)
{
    PFCmessage *m = svxomCreatePcfMessage();
    // A private copy of exactly the message's length, so that ASan sees
    // any read beyond it.
    char *copy = static_cast<char *>(malloc(static_cast<size_t>(b.size())));
    memcpy(copy, b.data(), static_cast<size_t>(b.size()));
    // listed is the node count of the message's list, not the header's count, so it shows how many
    // structures were actually kept.
    Parsed p = {svxomBufferToPcf(copy, b.size(), m), static_cast<VXLONG>(m->params->count)};
    svxomFreePcfMessage(m);
    free(copy);
    return p;
}

struct ParseCase {
    const char *what;
    Bytes message;
    int rc;
    VXLONG listed;
};

TEST(PcfParse, ChecksEveryStructureAgainstTheBufferAndItself)
{
    // Each case gives the return code (0 accepted, 2 refused) and how many structures were listed.
    // Every refused case lists none, even the one whose only structure is a well-formed integer
    // but whose header counts 0x7fffffff. In the overflow case, 0x10000 times 0x10000 is 2^32,
    // which wraps to 0 in 32 bits.
    const ParseCase cases[] = {
        {"header says no parameters", Bytes().header(0).text("garbage!"), 0, 0},
        {"integer", Bytes().header(1).word(3).word(16).word(1).word(7), 0, 1},
        {"integer with StrucLength 22 is accepted",
         Bytes().header(1).word(3).word(22).word(1).word(7).text("zzzzzz"), 0, 1},
        {"string of StrucLength 22", Bytes().header(1).word(4).word(22).word(1).word(0).word(2).text("ab"), 2, 0},
        {"string", Bytes().header(1).word(4).word(24).word(1).word(0).word(4).text("abcd"), 0, 1},
        {"type 7 is skipped", Bytes().header(2).word(7).word(8).word(3).word(16).word(1).word(7), 0, 1},
        {"structure beyond the buffer", Bytes().header(1).word(3).word(32).word(1).word(7), 2, 0},
        {"StrucLength below 8", Bytes().header(2).word(9).word(4).word(3).word(16).word(1).word(7), 2, 0},
        {"StrucLength 0 never loops", Bytes().header(3).word(99).word(0).word(0).word(0), 2, 0},
        {"negative StrucLength", Bytes().header(1).word(3).word(-16).word(1).word(7), 2, 0},
        {"integer below its fixed part", Bytes().header(1).word(3).word(12).word(1), 2, 0},
        {"string below its fixed part", Bytes().header(1).word(4).word(16).word(1).word(0), 2, 0},
        {"negative StringLength", Bytes().header(1).word(4).word(24).word(1).word(0).word(-1).text("abcd"), 2, 0},
        {"StringLength beyond the structure",
         Bytes().header(2).word(4).word(24).word(1).word(0).word(400).text("abcd").word(3).word(16).word(1).word(1), 2, 0},
        {"byte string beyond its structure", Bytes().header(1).word(9).word(20).word(1).word(8).text("abcd"), 2, 0},
        {"string list Count x StringLength beyond the structure",
         Bytes().header(1).word(6).word(32).word(1).word(0).word(2).word(8).text("abcdefgh"), 2, 0},
        {"string list whose product overflows 32 bits",
         Bytes().header(1).word(6).word(32).word(1).word(0).word(0x10000).word(0x10000).text("abcdefgh"), 2, 0},
        {"string list", Bytes().header(1).word(6).word(40).word(1).word(0).word(2).word(8).text("abcdefghABCDEFGH"), 0, 1},
        {"integer list beyond its structure", Bytes().header(1).word(5).word(20).word(1).word(2).word(1), 2, 0},
        {"ParameterCount beyond what the buffer holds", Bytes().header(0x7fffffff).word(3).word(16).word(1).word(7), 2, 0},
        {"buffer shorter than a header", Bytes().word(1).word(36), 2, 0},
    };
    // Each case parses into a fresh message, and its description is printed with any failing
    // expectation.
    for (const ParseCase &c : cases) {
        Parsed p = parse(c.message);
        EXPECT_EQ(p.rc, c.rc) << c.what;
        EXPECT_EQ(p.listed, c.listed) << c.what;
    }
}

TEST(PcfParse, RefusesMissingArguments)
{
    PFCmessage *m = svxomCreatePcfMessage();
    Bytes b = Bytes().header(0);
    // A null buffer, a zero length and a null message each give 2.
    EXPECT_EQ(svxomBufferToPcf(nullptr, 36, m), 2);
    EXPECT_EQ(svxomBufferToPcf(b.data(), 0, m), 2);
    EXPECT_EQ(svxomBufferToPcf(b.data(), b.size(), nullptr), 2);
    svxomFreePcfMessage(m);
}

// A walk goes on from the parameter it returned last; any other parameter
// still gives the one after it, one not in the message none; after the
// parameters are cleared a walk starts on the new ones.
TEST(PcfWalk, NextOfAnyParameterAlsoAfterAClear)
{
    PFCmessage *m = svxomCreatePcfMessage();
    std::vector<void *> params;
    VXLONG reason = 0;
    for (const char *text : {"AAAA", "BBBB", "CCCC"}) {
        PVXCFST s = nullptr;
        ASSERT_EQ(svxomPcfString(text, 4, 1, &s, &reason), 0);
        ASSERT_EQ(svxomAddParam(m, s), 0);
        params.push_back(s);
    }
    // A structure never added to the message, used both before and after the clear.
    VXCFIN stranger = VXCFIN_DEFAULT;
    // Each pair is an argument for svxomGetNextParam and the result expected. The sequence jumps
    // back and ahead, so walks resume from parameters other than the last one returned.
    struct {
        void *previous;
        void *next;
    } steps[] = {
        {nullptr, params[0]}, {params[0], params[1]}, {params[1], params[2]},
        {params[2], nullptr}, {params[0], params[1]}, {params[2], nullptr},
        {params[1], params[2]}, {&stranger, nullptr}, {params[0], params[1]},
    };
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; i++)
        EXPECT_EQ(svxomGetNextParam(m, steps[i].previous), steps[i].next) << i;
    // The last node returned is freed by the clear: it is no place to go on
    // from.
    EXPECT_EQ(svxomGetNextParam(m, params[0]), params[1]);
    // The clear empties the list: the count drops to 0 and a walk from nullptr finds nothing.
    svxomClearParams(m);
    EXPECT_EQ(svxomGetParamCount(m), 0);
    EXPECT_EQ(svxomGetNextParam(m, nullptr), nullptr);
    PVXCFST s = nullptr;
    ASSERT_EQ(svxomPcfString("DDDD", 4, 1, &s, &reason), 0);
    ASSERT_EQ(svxomAddParam(m, s), 0);
    // With the new list, the stranger still gives nullptr; a walk from nullptr then starts at the
    // DDDD parameter and ends after it.
    EXPECT_EQ(svxomGetNextParam(m, &stranger), nullptr);
    EXPECT_EQ(svxomGetNextParam(m, nullptr), s);
    EXPECT_EQ(svxomGetNextParam(m, s), nullptr);
    svxomInitializePcfMessage(m);
    svxomFreePcfMessage(m);
}

// Nodes the list's search passed over, counted by a search put in the
// message's list in place of its own.
size_t g_searched = 0;
// The list's own search, saved so countingFindNode can delegate to it and the test can restore it.
SvxuListNode *(*g_findNode)(SvxuList *, const void *) = nullptr;

// Counts the nodes from the head up to the match, or every node when there is no match. It then
// returns the saved search's answer, so the walk's results are unchanged.
SvxuListNode *countingFindNode(SvxuList *list, const void *element)
{
    for (SvxuListNode *n = list->head; n != nullptr; n = n->next) {
        g_searched++;
        if (n->element == element)
            break;
    }
    return g_findNode(list, element);
}

// A walk over every parameter of a long message reaches each next one from
// the one before without searching the list from its head, so the nodes
// passed grow with the count, not with its square.
TEST(PcfWalk, AWalkOverManyParametersPassesEachNodeOnce)
{
    // If every step searched from the head, steps passing 1, 2 and so on up to 4096 nodes would
    // add up to 4096 × 4097 / 2 = 8,392,704 nodes, far above the bound of 4096 checked below.
    const VXLONG count = 4096;
    Bytes b = Bytes().header(count);
    for (VXLONG i = 0; i < count; i++)
        b.word(VXCFT_INTEGER).word(16).word(1000 + i).word(i);
    PFCmessage *m = svxomCreatePcfMessage();
    ASSERT_EQ(svxomBufferToPcf(b.data(), b.size(), m), 0);
    ASSERT_EQ(svxomGetParamCount(m), count);
    g_findNode = m->params->listFindNode;
    // The counter is installed only after parsing, so only the walk's searches are counted.
    m->params->listFindNode = countingFindNode;
    g_searched = 0;
    VXLONG walked = 0;
    for (void *p = svxomGetNextParam(m, nullptr); p != nullptr; p = svxomGetNextParam(m, p)) {
        PVXCFIN in = nullptr;
        // A result of 1 means the parameter is an integer and in now points at it.
        ASSERT_EQ(svxomCastToIntParam(p, &in), 1);
        EXPECT_EQ(in->Value, walked++);
    }
    EXPECT_EQ(walked, count);
    EXPECT_LE(g_searched, static_cast<size_t>(count));
    // Puts the list's own search back before the message and its list are freed.
    m->params->listFindNode = g_findNode;
    svxomFreePcfMessage(m);
}

TEST(PcfParse, WalkEndsAtTheLastListedParameterAfterASkippedOne)
{
    // Integer id 1 with value 7, then an 8-byte structure of type 7, then integer id 2 with value
    // 8; the header counts all three.
    Bytes b = Bytes().header(3).word(3).word(16).word(1).word(7).word(7).word(8).word(3).word(16).word(2).word(8);
    PFCmessage *m = svxomCreatePcfMessage();
    ASSERT_EQ(svxomBufferToPcf(b.data(), b.size(), m), 0);
    // The count comes from the header (3), although the walk below finds only two parameters.
    EXPECT_EQ(svxomGetParamCount(m), 3);
    void *first = svxomGetNextParam(m, nullptr);
    void *second = svxomGetNextParam(m, first);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(svxomGetNextParam(m, second), nullptr);
    PVXCFIN in = nullptr;
    PVXCFST st = nullptr;
    EXPECT_EQ(svxomCastToIntParam(second, &in), 1);
    EXPECT_EQ(in->Value, 8);
    // Casting an integer to a string gives 0 and sets st to nullptr.
    EXPECT_EQ(svxomCastToStringParam(second, &st), 0);
    EXPECT_EQ(st, nullptr);
    svxomFreePcfMessage(m);
}

TEST(PcfBuild, StringIsBlankPaddedToItsLength)
{
    PVXCFST s = nullptr;
    VXLONG reason = 0;
    // "ABC" in an 8-byte field: StrucLength 28 is the 20-byte fixed part plus 8, and the value is
    // padded with blanks.
    ASSERT_EQ(svxomPcfString("ABC", 8, 2112, &s, &reason), 0);
    EXPECT_EQ(s->StrucLength, 28);
    EXPECT_EQ(s->StringLength, 8);
    EXPECT_EQ(std::string(s->String, 8), "ABC     ");
    free(s);
    // A length of 6 is refused with the string length reason, and the byte-string builder refuses
    // it with its own reason.
    EXPECT_EQ(svxomPcfString("ABC", 6, 2112, &s, &reason), 2);
    EXPECT_EQ(reason, VXRCCF_CFST_STRING_LENGTH_ERR);
    PVXCFBS b = nullptr;
    EXPECT_EQ(svxomPcfByteString("ABC", 6, 7002, &b, &reason), 2);
    EXPECT_EQ(reason, VXRCCF_CFBS_STRING_LENGTH_ERR);
}

TEST(PcfBuild, ListHasOneEntryPerElementAndHonoursItsMaximum)
{
    SvxuList *names = SvxuListCreate();
    char a[] = "Q.A", b[] = "Q.B", c[] = "Q.C";
    names->listPushBack(names, a);
    names->listPushBack(names, b);
    names->listPushBack(names, c);
    PVXCFSL s = nullptr;
    VXLONG reason = 0;
    // A maximum of 0 puts no limit on the three names. With 48-byte entries, StrucLength is 24 + 3
    // × 48 = 168.
    ASSERT_EQ(svxomPcfList(names, 0, 48, 2, nullptr, &s, &reason), 0);
    EXPECT_EQ(s->StrucLength, 168);
    EXPECT_EQ(s->Count, 3);
    // The second entry starts one 48-byte entry past the 24-byte fixed part and is padded with
    // blanks.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(s) + 24 + 48, 48), "Q.B" + std::string(45, ' '));
    free(s);
    // A maximum of 2 is below the three entries, so the build fails with the count reason.
    EXPECT_EQ(svxomPcfList(names, 2, 48, 2, nullptr, &s, &reason), 2);
    EXPECT_EQ(reason, VXRCCF_CFSL_COUNT_ERROR);
    // Entries of 3 bytes: the structure is zero-padded to a multiple of 4.
    ASSERT_EQ(svxomPcfList(names, 0, 3, 2, nullptr, &s, &reason), 0);
    // 24 + 3 × 3 = 33 bytes, rounded up to 36.
    EXPECT_EQ(s->StrucLength, 36);
    EXPECT_EQ(s->StringLength, 3);
    EXPECT_EQ(std::string(s->Strings, 9), "Q.AQ.BQ.C");
    // Byte 33 is the first padding byte, right after "Q.C".
    EXPECT_EQ(reinterpret_cast<const char *>(s)[24 + 9], '\0');
    free(s);
    // The names are stack arrays; the list struct itself is released by free after its nodes are
    // destroyed.
    names->listDestroyAll(names, 0, nullptr);
    free(names);
}

TEST(PcfSerialise, WritesHeaderAndParametersOrReportsTheNeededLength)
{
    PFCmessage *m = svxomCreatePcfMessage();
    PVXCFST s = nullptr;
    VXLONG reason = 0, needed = 0;
    ASSERT_EQ(svxomPcfString("NAME", 8, 6, &s, &reason), 0);
    ASSERT_EQ(svxomAddParam(m, s), 0);
    // Adding a parameter also raises the header's count.
    EXPECT_EQ(svxomGetHeader(m)->ParameterCount, 1);
    char buffer[64];
    // 63 bytes is one short: the result is 1, and needed becomes 64, the 36-byte header plus the
    // 28-byte string.
    EXPECT_EQ(svxomPcfToBuffer(buffer, 63, m, 1, &needed), 1);
    EXPECT_EQ(needed, 64);
    ASSERT_EQ(svxomPcfToBuffer(buffer, 64, m, 1, &needed), 0);
    // Only the first 32 bytes are compared; the last header word holds the count of 1.
    EXPECT_EQ(memcmp(buffer, &DefaultCFH, 32), 0);
    // The parameter follows the 36-byte header unchanged.
    EXPECT_EQ(memcmp(buffer + 36, s, 28), 0);
    EXPECT_EQ(svxomPcfToBuffer(nullptr, 64, m, 1, &needed), 2);
    EXPECT_EQ(svxomPcfToBuffer(buffer, 64, nullptr, 1, &needed), 2);
    // The round trip reads the same structure back.
    PFCmessage *back = svxomCreatePcfMessage();
    // Reading the 64 written bytes back gives a first parameter identical to s.
    ASSERT_EQ(svxomBufferToPcf(buffer, 64, back), 0);
    EXPECT_EQ(memcmp(svxomGetNextParam(back, nullptr), s, 28), 0);
    svxomFreePcfMessage(back);
    svxomInitializePcfMessage(m);
    // Initializing the message empties its parameter list.
    EXPECT_EQ(svxomGetParamCount(m), 0);
    svxomFreePcfMessage(m);
}

} // namespace

namespace {

// What an exact reading saw: its result and reason, each structure visited
// (type, and 1 when a group owns it), and how many were listed.
struct Reading {
    int rc = -1;
    VXLONG reason = 0;
    // One pair per structure the callback sees: its type, and 1 when a group owns it.
    std::vector<std::pair<VXLONG, int>> visited;
    // listed counts the list's nodes; count is the header's count as svxomGetParamCount reports
    // it.
    VXLONG listed = 0, count = 0;
};

// Records the structure and returns 0 so the walk goes on.
int record(const void *structure, int inGroup, void *arg)
{
    static_cast<Reading *>(arg)->visited.push_back({svxomGetParamType(structure), inGroup});
    return 0;
}

Reading readExactly(const Bytes &b)
{
    PFCmessage *m = svxomCreatePcfMessage();
    char *copy = static_cast<char *>(malloc(static_cast<size_t>(b.size()) + 1));
    memcpy(copy, b.data(), static_cast<size_t>(b.size()));
    Reading r;
    // svxomVisitParams returns the result and writes the reason through its last argument.
    r.rc = svxomVisitParams(copy, b.size(), m, record, &r, &r.reason);
    r.listed = static_cast<VXLONG>(m->params->count);
    r.count = svxomGetParamCount(m);
    svxomFreePcfMessage(m);
    free(copy);
    return r;
}

// Appends a 16-byte integer structure with the given parameter id and value.
Bytes &integer(Bytes &b, VXLONG id, VXLONG value)
{
    return b.word(VXCFT_INTEGER).word(16).word(id).word(value);
}

// Appends a 16-byte group header whose last word is the number of structures it owns that follow.
Bytes &group(Bytes &b, VXLONG id, VXLONG owned)
{
    return b.word(VXCFT_GROUP).word(16).word(id).word(owned);
}

} // namespace

// An exact reading accounts for every byte: the structures the header
// counts and those each group owns, each as long as its content padded to
// four bytes, of a type PCF defines, and nothing after them. Each fault is
// named by its reason; every structure is visited, nested ones marked.
TEST(PcfExactReading, EveryByteBelongsToAStructureOfItsExactLength)
{
    using V = std::vector<std::pair<VXLONG, int>>;
    struct Case {
        const char *what;
        Bytes message;
        int rc;
        VXLONG reason;
        V visited;
        VXLONG listed;
    };
    // The header counts two structures: group 8001 and integer 8. Group 8001 owns a string and
    // group 8002, and group 8002 owns integer 7. So group 8002 and integer 7 are both marked as
    // owned.
    Bytes nested = Bytes().header(2);
    group(nested, 8001, 2).word(4).word(24).word(1).word(0).word(4).text("abcd");
    group(nested, 8002, 1);
    integer(nested, 7, 7);
    integer(nested, 8, 8);
    // The first integer claims 32 bytes; the second integer's 16 bytes fill the slack.
    Bytes slackInt = Bytes().header(1).word(3).word(32).word(1).word(7);
    integer(slackInt, 237, 4);
    // The header counts one structure, but two integers follow.
    Bytes afterCount = Bytes().header(1);
    integer(integer(afterCount, 236, 2), 237, 4);
    Bytes negativeGroup = Bytes().header(1);
    group(negativeGroup, 8001, -1);
    // The group claims two owned structures, but only one integer follows.
    Bytes groupPastEnd = Bytes().header(1);
    integer(group(groupPastEnd, 8001, 2), 236, 2);
    // The padded cases work out as 20 + 8 = 28 for five characters and 24 + 12 = 36 for three
    // 3-byte list entries. Visited entries show what the callback saw before a fault was found,
    // and a failing group is reported with the integer length reason.
    const Case cases[] = {
        {"groups, nested ones included",
         nested, 0, 0, V{{20, 0}, {4, 1}, {20, 1}, {3, 1}, {3, 0}}, 1},
        {"a string of 5 characters padded to 8",
         Bytes().header(1).word(4).word(28).word(1).word(0).word(5).text(std::string("abcde\0\0\0", 8)), 0, 0,
         V{{4, 0}}, 1},
        {"a string list of three 3-byte entries padded to 12",
         Bytes().header(1).word(6).word(36).word(1).word(0).word(3).word(3).text(std::string("abcdefghi\0\0\0", 12)),
         0, 0, V{{6, 0}}, 1},
        {"no parameter counted and nothing after", Bytes().header(0), 0, 0, V{}, 0},
        {"no parameter counted, bytes after", Bytes().header(0).text("garbage!"), 2,
         VXRCCF_CFH_PARM_COUNT_ERROR, V{}, 0},
        {"a negative count", Bytes().header(-1), 2, VXRCCF_CFH_PARM_COUNT_ERROR, V{}, 0},
        {"a negative count, bytes after", Bytes().header(-1).word(3).word(16).word(1).word(7), 2,
         VXRCCF_CFH_PARM_COUNT_ERROR, V{}, 0},
        {"an integer with slack", slackInt, 2, VXRCCF_CFIN_LENGTH_ERROR, V{}, 0},
        {"a string with slack",
         Bytes().header(1).word(4).word(28).word(1).word(0).word(4).text("abcdefgh"), 2,
         VXRCCF_CFST_LENGTH_ERROR, V{}, 0},
        {"a string list with slack",
         Bytes().header(1).word(6).word(36).word(1).word(0).word(1).word(4).text("abcdefghijkl"), 2,
         VXRCCF_CFSL_LENGTH_ERROR, V{}, 0},
        {"a group with slack", Bytes().header(1).word(20).word(20).word(8001).word(0).word(0), 2,
         VXRCCF_CFIN_LENGTH_ERROR, V{}, 0},
        {"a structure after the count", afterCount, 2, VXRCCF_CFH_PARM_COUNT_ERROR, V{{3, 0}}, 1},
        {"bytes after the structures",
         Bytes().header(1).word(3).word(16).word(1).word(7).word(0), 2,
         VXRCCF_CFH_PARM_COUNT_ERROR, V{{3, 0}}, 1},
        {"a type PCF does not define", Bytes().header(1).word(77).word(16).word(2113).word(1), 2,
         VXRCCF_CFH_TYPE_ERROR, V{}, 0},
        {"an event header's type", Bytes().header(1).word(VXCFT_EVENT).word(16).word(2113).word(1),
         2, VXRCCF_CFH_TYPE_ERROR, V{}, 0},
        {"a user header's type", Bytes().header(1).word(VXCFT_USER).word(16).word(2113).word(1),
         2, VXRCCF_CFH_TYPE_ERROR, V{}, 0},
        // StrucLength no multiple of four: the type's length reason, as for
        // any StrucLength other than the content takes.
        {"a string not padded to four bytes",
         Bytes().header(1).word(4).word(22).word(1).word(0).word(2).text("ab"), 2,
         VXRCCF_CFST_LENGTH_ERROR, V{}, 0},
        {"a byte string not padded to four bytes",
         Bytes().header(1).word(9).word(19).word(1).word(3).text("abc"), 2,
         VXRCCF_CFST_LENGTH_ERROR, V{}, 0},
        {"a string list not padded to four bytes",
         Bytes().header(1).word(6).word(27).word(1).word(0).word(1).word(3).text("abc"), 2,
         VXRCCF_CFSL_LENGTH_ERROR, V{}, 0},
        {"a group owning more than follows", groupPastEnd, 2, VXRCCF_COMMAND_FAILED,
         V{{20, 0}, {3, 1}}, 0},
        {"a negative group count", negativeGroup, 2, VXRCCF_CFH_PARM_COUNT_ERROR, V{}, 0},
        {"more counted than the buffer holds", Bytes().header(2).word(3).word(16).word(1).word(7),
         2, VXRCCF_COMMAND_FAILED, V{{3, 0}}, 1},
        {"a string whose length runs past it",
         Bytes().header(1).word(4).word(24).word(1).word(0).word(5).text("abcd"), 2,
         VXRCCF_COMMAND_FAILED, V{}, 0},
        {"a buffer shorter than a header", Bytes().word(1).word(36), 2, VXRCCF_COMMAND_FAILED, V{},
         0},
    };
    for (const Case &c : cases) {
        Reading r = readExactly(c.message);
        EXPECT_EQ(r.rc, c.rc) << c.what;
        EXPECT_EQ(r.reason, c.reason) << c.what;
        EXPECT_EQ(r.visited, c.visited) << c.what;
        EXPECT_EQ(r.listed, c.listed) << c.what;
        // Only messages of at least 36 bytes hold a whole header to compare. Even a failed or
        // negative reading must report the header's own count.
        if (c.message.size() >= 36) {
            VXCFH h;
            memcpy(&h, c.message.data(), sizeof h);
            EXPECT_EQ(r.count, h.ParameterCount) << c.what << ": the header keeps its count";
        }
    }
}

int stopAtSecond(const void *, int, void *arg)
{
    // Counts visits through arg and returns 7 on the second; the walk then stops and hands 7 back.
    return ++*static_cast<int *>(arg) == 2 ? 7 : 0;
}

TEST(PcfExactReading, AVisitorStopsTheWalk)
{
    Bytes b = Bytes().header(3);
    integer(integer(integer(b, 1, 1), 2, 2), 3, 3);
    int seen = 0;
    VXLONG reason = 0;
    // No message is passed here; seen staying at 2 shows the third integer was never visited.
    EXPECT_EQ(svxomVisitParams(b.data(), b.size(), nullptr, stopAtSecond, &seen, &reason), 7);
    EXPECT_EQ(seen, 2);
}
