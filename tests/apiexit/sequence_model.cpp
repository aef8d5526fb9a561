#include "sequence_model.h"

#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "engine_credentials.h"
#include "engine_env.h"
#include "protected_msg.h"

namespace seq {

namespace {

namespace pm = protected_msg;

const char kStr[] = "VXSTR   ";
const char kNone[] = "        ";
const unsigned char kFill = 0xA5;
const int kSlots = 8;
const int kMostDeliveries = 1000;
const size_t kDeepest = 24; // messages a queue holds before the test takes the oldest away
const long kBrowseKinds = VXGMO_BROWSE_FIRST | VXGMO_BROWSE_NEXT | VXGMO_BROWSE_MSG_UNDER_CURSOR;

enum End { kOnQueue, kDelivered, kOnErrorQueue, kTakenAway };

// Faults injected for one step, each one or more hooks: {Q} stands for the
// queue the step uses.
using Hook = std::vector<std::string>;
const std::vector<std::vector<Hook>> kHooks = {
    {},
    {{"fail", "GET", "object={Q}", "nth=1", "count=1", "cc=2", "reason=2195"}},
    {{"fail", "GET", "object={Q}", "nth=2", "count=1", "cc=2", "reason=2195"}},
    {{"fail", "PUT", "object=SYSTEM.PROTECTION.ERROR.QUEUE", "count=1", "cc=2", "reason=2053"}},
    {{"fail", "PUT1", "object=SYSTEM.PROTECTION.ERROR.QUEUE", "count=1", "cc=2", "reason=2053"}},
    {{"fail", "OPEN", "count=1", "cc=2", "reason=2102"}},
    {{"fail", "CB", "count=1", "cc=2", "reason=2195"}},
    {{"fault", "xdx", "op=fail"}},
    // another party takes the message after the exit's first get of it
    {{"fail", "GET", "object={Q}", "origin=exit", "nth=2", "count=1", "cc=2", "reason=2033"}},
    {{"fail", "PUT1", "object=SYSTEM.DEAD.LETTER.QUEUE", "cc=2", "reason=2053"}},
    {{"fail", "PUT1", "object=SYSTEM.PROTECTION.ERROR.QUEUE", "cc=2", "reason=2053"},
     {"fail", "PUT1", "object=SYSTEM.DEAD.LETTER.QUEUE", "cc=2", "reason=2053"}},
};
// The faults that take the error and dead-letter queues away (kept out of
// the short run until refused messages survive them).
const int kFirstQueueFault = 9;

struct Message {
    int queue;
    Kind kind;
    std::string clear;      // what the putter gave
    std::string raw;        // as stored
    std::string format;     // as stored
    long ccsid = 1208;      // as stored
    std::string clearFormat = kStr; // of a message put through the exit
    long seq = -1;          // queue order; -1 until found on its queue
    End end = kOnQueue;
    bool persistent = false;
    bool tentative = false; // got under syncpoint, not yet committed
    bool refused = false;   // tentative, and refused: to the error queues at the commit
    bool doubtful = false;  // a get under syncpoint that failed under a fault may hold it
    bool seen = true;       // on its queue at the last look
    bool twin = false;      // put raw with the identifiers every twin carries
    bool putAway = false;   // refused and taken off its queue: found there again, it is the
                            // copy put back when no error queue took it, a new message that
                            // no browse cursor is on
};

struct Consumer {
    bool registered = false, suspended = false;
    bool browsing = false; // a browse-first consumer has browsed: it browses next
    bool known = true;     // false when a fault left its state unknown
    long options = 0, maxLength = -1, ccsid = 1208;
};

struct Slot {
    bool open = false;
    int queue = -1;
    bool cursorKnown = true; // false after a failure under an injected fault
    bool cursor = false;
    long cursorSeq = 0;
    Consumer consumer;
};

// One answer of a get or a delivery.
struct Answer {
    long callType = 0, cc = -1, rc = -1, dataLength = -1, stray = 0;
    std::string data;
};

// What the model expects of a get or a delivery.
struct Expect {
    bool known = true; // codes and data are as below
    long cc = 0, rc = 0, callType = 0;
    int target = -1;   // the message it is about
    std::string data;  // handed data (cc other than 2)
    long dataLength = -1;
    bool takes = false; // the target leaves its queue
    bool moves = false; // the browse cursor goes to the target
};

std::string unhex(const std::string &text)
{
    std::string out;
    for (size_t i = 0; text != "-" && i + 1 < text.size(); i += 2)
        out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return out;
}

std::string printable(const std::string &bytes)
{
    std::string out;
    for (unsigned char c : bytes.substr(0, 80))
        out += c >= 32 && c < 127 ? static_cast<char>(c) : '.';
    return out + (bytes.size() > 80 ? "..." : "");
}

const char *codeset(long ccsid)
{
    switch (ccsid) {
    case 1208: return "UTF-8";
    case 819: return "ISO-8859-1";
    case 437: return "CP437";
    case 850: return "CP850";
    case 37: return "CP037";
    default: return nullptr;
    }
}

// Converts text between CCSIDs; false when that is not possible here.
bool convert(const std::string &in, long from, long to, std::string *out)
{
    if (from == to) {
        *out = in;
        return true;
    }
    if (codeset(from) == nullptr || codeset(to) == nullptr)
        return false;
    iconv_t cd = iconv_open(codeset(to), codeset(from));
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    std::string result(in.size() * 4 + 16, '\0');
    char *source = const_cast<char *>(in.data()), *target = &result[0];
    size_t left = in.size(), room = result.size();
    bool ok = iconv(cd, &source, &left, &target, &room) != static_cast<size_t>(-1);
    iconv_close(cd);
    result.resize(result.size() - room);
    *out = result;
    return ok;
}

std::string marker(int id)
{
    char text[16];
    snprintf(text, sizeof text, "<M%06d>", id);
    return text;
}

bool fillOnly(const std::string &bytes)
{
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) == kFill || c == 0; });
}

bool browseKind(long options) { return (options & kBrowseKinds) != 0; }

// A slot whose registered consumer takes from the queue.
bool consumesFrom(const Slot &sl, int queue) { return sl.open && sl.consumer.registered && sl.queue == queue; }

// A slot whose registered consumer browses the queue.
bool browsesAsConsumer(const Slot &sl, int queue) { return consumesFrom(sl, queue) && browseKind(sl.consumer.options); }

// Whether a consumer of its kind can have made the delivery: one that
// takes hands a message removed, a browsing one hands it not removed; a
// failure, or a message too long for the consumer, can come from either.
bool fitsKind(const Consumer &c, const Answer &a)
{
    if (a.cc == VXCC_FAILED || a.rc == VXRC_TRUNCATED_MSG_FAILED)
        return true;
    return browseKind(c.options) == (a.callType == VXCBCT_MSG_NOT_REMOVED);
}

