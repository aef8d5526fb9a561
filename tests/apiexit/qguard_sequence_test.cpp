// Seeded sequences of queuing calls through the loaded exit in real
// processes (see sequence_model.h), every invariant checked after every
// step. A failing sequence is printed with its seed, shrunk by dropping
// steps while it still fails. QGUARD_SEQUENCE_SEED chooses the first seed
// (the short run's are fixed, the long run's drawn and printed).
// The short run is an ordinary test; the long one (label soak) takes its
// step count from QGUARD_SOAK_MESSAGES and is skipped without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "protected_msg.h"
#include "sequence_model.h"

namespace {

const int kShrinkSeconds = 300;

// What a failure is, without the numbers, marks and identifiers that
// differ from run to run: every word holding a digit (decimal or
// hexadecimal) is left out.
std::string kindOf(const std::string &failure)
{
    std::string kind, word;
    for (char c : failure.substr(0, 60) + " ") {
        if (isalnum(static_cast<unsigned char>(c))) {
            word += c;
            continue;
        }
        if (std::none_of(word.begin(), word.end(), [](char w) { return isdigit(static_cast<unsigned char>(w)); }))
            kind += word;
        word.clear();
        if (c != '<' && c != '>')
            kind += c;
    }
    return kind;
}

// Drops steps, larger runs of them first, while the sequence still fails
// the same way (for at most kShrinkSeconds); the shortest such sequence.
std::vector<seq::Step> shrink(std::vector<seq::Step> steps, const std::string &failure)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kShrinkSeconds);
    for (size_t chunk = steps.size() / 2; chunk >= 1; chunk /= 2) {
        for (size_t at = 0; at + chunk <= steps.size() && std::chrono::steady_clock::now() < end;) {
            std::vector<seq::Step> fewer(steps.begin(), steps.begin() + static_cast<long>(at));
            fewer.insert(fewer.end(), steps.begin() + static_cast<long>(at + chunk), steps.end());
            size_t failedAt = 0;
            const std::string failed = seq::runSequence(fewer, &failedAt);
            if (!failed.empty() && kindOf(failed) == kindOf(failure)) {
                fewer.resize(std::min(fewer.size(), failedAt + 1));
                steps = fewer;
            } else {
                at += chunk;
            }
        }
    }
    return steps;
}

// Runs count steps of each seed in turn, one world per seed; fails the
// test with the seed and the shrunk sequence at the first failure.
void runSeeds(unsigned firstSeed, int seeds, size_t count, seq::Reach reach)
{
    ASSERT_TRUE(protected_msg::setUpCredentials());
    for (int i = 0; i < seeds; i++) {
        const unsigned seed = firstSeed + static_cast<unsigned>(i);
        std::vector<seq::Step> steps = seq::generate(seed, count, reach);
        size_t failedAt = 0;
        const auto began = std::chrono::steady_clock::now();
        const std::string failed = seq::runSequence(steps, &failedAt);
        const long ms = static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count());
        printf("seed %u: %zu steps in %ld ms%s\n", seed, count, ms, failed.empty() ? "" : ", failed");
        if (failed.empty())
            continue;
        steps.resize(std::min(steps.size(), failedAt + 1));
        std::vector<seq::Step> shrunk = shrink(steps, failed);
        size_t shrunkAt = 0;
        std::string transcript;
        const std::string shrunkFailure = seq::runSequence(shrunk, &shrunkAt, &transcript);
        std::string text;
        for (const seq::Step &s : shrunk)
            text += "  " + seq::describe(s) + "\n";
        ADD_FAILURE() << "seed " << seed << " failed at step " << failedAt + 1 << " ("
                      << (failedAt < steps.size() ? seq::describe(steps[failedAt]) : "the end") << "): " << failed
                      << "\nshrunk to "
                      << shrunk.size() << " steps (" << shrunkFailure << "):\n"
                      << text << "  its last calls:\n"
                      << transcript;
        return;
    }
}

unsigned firstSeed(unsigned fallback)
{
    const char *seed = getenv("QGUARD_SEQUENCE_SEED");
    return seed != nullptr ? static_cast<unsigned>(strtoul(seed, nullptr, 10)) : fallback;
}

// What the runs hold: everything.
seq::Reach reach()
{
    return seq::Reach();
}

TEST(Sequence, ShortRunsHoldEveryInvariant)
{
    runSeeds(firstSeed(1), 2, seq::shortRunSteps(), reach());
}

TEST(Sequence, FailureKindsLeaveOutNumbersAndIdentifiers)
{
    EXPECT_EQ(kindOf("<M000012> ended twice"), kindOf("<M004711> ended twice"));
    EXPECT_EQ(kindOf("id 414D51C3 of <M000012> ended"), kindOf("id FFEE0017 of <M000345> ended"));
    EXPECT_NE(kindOf("<M000012> ended twice"), kindOf("<M000012> was lost"));
}

seq::Step step(seq::Op op, seq::Actor who, int queue, int slot = 0, long options = 0, long length = 0, int flags = 0,
               int hook = 0)
{
    seq::Step s{op};
    s.hook = hook;
    s.who = who;
    s.queue = queue;
    s.slot = slot;
    s.options = options;
    s.length = length;
    s.flags = flags;
    s.size = 200;
    return s;
}

struct Fixed {
    const char *name;
    std::vector<seq::Step> steps;
};

