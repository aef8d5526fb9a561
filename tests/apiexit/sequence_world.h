// The world of the sequence test: a queue manager of its own with queues
// under an integrity, a privacy and a tolerating policy and one without,
// the exit loaded through qm.ini, and four actor processes that load it:
// alice (a listed signer), bob (the receiving application, a recipient of
// the privacy queue), carol (a signer no policy lists) and a second
// receiving application with bob's keys that runs as an ordinary user (no
// administrator of the queue manager). The test process itself is the
// attacker: its connection, made before the exit was switched on, puts
// crafted messages raw and looks at every queue as stored.
#ifndef SEQUENCE_WORLD_H
#define SEQUENCE_WORLD_H

#include <memory>
#include <string>
#include <vector>

#include "engine_env.h"
#include "sequence_peer.h"
#include "vxtest_qm.h"

namespace seq {

enum QueueIndex { kInt, kPriv, kTol, kPlain, kAppQueues, kErrorQ = kAppQueues, kDeadQ, kAllQueues };
extern const char *const kQueueNames[kAllQueues];

enum Actor { kAlice, kBob, kCarol, kOrdinary, kActors };

// A message as stored on a queue.
struct Stored {
    std::string data, format;
    long ccsid;
};

class World {
public:
    World();
    ~World();
    World(const World &) = delete;
    World &operator=(const World &) = delete;
    // Sets everything up; false with the cause in *why.
    bool start(std::string *why);
    // One command to an actor; false when it gave no answer (crash or hang).
    bool ask(Actor who, const std::string &command, std::string *answer);
    // The same in two halves, so that the test can act while the actor works.
    bool send(Actor who, const std::string &command);
    bool receive(Actor who, std::string *answer);
    // Puts bytes raw (no exit) to an application queue; a twin carries the
    // message and correlation identifiers every other twin carries.
    bool putRaw(int queue, const std::string &bytes, const std::string &format, long ccsid, bool persistent,
                bool twin = false);
    // Deletes the error and dead-letter queues (present false), empty, or
    // defines them again.
    bool errorQueues(bool present);
    // Every message of each queue, in queue order, as stored.
    std::vector<std::vector<Stored>> scan();
    // Gets at most most messages of a queue away (raw), oldest first; how
    // many, and their bytes in *taken when asked.
    size_t drain(int queue, size_t most = static_cast<size_t>(-1), std::vector<std::string> *taken = nullptr);
    // vxmadm hook with the arguments after the queue manager's name.
    bool hook(const std::vector<std::string> &arguments);
    // Ends the actors; their failures (status, standard error) in *report.
    bool finish(std::string *failures);
    // The last commands to the actors and their answers, one a line.
    std::string transcript() const;
    // A sanitizer's or the C library's report of an actor so far; empty when none.
    std::string trouble() const;

private:
    bool policy(int queue, const std::vector<std::string> &options, std::string *why);
    bool openRaw(int queue, std::string *why);
    std::unique_ptr<vxtest::TempQm> qm_;
    std::unique_ptr<engine_test::TempDir> keys_;
    std::unique_ptr<vxtest::Conn> raw_;
    VXHOBJ handles_[kAllQueues];
    std::unique_ptr<SequencePeer> actors_[kActors];
    std::string errors_[kActors];
    pid_t pids_[kActors] = {};
    std::vector<std::string> transcript_;
    std::string sent_[kActors]; // a command sent and not yet answered
};

// The answer timeout of an actor, longer under the sanitizers.
int answerTimeoutMs();
// The steps of each seed of the short run: long enough to reach delivery
// faults, fewer under the sanitizers.
size_t shortRunSteps();

} // namespace seq

#endif