class Runner {
public:
    explicit Runner(World &world) : w_(world) {}
    ~Runner() { releaseEngineCredentials(&carol_); }
    Runner(const Runner &) = delete;
    Runner &operator=(const Runner &) = delete;
    std::string start();
    std::string step(const Step &s);
    std::string finish();

private:
    // Messages and what the application may be handed of them.
    bool deliverable(const Message &m) const;
    std::string appData(const Message &m) const;
    bool handed(const Message &m, bool conv, long ccsid, std::string *out) const;
    int identify(const std::string &data, int queue, bool conv, long ccsid) const;
    bool holds(int id, const std::string &data, int queue, bool conv, long ccsid) const;
    std::string payload(int id, int size, Kind kind) const;
    // Steps.
    std::string put(const Step &s);
    std::string get(const Step &s, Slot &slot, bool strict);
    std::string ordinaryGet(const Step &s, bool strict);
    std::string stretch(const Step &s);
    std::string consume(const Step &s, bool strict);
    std::string simple(const Step &s, bool strict);
    bool untold(const Step &s, int target, const std::vector<int> &visible) const;
    bool takenAsConsumer(int queue) const;
    Expect expectGet(const Step &s, const Slot &slot, std::vector<int> visible, bool conv, long ccsid) const;
    Expect expectHanded(int target, bool conv, long ccsid, long length, long options) const;
    std::string checkAnswer(const Expect &e, const Answer &a, int queue, bool conv, long ccsid, bool strict) const;
    bool deliver(int id, bool syncpoint);
    std::string checkDelivery(const Answer &a, int *slot, int *candidates) const;
    std::string checkSuspension(const Answer &a) const;
    std::vector<Expect> expectDeliveries(int active) const;
    // After every step.
    std::string reconcile(bool strict, bool reorderable = false);
    void endOnErrorQueues(const std::vector<std::vector<Stored>> &stored);
    int findStored(const std::string &data) const;

    World &w_;
    std::vector<Message> msgs_;
    std::map<std::string, int> byRaw_;
    std::vector<int> queues_[kAppQueues]; // visible messages in queue order
    std::vector<int> pending_;            // put through an actor, not yet found
    Slot slots_[kSlots];
    bool uow_ = false;
    long injected_ = VXRC_NONE; // the reason of the fault injected for this step
    int browseQueue_ = -1;      // a browse of this step found nothing on this queue,
    std::vector<int> unbrowsed_; // where these messages were
    SvxodCredentials *carol_ = nullptr; // signs the attacker's messages of a signer no policy lists
    long nextSeq_ = 0;
    bool tokensOff_ = false;       // gets and browses return no message tokens
    bool errorQueuesGone_ = false; // the error and dead-letter queues are deleted
};

bool Runner::deliverable(const Message &m) const
{
    switch (m.queue) {
    case kPlain: return true;
    case kTol: return m.kind == kGood || m.kind == kUnprotected || m.kind == kGrowing || m.kind == kUnknownCcsid;
    default: return m.kind == kGood;
    }
}

// Without conversion: a verified message's clear data, else the bytes stored.
std::string Runner::appData(const Message &m) const
{
    return m.queue != kPlain && m.kind == kGood ? m.clear : m.raw;
}

// The data handed for a get with or without conversion; false when the
// model cannot tell (not text, an unknown CCSID, a length that changes).
bool Runner::handed(const Message &m, bool conv, long ccsid, std::string *out) const
{
    const std::string data = appData(m);
    const bool clear = m.queue != kPlain && m.kind == kGood;
    const long source = clear ? 1208 : m.ccsid;
    if (!conv || source == ccsid || (clear ? m.clearFormat : m.format) != kStr || codeset(source) == nullptr ||
        codeset(ccsid) == nullptr) {
        *out = data;
        return true;
    }
    std::string converted;
    if (!convert(data, source, ccsid, &converted) || converted.size() != data.size())
        return false;
    *out = converted;
    return true;
}

// The message of a queue whose handed data begins with data (or, converted
// in a way the model cannot tell, holds its mark); -1 when none.
int Runner::identify(const std::string &data, int queue, bool conv, long ccsid) const
{
    for (size_t id = 0; id < msgs_.size(); id++)
        if (holds(static_cast<int>(id), data, queue, conv, ccsid))
            return static_cast<int>(id);
    return -1;
}

// True when the message is on the queue and data could be what a get of it
// hands (a prefix of its data as stored or converted, or its mark).
bool Runner::holds(int id, const std::string &data, int queue, bool conv, long ccsid) const
{
    const Message &m = msgs_[id];
    if (m.queue != queue || m.seq < 0 || m.end != kOnQueue || m.tentative)
        return false;
    const std::string plain = appData(m);
    std::string d;
    if (data.size() <= plain.size() && plain.compare(0, data.size(), data) == 0)
        return true;
    return handed(m, conv, ccsid, &d) ? data.size() <= d.size() && d.compare(0, data.size(), data) == 0
                                      : data.find(marker(id)) != std::string::npos;
}

std::string Runner::payload(int id, int size, Kind kind) const
{
    std::string data = marker(id);
    for (int i = 0; static_cast<int>(data.size()) < size; i++)
        data += kind == kGrowing && i % 3 == 0 ? '\xE9' : static_cast<char>('a' + (i * 7 + id) % 26);
    return data;
}

std::string Runner::start()
{
    carol_ = engineCredentials(engine_test::pki().get("VTR_PKI_KDB_CAROL"), "carol");
    if (carol_ == nullptr)
        return "no credentials of carol";
    std::string answer;
    for (int q = 0; q < kAppQueues; q++)
        if (!w_.ask(kAlice, "open " + std::to_string(q) + " " + kQueueNames[q] + " " + std::to_string(VXOO_OUTPUT),
                    &answer) ||
            answer != "0 0")
            return std::string("alice's open of ") + kQueueNames[q] + ": " + answer;
    return "";
}

std::string Runner::put(const Step &s)
{
    const int id = static_cast<int>(msgs_.size());
    Message m;
    m.kind = s.op == kRawPut ? s.kind : s.who == kAlice ? kGood : kUnlisted;
    m.persistent = (s.flags & 16) != 0;
    const bool listed = s.who == kAlice;
    m.clear = payload(id, s.size, m.kind);
    if (s.op == kRawPut) {
        const SvxiObject integrity = pm::object(1), privacy = pm::object(2, SVXOP_SIGN_SHA256, SVXOP_ENC_AES256);
        m.queue = s.queue;
        m.format = kNone;
        m.raw = s.kind == kWrongRecipient ? pm::message(privacy, m.clear)
                : s.kind == kUnlisted     ? pm::message(integrity, m.clear, kStr, "", carol_)
                                          : pm::message(integrity, m.clear);
        if (s.kind == kTampered)
            m.raw[m.raw.size() - 40] ^= 0x01;
        if (s.kind == kBadHeader)
            m.raw[4] = 7;
        if (s.kind == kUnprotected || s.kind == kGrowing || s.kind == kUnknownCcsid) {
            m.raw = m.clear;
            m.format = kStr;
            m.ccsid = s.kind == kGrowing ? 819 : s.kind == kUnknownCcsid ? 4711 : 1208;
        }
        if (!w_.putRaw(m.queue, m.raw, m.format, m.ccsid, m.persistent, (s.flags & 64) != 0))
            return "raw put failed";
        m.seq = nextSeq_++;
        m.twin = (s.flags & 64) != 0;
        byRaw_[m.raw] = id;
        msgs_.push_back(m);
        return "";
    }
    // Through an actor: alice puts on her handle of the queue or with a
    // put-one, bob and carol (no listed signers) with a put-one, which a
    // protected queue refuses them.
    m.queue = s.queue;
    std::ostringstream command;
    if (s.op == kPut1)
        command << "put1 " << (s.queue < 0 ? "-" : kQueueNames[s.queue]);
    else
        command << "put " << s.queue;
    if (s.flags & 32)
        m.clearFormat = kNone;
    command << " " << pm::hex(m.clear) << " " << (s.flags & 32 ? "-" : kStr) << " 1208 " << s.flags;
    std::string answer;
    if (!w_.ask(s.who, command.str(), &answer))
        return "no answer (crash or hang)";
    long cc = -1, rc = -1;
    std::istringstream(answer) >> cc >> rc;
    // The exit refuses a missing object descriptor itself, and a signer no
    // policy lists at the open part of the put-one, before the put's checks.
    const long want = s.queue < 0                    ? VXRC_UNEXPECTED_ERROR
                      : s.queue != kPlain && !listed ? VXRC_SECURITY_ERROR
                      : s.flags & 2                  ? VXRC_PMO_ERROR
                      : s.flags & 1                  ? VXRC_MD_ERROR
                                                     : VXRC_NONE;
    if (s.hook == 0 && (rc != want || cc != (want == VXRC_NONE ? VXCC_OK : VXCC_FAILED)))
        return "put answered " + answer + ", expected reason " + std::to_string(want);
    if (cc != VXCC_FAILED && m.queue >= 0) {
        msgs_.push_back(m);
        pending_.push_back(id);
    }
    return "";
}

