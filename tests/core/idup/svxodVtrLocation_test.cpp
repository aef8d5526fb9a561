// The guarded walk from the value-query reference to the queue manager's
// value query, over blocks laid out as the queue manager lays them out, and
// over damaged and unreadable ones. Built once per library build:
// EXPECTED_ENTRY is the service-table entry that build must call.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <vx/vxxc.h>

#include <string>
#include <vector>

#include "core/idup/svxodBind.h"
#include "toolkit_test_env.h"
#include "util/rkvxsvc/svc_capture.h"

namespace {

using qguard::svc::MessageCapture;

// sizeof includes the closing zero, so the copy below carries the terminator.
const char kDirectory[] = "/opt/toolkit/from-the-queue-manager";

// Answers only VXSVC_VALUE_TOOLKIT_DIR, and only when *size leaves room for the directory and its
// zero; anything else returns 1.
VXLONG answer(VXLONG value, char *buf, int16_t *size)
{
    if (value != VXSVC_VALUE_TOOLKIT_DIR || *size < static_cast<int16_t>(sizeof kDirectory))
        return 1;
    memcpy(buf, kDirectory, sizeof kDirectory);
    return 0;
}

// Installed in every other table entry, so a walk that calls the wrong entry gets a failure.
VXLONG refuse(VXLONG, char *, int16_t *) { return 1; }

// Two pages: the first readable, the second not. Blocks placed at the end
// of the first page reach into the second.
struct Pages {
    // Members initialise in declaration order, so size is set before base uses it. The constructor
    // then makes the second page PROT_NONE.
    size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    char *base = static_cast<char *>(mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    Pages() { mprotect(base + size, size, PROT_NONE); }
    ~Pages() { munmap(base, 2 * size); }
    char *unreadable() const { return base + size; }
    // Room for n bytes ending 8 bytes into the unreadable page.
    char *straddling(size_t n) const { return base + size + 8 - n; }
};

// Four linked blocks, zsax to zstp to iep to ziep, end at a service table. Each block carries its
// eye-catcher, and only EXPECTED_ENTRY answers.
struct Chain {
    VXZSAX zsax;
    VXZSTP zstp;
    VXIEP iep;
    VXZIEP ziep;
    VXSVCENTRY table[VXSVC_ENTRY_COUNT];
    Chain()
    {
        // Zeroing first leaves every pointer not set below null.
        memset(this, 0, sizeof *this);
        memcpy(zsax.StrucId, VXZSAX_STRUC_ID, 4);
        memcpy(zstp.StrucId, VXZSTP_STRUC_ID, 4);
        memcpy(iep.StrucId, VXIEP_STRUC_ID, 4);
        memcpy(ziep.StrucId, VXZIEP_STRUC_ID, 4);
        zsax.Connection = &zstp;
        zstp.Iep = &iep;
        iep.Ziep = &ziep;
        ziep.ServiceTable = table;
        for (VXSVCENTRY &e : table)
            e.ValueQuery = refuse;
        table[EXPECTED_ENTRY].ValueQuery = answer;
    }
};

struct WalkCase {
    const char *name;
    void (*damage)(Chain *, const Pages &);
    // damage runs on the intact chain before the walk; reference, when set, supplies the pointer
    // handed to the walk.
    void *(*reference)(Chain *, const Pages &); // null: the chain's ZSAX block
    bool found;
};

void PrintTo(const WalkCase &c, std::ostream *os) { *os << c.name; }

class Walk : public ToolkitBinding, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(Walk, ReachesTheValueQueryOrFailsCleanly)
{
    const WalkCase &c = GetParam();
    Pages pages;
    Chain chain;
    if (c.damage != nullptr)
        c.damage(&chain, pages);
    void *ref = c.reference != nullptr ? c.reference(&chain, pages) : &chain.zsax;
    char buffer[256];
    // Filling with 'x' lets bytes the walk leaves alone be told apart from cleared ones.
    memset(buffer, 'x', sizeof buffer);
    MessageCapture capture;
    // Only 255 of the 256 bytes are offered, so the last byte guards against writes past the
    // stated length.
    int rc = svxodGetVtrLocation(ref, buffer, sizeof buffer - 1);
    if (c.found) {
        EXPECT_EQ(rc, 0);
        EXPECT_STREQ(buffer, kDirectory);
        EXPECT_TRUE(capture.ids().empty());
    } else {
        EXPECT_EQ(rc, 2);
        // On failure exactly the offered 255 bytes must be zeroed, with one KLVDO2035E and the
        // guard byte still 'x'.
        EXPECT_EQ(std::string(buffer, sizeof buffer - 1), std::string(sizeof buffer - 1, '\0'));
        EXPECT_EQ(buffer[sizeof buffer - 1], 'x');
        EXPECT_EQ(capture.ids(), std::vector<uint32_t>{KLVDO2035E});
    }
}

// Overwrites the 4-byte id at the block's start, spoiling that block's eye-catcher.
void eye(void *block, const char *id) { memcpy(block, id, 4); }

// Each failing case spoils one link: a wrong id, a null pointer, a pointer into the PROT_NONE
// page, or a refusing entry. Only the intact chain and the ZSTP variant id succeed.
INSTANTIATE_TEST_SUITE_P(
    Blocks, Walk,
    ::testing::Values(
        WalkCase{"intact", nullptr, nullptr, true},
        WalkCase{"connectionVariant", [](Chain *c, const Pages &) { eye(&c->zstp, VXZSTP_STRUC_ID_VARIANT); },
                 nullptr, true},
        WalkCase{"nullReference", nullptr, [](Chain *, const Pages &) -> void * { return nullptr; }, false},
        WalkCase{"unreadableReference", nullptr,
                 [](Chain *, const Pages &p) -> void * { return p.unreadable(); }, false},
        WalkCase{"exitBlockRunsIntoUnreadable", nullptr,
                 [](Chain *c, const Pages &p) -> void * {
                     // The eye-catcher can be read, the pointer after it not.
                     char *at = p.straddling(sizeof(VXZSAX) + 8);
                     // Only 8 bytes of the real block are copied into a span whose last 8 bytes
                     // lie in the PROT_NONE page. The walk must then return 2 instead of faulting.
                     memcpy(at, &c->zsax, 8);
                     return at;
                 },
                 false},
        WalkCase{"exitBlockEye", [](Chain *c, const Pages &) { eye(&c->zsax, "ZSAY"); }, nullptr, false},
        WalkCase{"exitBlockNull", [](Chain *c, const Pages &) { c->zsax.Connection = nullptr; }, nullptr, false},
        WalkCase{"connectionEye", [](Chain *c, const Pages &) { eye(&c->zstp, "ZSTQ"); }, nullptr, false},
        WalkCase{"connectionNull", [](Chain *c, const Pages &) { c->zstp.Iep = nullptr; }, nullptr, false},
        WalkCase{"connectionUnreadable",
                 [](Chain *c, const Pages &p) { c->zsax.Connection = reinterpret_cast<PVXZSTP>(p.unreadable()); },
                 nullptr, false},
        WalkCase{"entryPointsEye", [](Chain *c, const Pages &) { eye(&c->iep, "IEQ "); }, nullptr, false},
        WalkCase{"entryPointsNull", [](Chain *c, const Pages &) { c->iep.Ziep = nullptr; }, nullptr, false},
        WalkCase{"internalEye", [](Chain *c, const Pages &) { eye(&c->ziep, "ZIEQ"); }, nullptr, false},
        WalkCase{"internalUnreadable",
                 [](Chain *c, const Pages &p) { c->iep.Ziep = reinterpret_cast<PVXZIEP>(p.unreadable()); },
                 nullptr, false},
        WalkCase{"serviceTableNull", [](Chain *c, const Pages &) { c->ziep.ServiceTable = nullptr; }, nullptr,
                 false},
        WalkCase{"serviceTableUnreadable",
                 [](Chain *c, const Pages &p) {
                     c->ziep.ServiceTable = reinterpret_cast<VXSVCENTRY *>(p.unreadable());
                 },
                 nullptr, false},
        WalkCase{"queryFails", [](Chain *c, const Pages &) { c->table[EXPECTED_ENTRY].ValueQuery = refuse; },
                 nullptr, false},
        // Only this build's entry counts.
        WalkCase{"onlyOtherEntryAnswers",
                 [](Chain *c, const Pages &) {
                     c->table[EXPECTED_ENTRY].ValueQuery = refuse;
                     // Example: if this build uses entry 13, entry 15 answers instead, and the
                     // walk must still fail because it calls only EXPECTED_ENTRY.
                     c->table[EXPECTED_ENTRY == 13 ? 15 : 13].ValueQuery = answer;
                 },
                 nullptr, false}),
    [](const ::testing::TestParamInfo<WalkCase> &i) { return std::string(i.param.name); });

TEST(CheckPointer, ReadableOnlyWhenEveryByteIs)
{
    Pages pages;
    char local[16] = {};
    // A 1 means every byte of the range is readable, and a 0 means at least one is not, or the
    // pointer is null.
    EXPECT_EQ(svxodCheckPointer(local, sizeof local), 1);
    EXPECT_EQ(svxodCheckPointer(pages.base, pages.size), 1);
    EXPECT_EQ(svxodCheckPointer(nullptr, 4), 0);
    EXPECT_EQ(svxodCheckPointer(pages.unreadable(), 4), 0);
    // straddling(16) starts 8 bytes before the page end. Sixteen bytes from there cross into
    // PROT_NONE and give 0, while the first 8 alone give 1.
    EXPECT_EQ(svxodCheckPointer(pages.straddling(16), 16), 0);
    EXPECT_EQ(svxodCheckPointer(pages.straddling(16), 8), 1);
}

// The probe raises no signal and leaves the process's signal actions alone.
void recordSegv(int) {}

TEST(CheckPointer, LeavesSignalHandlingAlone)
{
    struct sigaction mine = {}, before = {}, after = {};
    mine.sa_handler = recordSegv;
    ASSERT_EQ(sigaction(SIGSEGV, &mine, &before), 0);
    Pages pages;
    EXPECT_EQ(svxodCheckPointer(pages.unreadable(), 4), 0);
    // Restoring returns the action that was in place, which must still be recordSegv after the
    // probe.
    ASSERT_EQ(sigaction(SIGSEGV, &before, &after), 0);
    EXPECT_EQ(after.sa_handler, recordSegv);
}

TEST_F(ToolkitBinding, QueueManagerModeLoadsFromTheQueriedDirectory)
{
    // The answer names the build tree's version-8 toolkit directory.
    static std::string dir;
    dir = variantDir("v8");
    Chain chain;
    chain.table[EXPECTED_ENTRY].ValueQuery = [](VXLONG, char *buf, int16_t *size) -> VXLONG {
        // The copy needs dir.size() + 1 bytes, so a size of dir.size() or less is refused.
        if (static_cast<size_t>(*size) <= dir.size())
            return 1;
        memcpy(buf, dir.c_str(), dir.size() + 1);
        return 0;
    };
    ASSERT_EQ(svxodInitialize(SVXOD_MODE_IEP, nullptr, &chain.zsax), 0);
    EXPECT_EQ(svxodOxleIdup.version, 8);
    // The path comes from dladdr on a symbol the binding resolved, so it names the file that was
    // actually loaded.
    EXPECT_EQ(boundLibrary(), dir + "/lib64/libvtr8oxleidup_64.so");
}

TEST_F(ToolkitBinding, QueueManagerModeFailsWithoutTheQuery)
{
    MessageCapture capture;
    Chain chain;
    // With the ZSAX id spoiled, initialisation must fail with rc 2 and one KLVDO2035E, and leave
    // no toolkit bound.
    eye(&chain.zsax, "ZSAY");
    EXPECT_EQ(svxodInitialize(SVXOD_MODE_IEP, nullptr, &chain.zsax), 2);
    EXPECT_EQ(capture.ids(), std::vector<uint32_t>{KLVDO2035E});
    EXPECT_FALSE(svxodToolkitBound());
}

TEST_F(ToolkitBinding, QueueManagerModeRefusesARelativeDirectory)
{
    Chain chain;
    chain.table[EXPECTED_ENTRY].ValueQuery = [](VXLONG, char *buf, int16_t *) -> VXLONG {
        // The size is ignored and a name without a leading slash is returned, which initialisation
        // must refuse.
        strcpy(buf, "vtr8_64");
        return 0;
    };
    MessageCapture capture;
    EXPECT_EQ(svxodInitialize(SVXOD_MODE_IEP, nullptr, &chain.zsax), 2);
    EXPECT_EQ(capture.ids(), std::vector<uint32_t>{KLVDO2035E});
}

} // namespace