// Sequences that once failed, each kept as it was found (shrunk).
TEST(Sequence, FoundSequencesHoldEveryInvariant)
{
    using namespace seq;
    const long handle = 1 | 8; // no descriptor: the message handle takes it
    Step unknownCcsid = step(kRawPut, kBob, kTol);
    unknownCcsid.kind = kUnknownCcsid;
    Step tampered = step(kRawPut, kBob, kInt);
    tampered.kind = kTampered;
    const Step withoutErrorQueues = step(kStretch, kBob, 0, 0, 0, 0, 2);
    Step consumeTwo = step(kConsume, kBob, 0);
    consumeTwo.size = 2;
    const Fixed sequences[] = {
        {"a get under the cursor without a descriptor, after a get of another queue's message with the same "
         "message handle, gets the message under the cursor",
         {step(kPut, kAlice, kTol), step(kOpen, kBob, kPlain, 0), step(kPut, kAlice, kPlain),
          step(kGet, kBob, 0, 0, VXGMO_BROWSE_FIRST, 65536, handle), step(kOpen, kBob, kTol, 3),
          step(kGet, kBob, 0, 3, VXGMO_BROWSE_NEXT, 65536), step(kGet, kBob, 0, 3, VXGMO_MSG_UNDER_CURSOR, 1000, handle)}},
        {"a converting consumer that accepts truncation gets a tolerated message of an unknown CCSID truncated "
         "(2079), as on a queue without a policy",
         {step(kOpen, kBob, kTol, 2), unknownCcsid,
          step(kRegister, kBob, 0, 2, VXGMO_CONVERT | VXGMO_ACCEPT_TRUNCATED_MSG, 100), step(kConsume, kBob, 0)}},
        {"a browsed message that another party takes before the application's cursor is on it is not handed: "
         "the browse finds what is there then, and a browse under the cursor finds the message browsed",
         {step(kPut, kAlice, kInt), step(kOpen, kBob, kInt, 0),
          step(kGet, kBob, 0, 0, VXGMO_BROWSE_FIRST, 300, 0, kTakenAfterFirstExitGet),
          step(kGet, kBob, 0, 0, VXGMO_BROWSE_MSG_UNDER_CURSOR, 300)}},
        {"a refused message that no error queue takes goes back on its queue as a new message: a browse under "
         "the cursor that was on it, after a consumer of the same handle refused it, finds nothing there",
         {step(kOpen, kBob, kInt, 3), tampered, step(kGet, kBob, 0, 3, VXGMO_BROWSE_FIRST, 300), withoutErrorQueues,
          step(kRegister, kBob, 0, 3, 0, VXCBD_FULL_MSG_LENGTH), step(kConsume, kBob, 0),
          step(kGet, kBob, 0, 3, VXGMO_BROWSE_MSG_UNDER_CURSOR, 300)}},
        {"the same after a get of the same handle refused it",
         {step(kOpen, kBob, kInt, 3), tampered, step(kGet, kBob, 0, 3, VXGMO_BROWSE_FIRST, 300), withoutErrorQueues,
          step(kGet, kBob, 0, 3, 0, 300), step(kGet, kBob, 0, 3, VXGMO_BROWSE_MSG_UNDER_CURSOR, 300)}},
        {"the same after a refusal the model cannot foresee, under faults of the puts to both error queues",
         {step(kOpen, kBob, kInt, 3), tampered, step(kGet, kBob, 0, 3, VXGMO_BROWSE_FIRST, 300),
          step(kRegister, kBob, 0, 3, 0, VXCBD_FULL_MSG_LENGTH), step(kConsume, kBob, 0, 0, 0, 0, 0, kNoErrorQueueTakes),
          step(kGet, kBob, 0, 3, VXGMO_BROWSE_MSG_UNDER_CURSOR, 300)}},
        {"a browsing consumer that has browsed beside another consumer of its queue (which is handed messages "
         "too long for it) browses next from the cursor a browse of its handle left, though no delivery named it",
         {step(kOpen, kBob, kTol, 0), step(kOpen, kBob, kTol, 2), step(kPut, kAlice, kTol), step(kPut, kAlice, kTol),
          step(kPut, kAlice, kTol), step(kRegister, kBob, 0, 0, 0, 100),
          step(kRegister, kBob, 0, 2, VXGMO_BROWSE_FIRST | VXGMO_BROWSE_NEXT, VXCBD_FULL_MSG_LENGTH, 4), consumeTwo,
          step(kGet, kBob, 0, 2, VXGMO_BROWSE_FIRST, 65536), step(kClose, kBob, 0, 0), consumeTwo}},
    };
    ASSERT_TRUE(protected_msg::setUpCredentials());
    for (const Fixed &f : sequences) {
        size_t failedAt = 0;
        std::string transcript;
        const std::string failed = seq::runSequence(f.steps, &failedAt, &transcript);
        EXPECT_EQ(failed, "") << f.name << ", step " << failedAt + 1 << "\n" << transcript;
    }
}

TEST(Sequence, SoakHoldsEveryInvariant)
{
    const char *count = getenv("QGUARD_SOAK_MESSAGES");
    if (count == nullptr)
        GTEST_SKIP() << "QGUARD_SOAK_MESSAGES not set";
    runSeeds(firstSeed(std::random_device()()), 1, static_cast<size_t>(atol(count)), reach());
}

} // namespace