// The outcome for the target message handed to a get of this length: a
// message that does not fit (truncation not accepted) is handed as
// stored; otherwise text is converted when asked, other formats and
// unknown code sets are handed unchanged with a warning.
Expect Runner::expectHanded(int target, bool conv, long ccsid, long length, long options) const
{
    Expect e;
    e.target = target;
    const Message &m = msgs_[target];
    const bool browse = browseKind(options);
    if (m.queue != kPlain && !deliverable(m)) {
        e.cc = VXCC_FAILED;
        e.rc = VXRC_SECURITY_ERROR;
        e.takes = !browse;
        e.moves = browse;
        return e;
    }
    std::string data = appData(m);
    const long n = static_cast<long>(data.size());
    e.dataLength = n;
    const bool fits = length < 0 || n <= length;
    if (!fits) {
        e.cc = VXCC_WARNING;
        e.rc = options & VXGMO_ACCEPT_TRUNCATED_MSG ? VXRC_TRUNCATED_MSG_ACCEPTED : VXRC_TRUNCATED_MSG_FAILED;
    }
    const bool clear = m.queue != kPlain && m.kind == kGood;
    const long source = clear ? 1208 : m.ccsid;
    if (conv && e.rc != VXRC_TRUNCATED_MSG_FAILED && source != ccsid) {
        std::string converted;
        const long warning = (clear ? m.clearFormat : m.format) != kStr ? VXRC_FORMAT_ERROR
                             : codeset(source) == nullptr || codeset(ccsid) == nullptr ? VXRC_NOT_CONVERTED
                                                                                        : VXRC_NONE;
        if (warning != VXRC_NONE && e.rc == VXRC_NONE) {
            e.cc = VXCC_WARNING;
            e.rc = warning;
        }
        if (warning == VXRC_NONE) {
            e.known = convert(data, source, ccsid, &converted) && converted.size() == data.size();
            data = converted;
        }
    }
    e.data = fits ? data : data.substr(0, static_cast<size_t>(length));
    const bool refused = e.rc == VXRC_TRUNCATED_MSG_FAILED;
    e.takes = !browse && !refused;
    e.moves = !refused && (browse || (options & VXGMO_MSG_UNDER_CURSOR));
    return e;
}

// A browse (first or next) of a protected or tolerating queue whose
// message does not fit as stored is browsed again on the exit's own handle,
// selecting the message by the token the queue manager answered with;
// without one (get options before version 3, or no tokens) by its
// identifiers: when a twin on the queue shares them, the exit cannot tell
// the message and refuses it, without taking it, the cursor on it.
bool Runner::untold(const Step &s, int target, const std::vector<int> &visible) const
{
    const Message &m = msgs_[target];
    const long version = s.flags >> 8 ? s.flags >> 8 : VXGMO_VERSION_4;
    const bool noToken = tokensOff_ || version < VXGMO_VERSION_3;
    const bool fits = s.length < 0 || static_cast<long>(m.raw.size()) <= s.length;
    const auto twins = std::count_if(visible.begin(), visible.end(), [this](int id) { return msgs_[id].twin; });
    return m.queue != kPlain && (s.options & (VXGMO_BROWSE_FIRST | VXGMO_BROWSE_NEXT)) && !fits && noToken && m.twin &&
           twins > 1;
}

// A registered consumer takes messages of the queue (and does not browse).
bool Runner::takenAsConsumer(int queue) const
{
    return std::any_of(std::begin(slots_), std::end(slots_),
                       [queue](const Slot &sl) { return consumesFrom(sl, queue) && !browseKind(sl.consumer.options); });
}

Expect Runner::expectGet(const Step &s, const Slot &slot, std::vector<int> visible, bool conv, long ccsid) const
{
    Expect e;
    e.cc = VXCC_FAILED;
    // The exit checks the get options before the handle.
    if (s.flags & 2) {
        e.rc = VXRC_GMO_ERROR;
        return e;
    }
    if (!slot.open) {
        e.rc = VXRC_HOBJ_ERROR;
        return e;
    }
    if ((s.flags & 1) && !(s.flags & 8)) {
        e.rc = VXRC_MD_ERROR;
        return e;
    }
    const bool atCursor = (s.options & (VXGMO_BROWSE_MSG_UNDER_CURSOR | VXGMO_MSG_UNDER_CURSOR)) != 0;
    if (atCursor && !slot.cursor) {
        e.rc = VXRC_NO_MSG_UNDER_CURSOR;
        return e;
    }
    int target = -1;
    for (int id : visible) {
        const long seq = msgs_[id].seq;
        const bool after = !(s.options & VXGMO_BROWSE_NEXT) || !slot.cursor || seq > slot.cursorSeq;
        if (atCursor ? seq == slot.cursorSeq : after) {
            target = id;
            break;
        }
    }
    if (target < 0) {
        e.rc = VXRC_NO_MSG_AVAILABLE;
        return e;
    }
    if (untold(s, target, visible)) {
        e.target = target;
        e.rc = VXRC_SECURITY_ERROR;
        e.moves = true;
        return e;
    }
    return expectHanded(target, conv, ccsid, s.length, s.options);
}

// Checks an answer against what was expected; the invariants always, the
// codes and data when the step is strict and the model can tell.
std::string Runner::checkAnswer(const Expect &e, const Answer &a, int queue, bool conv, long ccsid,
                                bool strict) const
{
    // A get's buffer is the application's own; a delivery's is the queue
    // manager's, which the exit clears when it refuses the message (one
    // that failed in the queue manager, under a fault, is handed as it was).
    const bool ownBuffer = a.callType == 0 || a.rc != injected_;
    if (a.cc == VXCC_FAILED && ownBuffer && (!fillOnly(a.data) || a.stray != 0))
        return "a failed call left bytes in the buffer: " + printable(a.data);
    if (a.cc != VXCC_FAILED && !a.data.empty() && queue >= 0 && queue != kPlain) {
        int found = -1;
        for (size_t id = 0; id < msgs_.size(); id++)
            if (holds(static_cast<int>(id), a.data, queue, conv, ccsid) && (found < 0 || deliverable(msgs_[id])))
                found = static_cast<int>(id);
        if (found < 0)
            return "handed data of no message there: " + printable(a.data);
        if (!deliverable(msgs_[found]))
            return "handed " + marker(found) + " (kind " + std::to_string(msgs_[found].kind) +
                   "), which does not verify";
        // Nothing stays behind the data a get or a delivery hands, to the
        // buffer's length: neither of the message nor of an earlier one
        // the queue manager delivered in the same buffer.
        if (a.stray != 0)
            return std::to_string(a.stray) + " bytes behind the handed data of " + marker(found) + " in the buffer";
    }
    if (!strict)
        return "";
    if (a.cc != e.cc || a.rc != e.rc) {
        if (e.known || a.cc == VXCC_FAILED || e.cc == VXCC_FAILED)
            return "answered cc " + std::to_string(a.cc) + " reason " + std::to_string(a.rc) + ", expected cc " +
                   std::to_string(e.cc) + " reason " + std::to_string(e.rc) +
                   (e.target >= 0 ? " for " + marker(e.target) : "");
        return "";
    }
    if (e.known && e.cc != VXCC_FAILED && e.target >= 0 && (a.data != e.data || a.dataLength != e.dataLength))
        return "handed " + std::to_string(a.dataLength) + " bytes \"" + printable(a.data) + "\", expected " +
               std::to_string(e.dataLength) + " \"" + printable(e.data) + "\"";
    if (a.callType != e.callType)
        return "call type " + std::to_string(a.callType) + ", expected " + std::to_string(e.callType);
    return "";
}

