// The sequence test's steps and its model of the queues: what each queue
// holds in queue order, bob's handles (queue, browse cursor, consumer), and
// where every message put so far has ended. Expected outcomes come from the
// model alone (what an unprotected queue would show, with failing messages
// of a protected queue refused); after every step the model is checked
// against the answers and against the queues as stored.
#ifndef SEQUENCE_MODEL_H
#define SEQUENCE_MODEL_H

#include <map>
#include <random>
#include <string>
#include <vector>

#include "sequence_world.h"

namespace seq {

// Messages by who made them: alice through the exit (a listed signer), and
// the attacker's raw ones (signed by carol, a signer no policy lists, and
// the rest); bob and carol put through the exit only where no policy is.
enum Kind { kGood, kUnlisted, kTampered, kWrongRecipient, kUnprotected, kGrowing, kUnknownCcsid, kBadHeader, kKinds };

// kStretch sets how the world runs from then on (flags): 1 without message
// tokens, 2 without error and dead-letter queues.
enum Op {
    kPut, kPut1, kRawPut, kOpen, kClose, kGet, kCommit, kBackout, kRegister, kDeregister, kConsume, kSubscribe,
    kStretch
};

struct Step {
    Op op;
    Actor who = kBob;
    int queue = kInt; // -1: no object descriptor
    int slot = 0;     // bob's handle slot (kUnknownSlot is never opened); alice puts on hers of the queue;
                      // the ordinary user gets on a handle of the step's own
    Kind kind = kGood;
    int size = 0;
    long options = 0; // get or consumer options (no syncpoint)
    long length = 0;  // buffer length or MaxMsgLength
    long ccsid = 1208;
    int flags = 0;    // as the actor takes them; a registration's 4: beside the other consumers,
                      // a consume's 1: beside a rival getter, a put's 32: a blank format, a raw
                      // put's 64: a twin (the identifiers of every other twin)
    int hook = 0;     // fault injected for this step (0: none)
};

const int kUnknownSlot = 7;
// The fault of a step (Step::hook) that answers the exit's second get of
// the step's queue with 2033, as when another party took the message.
const int kTakenAfterFirstExitGet = 8;
// The fault of a step that fails every put-one to the error and dead-letter
// queues: a refused message goes back on its own queue.
const int kNoErrorQueueTakes = 10;

std::string describe(const Step &step);

// What a run may hold beyond the rest: gets without a descriptor under
// syncpoint if persistent, faults on the puts to the error and dead-letter
// queues, a rival getter beside the consumers, gets by message handle
// without properties, the ordinary user's gets, and stretches of steps
// without message tokens and without the error queues.
struct Reach {
    bool unitsWithoutDescriptor = true;
    bool queueFaults = true;
    bool rivals = true;
    bool noProperties = true;
    bool ordinaryUser = true;
    bool withoutTokens = true;
    bool withoutErrorQueues = true;
};

// A seeded run of steps.
std::vector<Step> generate(unsigned seed, size_t count, Reach reach = Reach());

// Runs the steps in a world of their own; empty when every invariant held,
// else what failed and at which step (*failedAt, 0-based), with the last
// commands to the actors and their answers in *transcript.
std::string runSequence(const std::vector<Step> &steps, size_t *failedAt, std::string *transcript = nullptr);

} // namespace seq

#endif
