/*
 * Sets up the world that a sequence runs in: a temporary queue manager with its queues and their
 * policies, the exit registered in its configuration, and one actor process per actor with its own
 * key configuration. A raw connection holds a handle on every queue, through which putRaw places
 * the attacker's messages, scan browses what is stored and drain takes messages away. ask pairs
 * send with receive and keeps a short transcript of the exchanges. start must succeed before the
 * rest is used; finish (also run by the destructor) ends the actors and judges how they ended.
 */
#include "sequence_world.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <fstream>
#include <sstream>

#include "protected_msg.h"

namespace seq {

// Indexed by the queue numbers of sequence_world.h, so the order here must match them.
const char *const kQueueNames[kAllQueues] = {"INT.Q", "PRIV.Q", "TOL.Q", "PLAIN.Q", "SYSTEM.PROTECTION.ERROR.QUEUE",
                                             "SYSTEM.DEAD.LETTER.QUEUE"};

namespace {

const char *const kActorNames[kActors] = {"alice", "bob", "carol", "ordinary"};
// The ordinary user takes bob's key database and label, but start gives it a copy of its own.
const char *const kKeyDatabases[kActors] = {"VTR_PKI_KDB_ALICE", "VTR_PKI_KDB_BOB", "VTR_PKI_KDB_CAROL",
                                            "VTR_PKI_KDB_BOB"};
const char *const kLabels[kActors] = {"alice", "bob", "carol", "bob"};
// The identifiers of every twin put raw.
const char kTwinId[] = "TWIN MESSAGE OF THE TEST";

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Sanitized builds run slower, so they wait longer for answers and make shorter runs.
#define SEQUENCE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SEQUENCE_SANITIZED 1
#endif
#endif

} // namespace

#ifdef SEQUENCE_SANITIZED
// Sanitized: 120 s per answer and 200 steps in a short run; otherwise 30 s and 1500 steps.
int answerTimeoutMs() { return 120000; }
size_t shortRunSteps() { return 200; }
#else
int answerTimeoutMs() { return 30000; }
size_t shortRunSteps() { return 1500; }
#endif

World::World()
{
    // The unusable handle marks a queue not open, so the destructor skips it.
    for (VXHOBJ &h : handles_)
        h = VXHO_UNUSABLE_HOBJ;
}

World::~World()
{
    std::string ignored;
    // The actors end first, so that they disconnect before the raw handles close and the raw
    // connection goes; their failures are not reported here.
    finish(&ignored);
    for (VXHOBJ &h : handles_)
        if (raw_ && h != VXHO_UNUSABLE_HOBJ)
            raw_->close(&h);
    raw_.reset();
    // Removes the logs that each actor process left.
    for (pid_t pid : pids_)
        if (pid > 0)
            vxtest::remove_stale_logs(pid);
}

bool World::policy(int queue, const std::vector<std::string> &options, std::string *why)
{
    // The queue's policy options follow the queue name; when poledit fails, *why holds its output.
    std::vector<std::string> argv = {POLEDIT, "-m", qm_->name(), "-p", kQueueNames[queue]};
    argv.insert(argv.end(), options.begin(), options.end());
    vxtest::RunResult r = vxtest::run(argv);
    if (r.status != 0)
        *why = "poledit: " + r.out + r.err;
    return r.status == 0;
}

// The ordinary user's copy of a key database and its configuration file:
// the stash and the configuration are its own, closed to everyone else.
static bool giveToOrdinaryUser(const std::string &database, const std::string &copy, const std::string &conf,
                               std::string *why)
{
    engine_test::copyKeyDatabase(database, copy, 0644, 0600);
    // The stash and configuration go to the unprivileged user only when the test can switch users;
    // otherwise they stay as copied and this still succeeds.
    for (const std::string &own : {copy + ".sth", conf})
        if (vxtest::can_switch_user() && chown(own.c_str(), vxtest::kNobody, static_cast<gid_t>(-1)) != 0)
            return *why = "the ordinary user's files could not be given to it", false;
    return true;
}

bool World::start(std::string *why)
{
    // Replaces any earlier queue manager.
    qm_.reset(new vxtest::TempQm);
    for (int q = 0; q < kAppQueues; q++)
        qm_->define(kQueueNames[q]);
    const VtrPkiEnv &pki = engine_test::pki();
    const std::string alice = pki.get("VTR_PKI_ALICE_DN"), bob = pki.get("VTR_PKI_BOB_DN");
    // INT is signed by alice only, PRIV is also encrypted with AES256 for bob, and TOL is signed
    // only, with the -t option.
    if (!policy(kInt, {"-s", "SHA256", "-a", alice, "-e", "NONE"}, why) ||
        !policy(kPriv, {"-s", "SHA256", "-a", alice, "-e", "AES256", "-r", bob}, why) ||
        !policy(kTol, {"-s", "SHA256", "-a", alice, "-e", "NONE", "-t", "1"}, why))
        return false;
    // The raw handles are opened before the exit's stanza is appended to qm.ini.
    raw_.reset(new vxtest::Conn(*qm_));
    for (int q = 0; q < kAllQueues; q++)
        if (!openRaw(q, why))
            return false;
    // Registers the exit with its entry point vxseinit; every actor starts after this.
    std::ofstream(qm_->dataPath() + "/qmgrs/" + qm_->name() + "/qm.ini", std::ios::app)
        << "ApiExit:\n  Name=qguard\n  Module=" << QGUARD_MODULE << "\n  ModuleThreaded=" << QGUARD_MODULE_R
        << "\n  Function=vxseinit\n";
    keys_.reset(new engine_test::TempDir);
    // The ordinary user reaches the queue manager's files and its own
    // configuration; the queue manager's authority is all that stands in
    // its way.
    qm_->open_files_to_all();
    // The key directory is opened for search so that the ordinary user reaches its configuration
    // inside.
    chmod(keys_->path.c_str(), 0755);
    for (int a = 0; a < kActors; a++) {
        const std::string conf = keys_->path + "/" + kActorNames[a] + ".conf";
        // The ordinary user's key database is a copy of its own.
        const std::string keystore = a == kOrdinary ? keys_->path + "/" + kActorNames[a] : pki.get(kKeyDatabases[a]);
        std::ofstream(conf) << "cms.keystore=" << keystore << "\ncms.certificate=" << kLabels[a] << "\n";
        chmod(conf.c_str(), 0600);
        std::vector<std::string> argv = {SEQUENCE_ACTOR, qm_->name()};
        if (a == kOrdinary && !giveToOrdinaryUser(pki.get(kKeyDatabases[a]), keystore, conf, why))
            return false;
        if (a == kOrdinary && vxtest::can_switch_user()) {
            const std::string nobody = std::to_string(vxtest::kNobody);
            // setpriv runs the actor as the unprivileged user with no supplementary groups.
            argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=" + nobody, "--regid=" + nobody, "--clear-groups"});
        }
        actors_[a].reset(
            new SequencePeer(argv, {"VXS_KEYSTORE_CONF=" + conf, "VXM_DATA_PATH=" + qm_->dataPath()}));
        pids_[a] = actors_[a]->pid();
        std::string answer;
        // An actor's first line must be exactly "connect 0 0"; otherwise *why holds what it said
        // and its standard error.
        if (!actors_[a]->readLine(&answer, answerTimeoutMs()) || answer != "connect 0 0") {
            *why = std::string(kActorNames[a]) + " did not connect: " + answer + " " + actors_[a]->errors();
            return false;
        }
    }
    return true;
}

bool World::ask(Actor who, const std::string &command, std::string *answer)
{
    return send(who, command) && receive(who, answer);
}

bool World::send(Actor who, const std::string &command)
{
    // Remembered before sending, so that receive can pair the command with its answer even when
    // sending failed.
    sent_[who] = command;
    return actors_[who] && actors_[who]->send(command);
}

bool World::receive(Actor who, std::string *answer)
{
    const bool answered = actors_[who] && actors_[who]->readLine(answer, answerTimeoutMs());
    // At most 40 exchanges are kept, commands cut to 100 characters and answers to 200.
    if (transcript_.size() == 40)
        transcript_.erase(transcript_.begin());
    transcript_.push_back(std::string(kActorNames[who]) + ": " + sent_[who].substr(0, 100) + " -> " +
                          (answered ? answer->substr(0, 200) : "(no answer)"));
    return answered;
}

std::string World::transcript() const
{
    std::string text;
    for (const std::string &line : transcript_)
        text += "    " + line + "\n";
    return text;
}

bool World::openRaw(int queue, std::string *why)
{
    vxtest::Codes codes;
    // Shared input, browse and output together let one handle put, browse and get destructively.
    handles_[queue] = raw_->open(kQueueNames[queue], VXOO_INPUT_SHARED | VXOO_BROWSE | VXOO_OUTPUT, &codes);
    if (codes.cc == VXCC_OK)
        return true;
    *why = std::string("raw open of ") + kQueueNames[queue] + " failed: " + std::to_string(codes.rc);
    return false;
}

bool World::errorQueues(bool present)
{
    std::string why;
    // Present: each queue is defined and opened raw again; absent: its handle closes, is marked
    // unusable and the queue is deleted. The first failure returns false.
    for (int q : {kErrorQ, kDeadQ}) {
        if (present) {
            qm_->define(kQueueNames[q]);
            if (!openRaw(q, &why))
                return false;
            continue;
        }
        raw_->close(&handles_[q]);
        handles_[q] = VXHO_UNUSABLE_HOBJ;
        if (qm_->adm({"deleteq", qm_->name(), kQueueNames[q]}).status != 0)
            return false;
    }
    return true;
}

bool World::putRaw(int queue, const std::string &bytes, const std::string &format, long ccsid, bool persistent,
                   bool twin)
{
    VXMD md = VXMD_DEFAULT;
    if (twin) {
        // Every twin carries the same message and correlation identifiers, taken from kTwinId.
        memcpy(md.MsgId, kTwinId, sizeof md.MsgId);
        memcpy(md.CorrelId, kTwinId, sizeof md.CorrelId);
    }
    vxtest::set_field(md.Format, sizeof md.Format, format);
    md.CodedCharSetId = ccsid;
    md.Persistence = persistent ? VXPER_PERSISTENT : VXPER_NOT_PERSISTENT;
    // Outside syncpoint, so the message is on the queue as soon as put returns.
    return raw_->put(handles_[queue], bytes, VXPMO_NO_SYNCPOINT, &md).cc == VXCC_OK;
}

std::vector<std::vector<Stored>> World::scan()
{
    std::vector<std::vector<Stored>> all(kAllQueues);
    VXGMO gmo = VXGMO_DEFAULT;
    // No match options, so browsing walks every message even when twins share identifiers.
    gmo.Version = VXGMO_VERSION_3;
    gmo.MatchOptions = VXMO_NONE;
    for (int q = 0; q < kAllQueues; q++) {
        for (VXLONG options = VXGMO_BROWSE_FIRST;; options = VXGMO_BROWSE_NEXT) {
            // Browses first, then next, until a get fails; each message may be up to 1 MiB, and
            // its format is kept at full field width.
            vxtest::Got g = raw_->get(handles_[q], options | VXGMO_NO_SYNCPOINT, 1 << 20, &gmo);
            if (g.cc != VXCC_OK)
                break;
            all[q].push_back({g.data, std::string(g.md.Format, sizeof g.md.Format), g.md.CodedCharSetId});
        }
    }
    return all;
}

size_t World::drain(int queue, size_t most, std::vector<std::string> *taken)
{
    size_t n = 0;
    // Destructive gets, at most `most` of them, stopping at the first failure; the count taken is
    // returned.
    for (; n < most; n++) {
        vxtest::Got g = raw_->get(handles_[queue], VXGMO_NO_SYNCPOINT, 1 << 20);
        if (g.cc != VXCC_OK)
            break;
        if (taken != nullptr)
            taken->push_back(g.data);
    }
    return n;
}

bool World::hook(const std::vector<std::string> &arguments)
{
    // Fault injection goes through the queue manager's administration command "hook".
    std::vector<std::string> args = {"hook", qm_->name()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    return qm_->adm(args).status == 0;
}

// The first report of a sanitizer or of a heap check in the text.
static std::string report(const std::string &errors)
{
    for (const char *bad : {"Sanitizer", "runtime error", "double free"}) {
        size_t at = errors.find(bad);
        if (at != std::string::npos)
            return errors.substr(errors.rfind('\n', at) == std::string::npos ? 0 : errors.rfind('\n', at) + 1, 2000);
    }
    return "";
}

std::string World::trouble() const
{
    // The first actor, in actor order, whose standard error holds a report.
    for (int a = 0; a < kActors; a++)
        if (actors_[a] && !report(actors_[a]->errors()).empty())
            return std::string(kActorNames[a]) + ": " + report(actors_[a]->errors());
    return "";
}

bool World::finish(std::string *failures)
{
    bool clean = true;
    for (int a = 0; a < kActors; a++) {
        if (!actors_[a])
            continue;
        std::string rest;
        // Closing its input ends the actor; the rest of its output comes back in rest.
        int status = actors_[a]->finish(&rest, &errors_[a], answerTimeoutMs());
        // Every handle it held closes ("close SLOT CC REASON") and it disconnects.
        bool closed = rest.find("disconnect 0 0") != std::string::npos;
        std::istringstream lines(rest);
        std::string verb;
        int slot = 0, cc = 0;
        // Each "close SLOT CC" line with a completion code other than OK marks a failure; lines
        // that do not parse are skipped.
        for (std::string line; std::getline(lines, line);)
            if (std::istringstream(line) >> verb >> slot >> cc && verb == "close" && cc != VXCC_OK)
                closed = false;
        // An actor fails on a nonzero status, a missing disconnect, a failed close or a sanitizer
        // report; at most 8192 characters of its standard error are reported.
        if (status != 0 || !closed || !seq::report(errors_[a]).empty()) {
            clean = false;
            *failures += std::string(kActorNames[a]) + ": status " + std::to_string(status) + "\n" + rest +
                         errors_[a].substr(0, 8192) + "\n";
        }
        // Reset, so that a later finish from the destructor skips this actor.
        actors_[a].reset();
    }
    return clean;
}

} // namespace seq