bool Runner::deliver(int id, bool syncpoint)
{
    if (msgs_[id].end != kOnQueue || msgs_[id].tentative)
        return false;
    if (syncpoint) {
        msgs_[id].tentative = true;
        uow_ = true;
    } else {
        msgs_[id].end = kDelivered;
    }
    return true;
}

std::string Runner::get(const Step &s, Slot &slot, bool strict)
{
    const long fromCursor = VXGMO_BROWSE_NEXT | VXGMO_BROWSE_MSG_UNDER_CURSOR | VXGMO_MSG_UNDER_CURSOR;
    strict = strict && (slot.cursorKnown || !(s.options & fromCursor));
    const bool conv = (s.options & VXGMO_CONVERT) != 0;
    // Without a descriptor the queue manager's CCSID is asked for.
    const long ccsid = s.flags & 1 ? 1208 : s.ccsid;
    Expect e = expectGet(s, slot, slot.open ? queues_[slot.queue] : std::vector<int>(), conv, ccsid);
    // Without a descriptor or the message's properties the queue manager
    // converts as the message handle's fields (an earlier message's) say.
    e.known = e.known && !((s.flags & 1) && (s.options & VXGMO_NO_PROPERTIES) && conv);
    std::ostringstream command;
    command << "get " << s.slot << " " << s.options << " " << s.length << " " << s.ccsid << " " << s.flags;
    std::string line, hexData;
    if (!w_.ask(s.who == kOrdinary ? kOrdinary : kBob, command.str(), &line))
        return "no answer (crash or hang)";
    Answer a;
    std::istringstream(line) >> a.cc >> a.rc >> a.dataLength >> hexData >> a.stray;
    a.data = unhex(hexData);
    const std::string failed = checkAnswer(e, a, slot.open ? slot.queue : -1, conv, ccsid, strict);
    if (!failed.empty())
        return failed;
    // A browse that found nothing leaves nothing behind to browse: checked
    // against the queue as it is after the step.
    const bool first = (s.options & VXGMO_BROWSE_FIRST) != 0;
    if (a.rc == VXRC_NO_MSG_AVAILABLE && slot.open && (first || (s.options & VXGMO_BROWSE_NEXT)) &&
        (first || slot.cursorKnown)) {
        browseQueue_ = slot.queue;
        for (int id : queues_[slot.queue])
            if (first || !slot.cursor || msgs_[id].seq > slot.cursorSeq)
                unbrowsed_.push_back(id);
    }
    if (s.flags & (4 | 16))
        uow_ = true;
    // Under syncpoint: always (4), or (16) when the message is persistent.
    auto inUnit = [&](int id) { return (s.flags & 4) || ((s.flags & 16) && msgs_[id].persistent); };
    const bool browse = browseKind(s.options);
    int target = e.target;
    if (!strict && a.cc != VXCC_FAILED && !a.data.empty() && slot.open &&
        (target < 0 || !holds(target, a.data, slot.queue, conv, ccsid))) {
        const int id = identify(a.data, slot.queue, conv, ccsid);
        target = id >= 0 ? id : target;
    }
    if (!strict && a.cc == VXCC_FAILED && browse)
        slot.cursorKnown = false; // a refusal under a fault may leave the cursor anywhere
    // A get under syncpoint that failed where the model could not tell may
    // have taken any message of the queue into the unit of work.
    for (int id : slot.open && !strict && a.cc == VXCC_FAILED && !browse ? queues_[slot.queue] : std::vector<int>())
        msgs_[id].doubtful = inUnit(id);
    if (target < 0 || a.rc == VXRC_TRUNCATED_MSG_FAILED || a.rc == VXRC_NO_MSG_AVAILABLE ||
        (a.cc == VXCC_FAILED && !strict))
        return "";
    if (a.cc != VXCC_FAILED && !browse && !deliver(target, inUnit(target)))
        return marker(target) + " handed twice";
    // A refused message taken under syncpoint goes to the error queues
    // when the unit of work is committed, and back when it is backed out.
    if (a.rc == VXRC_SECURITY_ERROR && e.takes && inUnit(target) && deliver(target, true))
        msgs_[target].refused = true;
    else if (a.rc == VXRC_SECURITY_ERROR && e.takes)
        msgs_[target].putAway = true;
    if ((a.cc != VXCC_FAILED && (browse || (s.options & VXGMO_MSG_UNDER_CURSOR))) ||
        (browse && a.rc == VXRC_SECURITY_ERROR)) {
        slot.cursor = true;
        slot.cursorKnown = true;
        slot.cursorSeq = msgs_[target].seq;
    }
    return "";
}

// A delivery checked for any registered consumer's queue (which consumer
// it went to is not told): "" when it is safe for one of them, whose slot
// goes to *slot; *candidates counts the consumers that may have made it.
std::string Runner::checkDelivery(const Answer &a, int *slot, int *candidates) const
{
    std::string failed = "a delivery to no consumer";
    int holder = -1, safe = -1; // a consumer whose message it holds; one for which it is safe
    *candidates = 0;
    for (int n = 0; n < kSlots; n++) {
        const Slot &sl = slots_[n];
        if (!sl.open || !sl.consumer.registered)
            continue;
        const bool conv = (sl.consumer.options & VXGMO_CONVERT) != 0;
        std::string f = checkAnswer(Expect(), a, sl.queue, conv, sl.consumer.ccsid, false);
        if (f.empty() && !fitsKind(sl.consumer, a))
            f = browseKind(sl.consumer.options) ? "a delivery handed removed, which no browsing consumer makes"
                                                : "a delivery handed not removed, which no consumer that takes makes";
        if (!f.empty()) {
            failed = f;
            continue;
        }
        ++*candidates;
        if (holder < 0 && (a.data.empty() || identify(a.data, sl.queue, conv, sl.consumer.ccsid) >= 0))
            holder = n;
        if (safe < 0)
            safe = n;
    }
    *slot = holder >= 0 ? holder : safe;
    return *slot >= 0 ? "" : failed;
}

// A consumer is suspended only by a refusal of a message of its own (the
// exit's 2063), or by a failure injected for the step.
std::string Runner::checkSuspension(const Answer &a) const
{
    if (a.cc != VXCC_FAILED || a.rc == VXRC_SECURITY_ERROR || (injected_ != VXRC_NONE && a.rc == injected_))
        return "";
    return "a consumer was suspended by reason " + std::to_string(a.rc);
}

// The deliveries expected of the one consumer (slot active), as gets one
// after another; further deliveries than asked for may come before the stop.
std::vector<Expect> Runner::expectDeliveries(int active) const
{
    std::vector<Expect> expected;
    Slot slot = slots_[active];
    const Consumer &c = slot.consumer;
    std::vector<int> visible = queues_[slot.queue];
    const bool conv = (c.options & VXGMO_CONVERT) != 0;
    bool browsing = c.browsing;
    const long both = VXGMO_BROWSE_FIRST | VXGMO_BROWSE_NEXT;
    for (int i = 0; i < kMostDeliveries; i++) {
        // As the queue manager gets for a consumer: browse first until
        // it has browsed, whole messages without truncation.
        Step as{kGet};
        as.options = c.options & ~both;
        as.options |= (c.options & both) == both ? (browsing ? VXGMO_BROWSE_NEXT : VXGMO_BROWSE_FIRST)
                                                 : c.options & both;
        if (c.maxLength == VXCBD_FULL_MSG_LENGTH)
            as.options &= ~VXGMO_ACCEPT_TRUNCATED_MSG;
        as.length = c.maxLength;
        Expect e = expectGet(as, slot, visible, conv, c.ccsid);
        if (e.target < 0)
            break;
        const bool browse = browseKind(as.options);
        e.callType = e.cc == VXCC_FAILED ? VXCBCT_EVENT_CALL
                     : browse || e.rc == VXRC_TRUNCATED_MSG_FAILED ? VXCBCT_MSG_NOT_REMOVED
                                                                   : VXCBCT_MSG_REMOVED;
        expected.push_back(e);
        browsing = browsing || (browse && e.cc != VXCC_FAILED);
        if (e.takes || e.cc == VXCC_FAILED)
            visible.erase(std::find(visible.begin(), visible.end(), e.target));
        if (e.moves) {
            slot.cursor = true;
            slot.cursorSeq = msgs_[e.target].seq;
        }
        if (e.cc == VXCC_FAILED)
            break;
    }
    return expected;
}

std::string Runner::consume(const Step &s, bool strict)
{
    int registered = 0, active = -1;
    bool known = true;
    for (int n = 0; n < kSlots; n++)
        if (slots_[n].open && slots_[n].consumer.registered) {
            registered++;
            known = known && slots_[n].consumer.known;
            if (!slots_[n].consumer.suspended || !slots_[n].consumer.known)
                active = n;
        }
    // A rival (1) takes messages of the consumers' queues while they consume.
    const bool rival = (s.flags & 1) != 0;
    strict = strict && !rival && registered <= 1 && known &&
             (active < 0 || slots_[active].cursorKnown || !browseKind(slots_[active].consumer.options));
    const std::vector<Expect> expected = strict && active >= 0 ? expectDeliveries(active) : std::vector<Expect>();
    const size_t asked = std::min(expected.size(), static_cast<size_t>(s.size));
    std::ostringstream command;
    command << "consume " << (strict ? asked : static_cast<size_t>(s.size)) << " "
            << (!strict ? 500 : asked == 0 ? 100 : 2000);
    std::string line;
    if (!w_.send(kBob, command.str()))
        return "no answer (crash or hang)";
    std::vector<std::string> taken;
    if (rival)
        for (int n = 0; n < kSlots; n++)
            if (slots_[n].open && slots_[n].consumer.registered)
                w_.drain(slots_[n].queue, 1 + s.size / 2, &taken);
    if (!w_.receive(kBob, &line))
        return "no answer (crash or hang)";
    std::istringstream in(line);
    long cc = -1, rc = -1;
    in >> cc >> rc;
    std::vector<Answer> answers;
    for (std::string record; in >> record;) {
        for (char &c : record)
            if (c == ',')
                c = ' ';
        Answer a;
        std::string hexData;
        std::istringstream(record) >> a.callType >> a.cc >> a.rc >> a.dataLength >> hexData >> a.stray;
        a.data = unhex(hexData);
        answers.push_back(a);
    }
    if (strict && (answers.size() < asked || answers.size() > expected.size()))
        return "consumer had " + std::to_string(answers.size()) + " deliveries, expected " +
               std::to_string(expected.size()) + ": " + line.substr(0, 400);
    for (size_t i = 0; i < answers.size(); i++) {
        const Answer &a = answers[i];
        const bool expectedHere = strict && i < expected.size();
        int n = active, candidates = 1;
        std::string failed = checkSuspension(a);
        if (failed.empty() && expectedHere) {
            const Slot &slot = slots_[active];
            failed = checkAnswer(expected[i], a, slot.queue, (slot.consumer.options & VXGMO_CONVERT) != 0,
                                 slot.consumer.ccsid, true);
        } else if (failed.empty()) {
            n = -1;
            failed = checkDelivery(a, &n, &candidates);
        }
        if (!failed.empty())
            return "delivery " + std::to_string(i + 1) + ": " + failed;
        if (a.cc == VXCC_FAILED && !expectedHere) {
            // An event not foreseen names no consumer: whether each is
            // suspended and where each browses cannot be told, nor, on a
            // queue a consumer takes from, whether the message under a
            // cursor was refused and put back as a new message.
            for (Slot &sl : slots_) {
                sl.consumer.known = !sl.consumer.registered && sl.consumer.known;
                sl.cursorKnown = sl.cursorKnown && !browsesAsConsumer(sl, sl.queue) && !takenAsConsumer(sl.queue);
            }
            continue;
        }
        Slot &slot = slots_[n];
        const bool conv = (slot.consumer.options & VXGMO_CONVERT) != 0;
        int target = expectedHere ? expected[i].target : -1;
        if (target < 0 && a.cc != VXCC_FAILED && !a.data.empty())
            target = identify(a.data, slot.queue, conv, slot.consumer.ccsid);
        const bool browse = browseKind(slot.consumer.options);
        const bool told = expectedHere || candidates == 1;
        // Which of several consumers a delivery went to is not told: where
        // each browsing one that may have made it browses is not known
        // then, nor whether one that had not browsed yet browses first or
        // next.
        for (Slot &sl : slots_)
            if (!told && browsesAsConsumer(sl, slot.queue) && fitsKind(sl.consumer, a)) {
                sl.cursorKnown = false;
                sl.consumer.known = sl.consumer.known && sl.consumer.browsing;
            }
        if (a.cc == VXCC_FAILED)
            slot.consumer.suspended = true;
        else if (browse)
            slot.consumer.browsing = true;
        if (target >= 0 && a.cc == VXCC_FAILED && !browse)
            msgs_[target].putAway = true;
        if (target < 0 || a.rc == VXRC_TRUNCATED_MSG_FAILED || (a.cc == VXCC_FAILED && !browse))
            continue;
        if (a.callType == VXCBCT_MSG_REMOVED && !deliver(target, false))
            return "delivery " + std::to_string(i + 1) + ": " + marker(target) + " handed twice";
        if (told && browse) {
            slot.cursor = true;
            slot.cursorKnown = true;
            slot.cursorSeq = msgs_[target].seq;
        }
    }
    // What the rival took after the deliveries: a message a consumer browsed
    // may be taken, one it was handed may not.
    for (const std::string &bytes : taken) {
        const int id = findStored(bytes);
        if (id < 0)
            return "the rival took a message of no put: " + printable(bytes);
        if (msgs_[id].end != kOnQueue || msgs_[id].tentative)
            return marker(id) + " taken by the rival, which had ended";
        msgs_[id].end = kTakenAway;
    }
    return "";
}

// A get of the ordinary user on a handle of the step's own, opened for it
// and closed after it.
std::string Runner::ordinaryGet(const Step &s, bool strict)
{
    std::string answer;
    if (!w_.ask(kOrdinary,
                "open " + std::to_string(s.slot) + " " + kQueueNames[s.queue] + " " +
                    std::to_string(VXOO_INPUT_SHARED | VXOO_BROWSE),
                &answer))
        return "no answer (crash or hang)";
    if (answer != "0 0")
        return strict ? "the ordinary user's open answered " + answer : "";
    Slot slot;
    slot.open = true;
    slot.queue = s.queue;
    std::string failed = get(s, slot, strict);
    if (!w_.ask(kOrdinary, "close " + std::to_string(s.slot), &answer))
        return "no answer (crash or hang)";
    if (failed.empty() && answer != "0 0")
        failed = "the ordinary user's close answered " + answer;
    return failed;
}

// The world from this step on: with or without message tokens, with or
// without the error and dead-letter queues (what they hold has ended
// there when they go). They stay while bob's unit of work is open: a
// refused message it took may be on them, not yet committed, and a queue
// that holds uncommitted messages is not deleted.
std::string Runner::stretch(const Step &s)
{
    const bool tokensOff = (s.flags & 1) != 0, gone = (s.flags & 2) != 0 && (errorQueuesGone_ || !uow_);
    if (tokensOff != tokensOff_ && !w_.hook(tokensOff ? Hook{"fault", "token"} : Hook{"clear", "all"}))
        return "vxmadm hook failed";
    tokensOff_ = tokensOff;
    if (gone != errorQueuesGone_) {
        // A queue that is open cannot be deleted: bob's handles are closed
        // first, and with them the handles the exit holds on the error
        // queues for his refused messages.
        for (int n = 0; gone && n < kSlots; n++)
            if (slots_[n].open) {
                Step close{kClose};
                close.slot = n;
                const std::string failed = simple(close, true);
                if (!failed.empty())
                    return failed;
            }
        if (gone)
            endOnErrorQueues(w_.scan());
        if (!w_.errorQueues(!gone))
            return std::string("the error queues could not be ") + (gone ? "deleted" : "defined again");
    }
    errorQueuesGone_ = gone;
    return "";
}

// Open, close, consumer registration, units of work, subscriptions.
std::string Runner::simple(const Step &s, bool strict)
{
    Slot &slot = slots_[s.slot];
    std::ostringstream command;
    long want = VXRC_NONE;
    switch (s.op) {
    case kOpen:
        command << "open " << s.slot << " " << (s.queue < 0 ? "-" : kQueueNames[s.queue]) << " "
                << (VXOO_INPUT_SHARED | VXOO_BROWSE);
        want = s.queue < 0 ? VXRC_UNEXPECTED_ERROR : VXRC_NONE; // the exit refuses a missing descriptor
        break;
    case kClose:
        command << "close " << s.slot;
        want = slot.open ? VXRC_NONE : VXRC_HOBJ_ERROR;
        break;
    case kRegister:
        // One consumer at a time, unless asked (4) for several: which one a
        // delivery went to is not told.
        for (int n = 0; n < kSlots && !(s.flags & 4); n++)
            if (n != s.slot && slots_[n].consumer.registered) {
                std::string answer;
                if (!w_.ask(kBob, "cbdereg " + std::to_string(n), &answer))
                    return "no answer (crash or hang)";
                if (answer != "0 0" && strict)
                    return "deregistration answered " + answer;
                if (answer == "0 0")
                    slots_[n].consumer = Consumer();
                else
                    slots_[n].consumer.known = false; // still registered, as far as can be told
            }
        command << "cb " << s.slot << " " << s.options << " " << s.length << " " << s.ccsid << " " << (s.flags & 3);
        want = slot.open ? VXRC_NONE : VXRC_HOBJ_ERROR;
        break;
    case kDeregister:
        command << "cbdereg " << s.slot;
        strict = strict && slot.open && slot.consumer.registered;
        break;
    case kCommit:
    case kBackout:
        command << (s.op == kCommit ? "cmit" : "back");
        break;
    default:
        command << "sub NEWS";
        break;
    }
    std::string answer, closed;
    if (!w_.ask(kBob, command.str(), &answer))
        return "no answer (crash or hang)";
    long cc = -1, rc = -1, closeCc = VXCC_OK;
    std::istringstream(answer) >> cc >> rc >> closed >> closeCc;
    if (closeCc != VXCC_OK)
        return "the handle replaced by an open did not close: " + answer;
    if (strict && (rc != want || cc != (want == VXRC_NONE ? VXCC_OK : VXCC_FAILED)))
        return "answered " + answer + ", expected reason " + std::to_string(want);
    switch (s.op) {
    case kOpen:
        slot = Slot();
        slot.open = cc != VXCC_FAILED;
        slot.queue = s.queue;
        break;
    case kClose:
        if (cc != VXCC_FAILED)
            slot = Slot();
        slot.consumer = Consumer(); // the actor deregisters it first, a second time when that failed
        break;
    case kRegister:
        if (cc != VXCC_FAILED)
            slot.consumer = {true, false, false, true, s.options, s.length, s.ccsid};
        break;
    case kDeregister:
        if (cc != VXCC_FAILED)
            slot.consumer = Consumer();
        break;
    case kCommit:
    case kBackout:
        for (Message &m : msgs_) {
            if (m.tentative && s.op == kCommit && !m.refused)
                m.end = kDelivered;
            m.putAway = m.tentative && s.op == kCommit && m.refused;
            m.tentative = m.refused = m.doubtful = false;
        }
        uow_ = false;
        break;
    default:
        break;
    }
    return "";
}

// The message whose stored bytes end the data (an error queue's message
// follows its dead-letter header); -1 when none.
int Runner::findStored(const std::string &data) const
{
    for (size_t at = 0; at < data.size() && at <= 1024; at++) {
        auto it = byRaw_.find(data.substr(at));
        if (it != byRaw_.end())
            return it->second;
    }
    return -1;
}

// Finds every message where it is stored: each ends exactly once (on its
// queue, with the application, on the error or dead-letter queue), none is
// lost (but inside bob's open unit of work), queues keep their order. The
// model's queues are then what is stored.
std::string Runner::reconcile(bool strict, bool reorderable)
{
    std::vector<std::vector<Stored>> stored = w_.scan();
    std::vector<int> seen(msgs_.size(), 0);
    std::vector<int> where(msgs_.size(), -1);
    for (int q = 0; q < kAllQueues; q++) {
        std::vector<int> ids;
        for (const Stored &st : stored[q]) {
            auto it = byRaw_.find(st.data);
            if (it != byRaw_.end() && msgs_[it->second].putAway && q == msgs_[it->second].queue)
                msgs_[it->second].seq = nextSeq_++;
            int id = it != byRaw_.end() ? it->second : -1;
            if (id < 0 && q < kAppQueues) {
                // The first message put through an actor to this queue and
                // not yet found is this one.
                auto p = std::find_if(pending_.begin(), pending_.end(), [&](int i) { return msgs_[i].queue == q; });
                if (p == pending_.end())
                    return std::string("a message nobody put on ") + kQueueNames[q] + ": " + printable(st.data);
                id = *p;
                pending_.erase(p);
                msgs_[id].raw = st.data;
                msgs_[id].format = st.format;
                msgs_[id].ccsid = st.ccsid;
                msgs_[id].seq = nextSeq_++;
                byRaw_[st.data] = id;
            }
            if (id < 0)
                id = findStored(st.data);
            if (id < 0)
                return std::string("a message of no put on ") + kQueueNames[q] + ": " + printable(st.data);
            seen[id]++;
            where[id] = q;
            ids.push_back(id);
        }
        if (q >= kAppQueues)
            continue;
        for (size_t i = 1; i < ids.size(); i++) {
            // A message put back on its queue (when neither error queue took
            // it under a fault, seen at the end of the unit of work that put
            // it back) is behind the others.
            if (msgs_[ids[i]].seq < msgs_[ids[i - 1]].seq && (!msgs_[ids[i]].seen || reorderable))
                msgs_[ids[i]].seq = nextSeq_++;
            if (msgs_[ids[i]].seq < msgs_[ids[i - 1]].seq)
                return std::string("order changed on ") + kQueueNames[q];
        }
        queues_[q] = ids;
    }
    if (!pending_.empty())
        return marker(pending_.front()) + " was put but is on no queue";
    // A unit of work backed out under a fault brings back all it took.
    bool backedOut = false;
    for (size_t id = 0; id < msgs_.size(); id++)
        backedOut = backedOut || (!strict && msgs_[id].tentative && where[id] == msgs_[id].queue);
    for (Message &m : msgs_)
        if (backedOut)
            m.tentative = m.refused = m.doubtful = false;
    uow_ = uow_ && !backedOut;
    for (size_t id = 0; id < msgs_.size(); id++) {
        Message &m = msgs_[id];
        m.seen = where[id] == m.queue;
        m.putAway = false;
        // Taken into the open unit of work by a get that failed under a fault.
        if (m.doubtful && seen[id] == 0 && m.end == kOnQueue && !m.tentative)
            m.tentative = m.refused = true;
        m.doubtful = m.doubtful && seen[id] == 0;
        const int ends = seen[id] + (m.end != kOnQueue ? 1 : 0) + (m.tentative ? 1 : 0);
        if (ends > 1)
            return marker(static_cast<int>(id)) + " ended twice";
        if (ends == 0)
            return marker(static_cast<int>(id)) + " was lost";
        if (where[id] >= 0 && where[id] < kAppQueues && where[id] != m.queue)
            return marker(static_cast<int>(id)) + " moved to another queue";
        if (strict && where[id] >= kAppQueues && deliverable(m) && m.queue != kPlain)
            return marker(static_cast<int>(id)) + ", which verifies, went to " + kQueueNames[where[id]];
        if (strict && where[id] >= kAppQueues && m.queue == kPlain)
            return marker(static_cast<int>(id)) + " of the unprotected queue went to " + kQueueNames[where[id]];
    }
    // The oldest messages of a deep queue are taken away by the test, so
    // that a look stays short over a long run; they end there.
    for (int q = 0; q < kAppQueues && !uow_; q++)
        if (queues_[q].size() > kDeepest) {
            const size_t n = queues_[q].size() - kDeepest / 2;
            if (w_.drain(q, n) != n)
                return std::string("the test could not take messages away from ") + kQueueNames[q];
            for (size_t i = 0; i < n; i++)
                msgs_[queues_[q][i]].end = kTakenAway;
            queues_[q].erase(queues_[q].begin(), queues_[q].begin() + static_cast<long>(n));
        }
    // Messages that have ended on the error queues are taken away, so that
    // a look stays short.
    if (stored[kErrorQ].size() + stored[kDeadQ].size() > 12)
        endOnErrorQueues(stored);
    return "";
}

// The messages of the error queues (as stored) are taken away: they ended
// there.
void Runner::endOnErrorQueues(const std::vector<std::vector<Stored>> &stored)
{
    for (int q : {kErrorQ, kDeadQ}) {
        w_.drain(q);
        for (const Stored &st : stored[q])
            msgs_[findStored(st.data)].end = kOnErrorQueue;
    }
}

std::string Runner::step(const Step &s)
{
    const bool ordinary = s.op == kGet && s.who == kOrdinary;
    const int q = !ordinary && (s.op == kGet || s.op == kRegister || s.op == kConsume)
                      ? (slots_[s.slot].open ? slots_[s.slot].queue : kInt)
                      : std::max(s.queue, 0);
    std::vector<Hook> hooks = kHooks[static_cast<size_t>(s.hook)];
    injected_ = VXRC_NONE;
    for (Hook &hook : hooks) {
        for (std::string &h : hook) {
            if (h == "object={Q}")
                h = std::string("object=") + kQueueNames[q];
            if (h.compare(0, 7, "reason=") == 0)
                injected_ = std::stol(h.substr(7));
        }
        if (!w_.hook(hook))
            return "vxmadm hook failed";
    }
    const bool strict = hooks.empty();
    std::string failed;
    switch (s.op) {
    case kPut:
    case kPut1:
    case kRawPut: failed = put(s); break;
    case kGet: failed = ordinary ? ordinaryGet(s, strict) : get(s, slots_[s.slot], strict); break;
    case kConsume: failed = consume(s, strict); break;
    case kStretch: failed = stretch(s); break;
    default: failed = simple(s, strict); break;
    }
    // The faults of the step go; a stretch without tokens goes on.
    if (!hooks.empty() && (!w_.hook({"clear", "all"}) || (tokensOff_ && !w_.hook({"fault", "token"}))))
        return "vxmadm hook clear failed";
    // A refused message that no error queue takes goes back behind the others.
    if (failed.empty())
        failed = reconcile(strict, !strict || s.op == kCommit || s.op == kBackout || errorQueuesGone_);
    for (int id : unbrowsed_)
        if (failed.empty() && std::count(queues_[browseQueue_].begin(), queues_[browseQueue_].end(), id) != 0)
            failed = "a browse found no message, but " + marker(id) + " was left to browse";
    unbrowsed_.clear();
    if (failed.empty())
        failed = w_.trouble();
    return failed;
}

std::string Runner::finish()
{
    std::string failed = simple(Step{kBackout}, true);
    for (int n = 0; failed.empty() && n < kSlots; n++)
        if (slots_[n].open) {
            Step close{kClose};
            close.slot = n;
            failed = simple(close, true);
        }
    if (failed.empty())
        failed = reconcile(true);
    std::string report;
    if (!w_.finish(&report))
        failed += (failed.empty() ? "" : "; ") + report;
    return failed;
}

} // namespace

std::string describe(const Step &s)
{
    static const char *const ops[] = {"put",    "put1", "rawput",   "open",       "close",   "get",
                                      "commit", "back", "register", "deregister", "consume", "subscribe",
                                      "stretch"};
    static const char *const actors[] = {"alice", "bob", "carol", "the ordinary user"};
    static const char *const kinds[] = {"good",        "unlisted-signer", "tampered",    "wrong-recipient",
                                        "unprotected", "growing-819",     "ccsid-4711", "bad-header"};
    std::ostringstream out;
    out << ops[s.op];
    const std::string queue = s.queue < 0 ? "(no descriptor)" : kQueueNames[s.queue];
    switch (s.op) {
    case kPut:
        out << " by " << actors[s.who] << (s.who == kBob ? " slot=" + std::to_string(s.slot) : " to " + queue);
        break;
    case kPut1: out << " by " << actors[s.who] << " to " << queue; break;
    case kRawPut: out << " " << kinds[s.kind] << " to " << queue; break;
    case kOpen: out << " slot=" << s.slot << " " << queue; break;
    case kConsume: out << " count=" << s.size << (s.flags & 1 ? " beside a rival getter" : ""); break;
    case kStretch:
        out << (s.flags & 1 ? " without" : " with") << " tokens," << (s.flags & 2 ? " without" : " with")
            << " error queues";
        break;
    case kGet:
        out << (s.who == kOrdinary ? " by the ordinary user of " + queue : " slot=" + std::to_string(s.slot));
        break;
    case kCommit:
    case kBackout:
    case kSubscribe: break;
    default: out << " slot=" << s.slot; break;
    }
    if (s.op == kPut || s.op == kPut1 || s.op == kRawPut)
        out << " size=" << s.size;
    if (s.op == kGet || s.op == kRegister)
        out << " options=0x" << std::hex << s.options << std::dec << " length=" << s.length << " ccsid=" << s.ccsid;
    if (s.flags != 0 && s.op != kStretch)
        out << " flags=0x" << std::hex << s.flags << std::dec;
    for (const Hook &hook : kHooks[static_cast<size_t>(s.hook)]) {
        out << " fault:";
        for (const std::string &h : hook)
            out << " " << h;
    }
    return out.str();
}

std::vector<Step> generate(unsigned seed, size_t count, Reach reach)
{
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    static const long lengths[] = {16, 100, 300, 1000, 65536};
    static const long ccsids[] = {1208, 819, 437, 850, 37};
    static const long kinds[] = {0, VXGMO_BROWSE_FIRST, VXGMO_BROWSE_NEXT, VXGMO_BROWSE_MSG_UNDER_CURSOR,
                                 VXGMO_MSG_UNDER_CURSOR};
    const int stretches = (reach.withoutTokens ? 1 : 0) | (reach.withoutErrorQueues ? 2 : 0);
    std::vector<Step> steps;
    int depth = 0;
    while (steps.size() < count) {
        Step s{kGet};
        const int w = pick(100);
        s.op = w < 14 ? kPut : w < 21 ? kPut1 : w < 31 ? kRawPut : w < 38 ? kOpen : w < 41 ? kClose
             : w < 72 ? kGet : w < 75 ? kCommit : w < 79 ? kBackout : w < 84 ? kRegister : w < 86 ? kDeregister
             : w < 96 ? kConsume : w < 97 ? kSubscribe : w < 98 && stretches != 0 ? kStretch : kGet;
        s.who = s.op == kPut ? kAlice : s.op != kPut1 ? kBob : w < 17 ? kCarol : w < 19 ? kBob : Actor(pick(kActors));
        const bool puts = s.op == kPut || s.op == kPut1 || s.op == kRawPut;
        if (puts && depth > 12)
            s.op = kGet;
        s.queue = pick(kAppQueues);
        s.slot = pick(12) == 0 ? kUnknownSlot : pick(4);
        s.size = 10 + pick(600);
        s.length = lengths[pick(5)];
        s.ccsid = ccsids[pick(5)];
        switch (s.op) {
        case kPut:
        case kPut1:
            s.flags = pick(20) == 0 ? 1 : pick(30) == 0 ? 2 : 0;
            s.flags |= (pick(4) == 0 ? 16 : 0) | (s.op == kPut && pick(10) == 0 ? 32 : 0);
            if (s.op == kPut1 && pick(10) == 0)
                s.queue = -1;
            depth++;
            break;
        case kRawPut:
            s.kind = Kind(kUnlisted + pick(kKinds - kUnlisted));
            s.flags = (pick(3) == 0 ? 16 : 0) | (pick(4) == 0 ? 64 : 0);
            depth++;
            break;
        case kOpen:
            if (pick(15) == 0)
                s.queue = -1;
            break;
        case kGet:
            s.options = kinds[pick(5)] | (pick(3) == 0 ? VXGMO_ACCEPT_TRUNCATED_MSG : 0) |
                        (pick(4) == 0 ? VXGMO_CONVERT : 0);
            s.flags = (s.options & kBrowseKinds) == 0 && pick(4) == 0 ? 4 : 0;
            s.flags |= pick(20) == 0 ? 1 : pick(30) == 0 ? 2 : pick(8) == 0 ? 1 | 8 : 0;
            if (!(s.flags & 8) && pick(10) == 0)
                s.flags |= (1 + pick(3)) << 8;
            // under syncpoint if persistent, without a descriptor where the run may
            if (!browseKind(s.options) && pick(6) == 0)
                s.flags = reach.unitsWithoutDescriptor ? 1 | 8 | 16 : 16;
            // by message handle, without its properties
            if ((s.flags & 8) && reach.noProperties && pick(2) == 0)
                s.options |= VXGMO_NO_PROPERTIES;
            // the ordinary user: by message handle without properties, mostly
            // without a descriptor, on a handle of the step's own
            if (reach.ordinaryUser && pick(5) == 0) {
                s.who = kOrdinary;
                s.slot = 0;
                s.options = (s.options & (VXGMO_ACCEPT_TRUNCATED_MSG | VXGMO_CONVERT)) | VXGMO_NO_PROPERTIES |
                            (pick(3) == 0 ? VXGMO_BROWSE_FIRST : 0);
                s.flags = pick(3) == 0 ? 8 : 1 | 8;
            }
            if (!browseKind(s.options))
                depth = std::max(0, depth - 1);
            break;
        case kStretch:
            s.flags = pick(2) == 0 ? 0 : (1 + pick(3)) & stretches;
            break;
        case kRegister:
            s.options = (pick(2) == 0 ? VXGMO_BROWSE_FIRST | VXGMO_BROWSE_NEXT : 0) |
                        (pick(3) == 0 ? VXGMO_ACCEPT_TRUNCATED_MSG : 0);
            s.flags = pick(4) == 0 ? 1 : 0;
            if (!(s.flags & 1) && pick(3) == 0)
                s.options |= VXGMO_CONVERT;
            s.length = pick(2) == 0 ? VXCBD_FULL_MSG_LENGTH : lengths[1 + pick(3)];
            s.flags |= pick(3) == 0 ? 4 : 0;
            break;
        case kConsume:
            s.size = 1 + pick(3);
            s.flags = reach.rivals && pick(4) == 0 ? 1 : 0;
            depth = std::max(0, depth - s.size);
            break;
        default:
            break;
        }
        const int hooks = reach.queueFaults ? static_cast<int>(kHooks.size()) : kFirstQueueFault;
        if ((s.op == kGet || s.op == kConsume || s.op == kPut || s.op == kOpen || s.op == kRegister) && pick(20) == 0)
            s.hook = 1 + pick(hooks - 1);
        steps.push_back(s);
    }
    return steps;
}

std::string runSequence(const std::vector<Step> &steps, size_t *failedAt, std::string *transcript)
{
    *failedAt = 0;
    World world;
    Runner runner(world);
    std::string failed;
    if (!world.start(&failed))
        failed = "set-up: " + failed;
    else if (!(failed = runner.start()).empty())
        failed = "set-up: " + failed;
    for (size_t i = 0; failed.empty() && i < steps.size(); i++) {
        *failedAt = i;
        failed = runner.step(steps[i]);
    }
    if (failed.empty()) {
        *failedAt = steps.size();
        failed = runner.finish();
    }
    if (transcript != nullptr)
        *transcript = world.transcript();
    return failed;
}

} // namespace seq
