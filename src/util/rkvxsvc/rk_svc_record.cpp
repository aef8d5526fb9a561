// The record writer: the message and trace calls gather a record's prolog,
// walk the routes of its severity or component and write a text record to
// each destination (a text record, or an XML record for the XML types),
// under the serviceability mutex, with cancellation disabled and an
// exclusive lock on the file.
#include "util/rkvxsvc/rk_svc.h"

#include "util/rkvxsvc/rk_msg.h"
#include "util/rkvxsvc/rk_msg_print.h"
#include "util/rkvxsvc/rk_svc_convert.h"
#include "util/rkvxsvc/rk_svc_dynroute.h"
#include "util/rkvxsvc/rk_svc_format.h"
#include "util/rkvxsvc/rk_svc_msgsave.h"
#include "util/rkvxsvc/rk_svc_observe.h"
#include "util/rkvxsvc/rk_svc_route.h"
#include "util/rkvxsvc/rk_svc_sigpipe.h"
#include "util/rkvxsvc/rk_svc_xml.h"
#include "util/rkvxsvc/rk_utc.h"
#include "util/rkvxsvc/rkvx_printf.h"
#include "util/rkvxsvc/rkvxsvc.h"
#include "zov/lib/zov_cs.h"
#include "zov/lib/zov_fmt.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

rk_svc_message_observer observer = nullptr;
void *observerContext = nullptr;
char rk_svc_g_progname[32];
int briefTraces = -1; // SVC_BRIEF, read at the first record

// Holds the serviceability mutex with cancellation disabled, so that a
// cancelled thread never leaves the mutex locked or a record half written.
class RecordLock {
public:
    RecordLock()
    {
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &oldState_);
        rk_svc__lock();
    }
    ~RecordLock()
    {
        rk_svc__unlock();
        pthread_setcancelstate(oldState_, nullptr);
    }
    RecordLock(const RecordLock &) = delete;
    RecordLock &operator=(const RecordLock &) = delete;

private:
    int oldState_ = PTHREAD_CANCEL_ENABLE;
};

// One record: what every destination writes.
struct Prolog {
    rk_svc_handle handle;
    rk_utc_value time;
    const char *argtypes;
    uint32_t subcomp;
    uint32_t attributes; // for traces the asked level
    uint32_t msgid;      // 0 for traces
    bool trace;
    bool hasText;
    std::unique_ptr<char, void (*)(void *)> messageText{nullptr, free}; // looked up
    const char *text;        // the format: message text or trace format
    const char *file;
    int line;
    unsigned long thread;
    va_list *args;
    zov_cs_handle localCs; // the writing thread's local code page
    bool utf8Source;       // text and string inserts in UTF-8, else in localCs
    bool converted;
    std::string convertedText;
    const char *preformatted; // a saved message's text, formatted
};

const char *baseName(const char *path)
{
    if (path == nullptr)
        return "?";
    const char *slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

const char *subcompName(rk_svc_handle handle, uint32_t subcomp)
{
    for (uint32_t i = 0; handle->table[i].name != nullptr; i++)
        if (i == subcomp)
            return handle->table[i].name;
    return "?";
}

// The process text of a record: the process name when set, else "PID#"
// and the process id.
struct ProcessText {
    ProcessText()
    {
        if (rk_svc_g_progname[0] != '\0') {
            memcpy(text, rk_svc_g_progname, sizeof rk_svc_g_progname);
            return;
        }
        memcpy(text, "PID#", 4);
        long pid = static_cast<long>(rk_svc__get_pid());
        *std::to_chars(text + 4, text + sizeof text - 1, pid).ptr = '\0';
    }
    char text[32];
};

bool briefSet()
{
    if (briefTraces < 0) {
        // Like every SVC_ variable, none in a secure-execution process.
        const char *value = secure_getenv("SVC_BRIEF");
        briefTraces = value != nullptr && strtol(value, nullptr, 10) != 0;
    }
    return briefTraces != 0;
}

// A record's prefix written into room sized for it beforehand.
struct PrefixWriter {
    char *at;

    void text(const char *bytes, size_t length)
    {
        memcpy(at, bytes, length);
        at += length;
    }
    void field(const char *bytes, size_t length)
    {
        text(bytes, length);
        *at++ = ' ';
    }
    // A number in hexadecimal with at least eight digits, as "0x%8.8lx"
    // (or "0x%8.8lX") prints it.
    void hex8(unsigned long value, bool upper)
    {
        const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        char hex[2 + 2 * sizeof value];
        char *first = hex + sizeof hex;
        do {
            *--first = digits[value & 15];
            value >>= 4;
        } while (value != 0);
        while (hex + sizeof hex - first < 8)
            *--first = '0';
        *--first = 'x';
        *--first = '0';
        text(first, size_t(hex + sizeof hex - first));
    }
    void decimal(long value) { at = std::to_chars(at, at + kNumberRoom, value).ptr; }

    // The most a number takes: "0x" and 16 hexadecimal digits, or a sign
    // and 19 decimal ones.
    static constexpr size_t kNumberRoom = 24;
};

// Appends the record's prefix, ended by the separator: for messages
// "%s 0x%8.8lX %s %s %s %s %s %d 0x%8.8lx%c" (time, id, process, severity,
// component, sub-component, file, line, thread), for traces
// "%s %s DEBUG%d %s %s %s %d 0x%8.8lx%c" (the same without the id, with
// the level). Made without printf, and the string sized once: every record
// pays for it.
void appendPrefix(std::string *out, const Prolog &p, char separator)
{
    char time[50] = "";
    rk_utc_asclocaltime(time, sizeof time, &p.time);
    const ProcessText process;
    enum { TIME, PROCESS, SEVERITY, COMPONENT, SUBCOMP, FILENAME, FIELDS };
    const char *fields[FIELDS] = {time, process.text, p.trace ? "DEBUG" : rk_svc_inq_sev_name(p.attributes),
                                  p.handle->name, subcompName(p.handle, p.subcomp), p.file};
    size_t lengths[FIELDS];
    size_t room = 3 * PrefixWriter::kNumberRoom + 10; // numbers, blanks and separator
    for (int i = 0; i < FIELDS; i++)
        room += lengths[i] = strlen(fields[i]);
    const size_t start = out->size();
    out->resize(start + room);
    PrefixWriter w{&(*out)[start]};
    w.field(fields[TIME], lengths[TIME]);
    if (!p.trace) {
        w.hex8(p.msgid, true);
        *w.at++ = ' ';
    }
    w.field(fields[PROCESS], lengths[PROCESS]);
    if (p.trace) {
        w.text(fields[SEVERITY], lengths[SEVERITY]);
        w.decimal(static_cast<long>(p.attributes & RK_SVC_LEVEL_MASK));
        *w.at++ = ' ';
    } else {
        w.field(fields[SEVERITY], lengths[SEVERITY]);
    }
    for (int i = COMPONENT; i <= FILENAME; i++)
        w.field(fields[i], lengths[i]);
    w.decimal(p.line);
    *w.at++ = ' ';
    w.hex8(p.thread, false);
    *w.at++ = separator;
    out->resize(size_t(w.at - out->data()));
}

// The code set of the record's text and string inserts.
zov_cs_handle sourceCs(const Prolog &p)
{
    return p.utf8Source ? rk_svc_cs_utf8 : p.localCs;
}

// Appends the text formatted with the record's arguments by the text
// services' printing in the record's own code set (%C and %S are converted
// into it); a format that writes through %n or that the printing refuses
// adds nothing.
void appendBody(std::string *out, const Prolog &p)
{
    if (p.preformatted != nullptr) {
        out->append(p.preformatted);
        return;
    }
    va_list args;
    va_copy(args, *p.args);
    char small[512];
    int n = zov_vformat(sourceCs(p), ZOV_FMT_STRING, small, sizeof small, ZOV_FMT_REFUSE_N, p.text,
                        args);
    va_end(args);
    if (n >= 0) {
        out->append(small, size_t(n));
        return;
    }
    va_copy(args, *p.args);
    n = zov_vformat(sourceCs(p), ZOV_FMT_COUNT, nullptr, 0, ZOV_FMT_REFUSE_N, p.text, args);
    va_end(args);
    if (n < 0)
        return;
    const size_t at = out->size();
    out->resize(at + size_t(n) + 1);
    va_copy(args, *p.args);
    n = zov_vformat(sourceCs(p), ZOV_FMT_STRING, &(*out)[at], size_t(n) + 1, ZOV_FMT_REFUSE_N,
                    p.text, args);
    va_end(args);
    out->resize(at + (n > 0 ? size_t(n) : 0));
}

// The code set the record's text is converted into: UTF-8 for a text in
// the local code page, the local code page for a UTF-8 text.
zov_cs_handle otherCs(const Prolog &p)
{
    return p.utf8Source ? p.localCs : rk_svc_cs_utf8;
}

// The record's text formatted by the positional engine in its own code set
// and converted into the other, made once per record for the destinations
// that need it; empty when formatting or conversion fails.
const std::string &convertedBody(Prolog &p)
{
    if (p.converted)
        return p.convertedText;
    p.converted = true;
    if (p.preformatted != nullptr) {
        p.convertedText =
            rk_svc_convert(sourceCs(p), otherCs(p), p.preformatted, strlen(p.preformatted));
        return p.convertedText;
    }
    va_list args;
    va_copy(args, *p.args);
    p.convertedText = formatandconvert(sourceCs(p), otherCs(p), p.text, args);
    va_end(args);
    return p.convertedText;
}

// Exclusive advisory lock on the whole file, waiting; fails harmlessly on
// terminals and pipes.
void rk_svc__lock_for_write(FILE *stream, short type)
{
    struct flock lock;
    memset(&lock, 0, sizeof lock);
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    while (fcntl(fileno(stream), F_SETLKW, &lock) != 0 && errno == EINTR)
        ;
}

// Writes the record and flushes it.
void writeFlushed(FILE *stream, const std::string &record)
{
    fwrite(record.data(), 1, record.size(), stream);
    fflush(stream);
}

// Writes the record straight to the descriptor, retrying after a signal
// and after a part written; a failed write ends it.
void writeWhole(int fd, const std::string &record)
{
    const char *at = record.data();
    size_t left = record.size();
    while (left > 0) {
        const ssize_t n = write(fd, at, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        at += n;
        left -= size_t(n);
    }
}

// Writes a whole record under the file lock, flushed. A log file (only a
// regular file is opened as one) takes its records by its descriptor:
// nothing else writes to its stream, so the stream never holds data of its
// own, and its buffer would only copy the record. Only a standard stream
// can raise SIGPIPE, so only such a stream pays for the guard's signal-mask
// calls.
void writeLocked(FILE *stream, const std::string &record, bool logFile)
{
    rk_svc__lock_for_write(stream, F_WRLCK);
    if (logFile) {
        writeWhole(fileno(stream), record);
    } else {
        SigpipeGuard guard;
        writeFlushed(stream, record);
    }
    rk_svc__lock_for_write(stream, F_UNLCK);
}

// A text record in the local code page, or in UTF-8 for a UTF-8
// destination; the text is converted only where its own code set differs.
void writeText(FILE *stream, Prolog &p, bool standardStream, bool utf8)
{
    std::string record;
    record.reserve(256);
    if (!(p.attributes & RK_SVC_NO_PREFIX) && !(p.trace && briefSet()))
        appendPrefix(&record, p, standardStream ? '\n' : ' ');
    if (p.hasText && utf8 != p.utf8Source) {
        record += convertedBody(p);
    } else if (p.hasText) {
        appendBody(&record, p);
    } else {
        char unknown[40];
        snprintf(unknown, sizeof unknown, "Unknown message 0x%8.8x", p.msgid);
        record += unknown;
    }
    record += '\n';
    writeLocked(stream, record, !standardStream);
}

// An XML record of a text already formatted: no parameter lines.
void formattedXml(const rk_svc_xml_record &x, std::string *record, ...)
{
    va_list none;
    va_start(none, record);
    rk_svc__xml_record(x, none, record);
    va_end(none);
}

// An XML record: no prefix, whatever the flags say.
void writeXml(FILE *stream, const Prolog &p, bool logFile)
{
    rk_svc_xml_record x;
    x.trace = p.trace;
    x.level = p.attributes & RK_SVC_LEVEL_MASK;
    x.msgid = p.msgid;
    x.text = p.hasText ? p.text : nullptr;
    x.component = p.handle->name;
    x.subcomp = subcompName(p.handle, p.subcomp);
    x.file = p.file;
    x.line = p.line;
    ProcessText process;
    x.process = process.text;
    x.thread = p.thread;
    x.time = p.time;
    x.local = sourceCs(p);
    x.alloc = malloc;
    std::string record;
    if (p.preformatted != nullptr) {
        x.formatted = true;
        formattedXml(x, &record);
    } else {
        rk_svc__xml_record(x, *p.args, &record);
    }
    writeLocked(stream, record, logFile);
}

// The record's data as dynamic routes and saved messages keep it.
rk_svc_prolog publicRecord(const Prolog &p, const char *text)
{
    rk_svc_prolog record;
    memset(&record, 0, sizeof record);
    record.version = 1;
    record.time = p.time;
    record.handle = p.handle;
    record.argtypes = p.argtypes;
    record.subcomp = p.subcomp;
    record.attributes = p.attributes;
    record.msgid = p.msgid;
    record.text = text;
    record.file = p.file;
    record.line = p.line;
    record.thread = p.thread;
    record.utf8 = p.utf8Source;
    snprintf(record.process, sizeof record.process, "%s", ProcessText().text);
    return record;
}

// Hands a dynamic route the record with the text "%s" and the record's
// text, formatted and converted to UTF-8, as its argument.
void writeDynamic(rk_svc_route *route, Prolog &p)
{
    rk_svc_prolog record = publicRecord(p, "%s");
    rk__svc_dyn_route_print2(route->dyn, route->dyn_data, &record, convertedBody(p).c_str());
}

// Writes the record to every route of the block; a GOESTO route continues
// with its target's routes instead of the rest of the block. A record
// follows each block at most once, so GOESTO cycles end.
void writeRoutes(rk_svc_route_block *block, Prolog &p)
{
    std::vector<rk_svc_route_block *> visited; // blocks left by a GOESTO
    while (block != nullptr) {
        rk_svc_route_block *next = nullptr;
        for (int32_t i = 0; i < block->count && next == nullptr; i++) {
            rk_svc_route *route = block->routes[i];
            rk_svc__check_open(route);
            switch (route->type) {
            case RK_DEST_STDOUT:
                writeText(stdout, p, true, false);
                break;
            case RK_DEST_STDERR:
                writeText(stderr, p, true, false);
                break;
            case RK_DEST_TEXTFILE:
                writeText(route->file->stream, p, false, false);
                break;
            case RK_DEST_XMLSTDOUT:
                writeXml(stdout, p, false);
                break;
            case RK_DEST_XMLSTDERR:
                writeXml(stderr, p, false);
                break;
            case RK_DEST_XMLFILE:
                writeXml(route->file->stream, p, true);
                break;
            case RK_DEST_UTF8FILE:
                writeText(route->file->stream, p, false, true);
                break;
            case RK_DEST_DYNAMIC:
                writeDynamic(route, p);
                break;
            case RK_DEST_GOESTO:
                next = rk_svc__goesto(route->target);
                if (next == nullptr || next->count == 0)
                    return;
                visited.push_back(block);
                if (std::find(visited.begin(), visited.end(), next) != visited.end())
                    return;
                break;
            default:
                break;
            }
        }
        block = next;
    }
}

// Sets the component up once (levels and debug routes); false on failure.
// Runs under the mutex; a component being set up counts as set up.
bool fillIn(rk_svc_handle handle)
{
    if (handle->filledin)
        return true;
    uint32_t status = RK_SVC_S_OK;
    return rk_svc__debug_fillin(handle, &status) != 0;
}

void notifyObserver(const Prolog &p, const std::string &body, const std::vector<std::string> &inserts)
{
    std::vector<const char *> pointers;
    for (const std::string &s : inserts)
        pointers.push_back(s.c_str());
    observer(observerContext, p.handle, p.subcomp, p.attributes, p.msgid, body.c_str(),
             static_cast<uint32_t>(pointers.size()), pointers.data());
}

// Ends the process when the attributes ask for it; called with the mutex
// already released.
void endIfAsked(uint32_t attributes)
{
    if (attributes & RK_SVC_ABORT)
        abort();
    if (attributes & RK_SVC_EXIT1)
        exit(1);
    if (attributes & RK_SVC_EXIT0)
        exit(0);
}

// The route block of a message's severity, filled in first when empty;
// none for a severity outside 1-5.
rk_svc_route_block *severityBlock(uint32_t attributes)
{
    uint32_t severity = (attributes & RK_SVC_SEVERITY_MASK) >> 4;
    if (severity < 1 || severity > 5)
        return nullptr;
    rk_svc_route_block *block = &rk_svc_g_routes[severity - 1];
    if (block->count == 0)
        rk_svc__fillin(attributes, nullptr);
    return block;
}

// Keeps a copy of the message, formatted by the positional engine, in the
// thread's message save; false without memory.
bool saveMessage(Prolog &p)
{
    va_list args;
    va_copy(args, *p.args);
    char *text = nullptr;
    int n = p.hasText ? rkvx_vasprintf_cs(&text, sourceCs(p), p.text, args) : -1;
    va_end(args);
    rk_svc_prolog record = publicRecord(p, nullptr);
    bool saved = rk_svc__msgsave_add(&record, n >= 0 ? text : nullptr) != 0;
    rkvx_asprintf_free(text);
    return saved;
}

// Routes a message; false when the component's set-up failed or the
// thread's message save holds the message (mode 0), which ends the call
// without standard-error copy or ending action.
bool routeMessage(Prolog &p)
{
    if (p.attributes & RK_SVC_NO_ROUTES)
        return true;
    if (p.attributes & RK_SVC_LEVEL_MASK) {
        if (!fillIn(p.handle))
            return false;
        writeRoutes(&p.handle->debug_routes, p);
        return true;
    }
    int mode = rk_svc__msgsave_mode();
    if (mode >= 0 && saveMessage(p) && mode == 0)
        return false;
    rk_svc_route_block *block = severityBlock(p.attributes);
    if (block != nullptr)
        writeRoutes(block, p);
    return true;
}

void initProlog(Prolog *p, rk_svc_handle handle, uint32_t subcomp, uint32_t attributes,
                uint32_t msgid, const char *file, int line, va_list *args)
{
    p->handle = handle;
    rk_utc_gettime(&p->time);
    p->argtypes = "?";
    p->subcomp = subcomp;
    p->attributes = attributes;
    p->msgid = msgid;
    p->trace = msgid == 0;
    p->hasText = true;
    p->text = nullptr;
    p->file = file;
    p->line = line;
    p->thread = static_cast<unsigned long>(pthread_self());
    p->args = args;
    p->localCs = rkvxsvc_get_local_code_page();
    p->utf8Source = false;
    p->converted = false;
    p->preformatted = nullptr;
}

void traceRecord(rk_svc_handle handle, const char *file, int line, uint32_t subcomp,
                 uint32_t level, bool utf8, const char *format, va_list args)
{
    if (handle == nullptr)
        return;
    if (utf8)
        rk_svc_nls_init(nullptr);
    RecordLock lock;
    if (!fillIn(handle) || handle->table[subcomp].level < level)
        return;
    va_list local;
    va_copy(local, args);
    try {
        Prolog p;
        initProlog(&p, handle, subcomp, level, 0, file, line, &local);
        p.text = format;
        p.utf8Source = utf8;
        writeRoutes(&handle->debug_routes, p);
    } catch (const std::bad_alloc &) {
        // Without memory the record is lost; the caller is never told.
    }
    va_end(local);
}

// The message's text in the record's code set, checked to serve as the
// format of the id's arguments: the local code page's lookup (the unknown
// text for an id without one), or the UTF-8 catalogue or table text (none
// for an id without one); none without memory.
char *messageText(uint32_t msgid, bool utf8)
{
    if (!utf8)
        return rk_print__get_text(msgid);
    uint32_t status = 0;
    char *text = rk_msg_get_msg_utf8(msgid, &status);
    if (status == RK_MSG_S_NOT_FOUND) {
        free(text);
        return nullptr;
    }
    return rk_print__checked_text(msgid, text);
}

// The severities whose messages only discarding routes take, when no
// observer does; under the mutex.
uint32_t discardingSeverities()
{
    uint32_t found = 0;
    for (uint32_t s = 0; observer == nullptr && s < 5; s++) {
        const rk_svc_route_block &block = rk_svc_g_routes[s];
        bool none = block.count > 0;
        for (int32_t i = 0; none && i < block.count; i++)
            none = block.routes[i]->type == RK_DEST_DISCARD;
        if (none)
            found |= 1u << s;
    }
    return found;
}

// The bit of a message's severity among the discarding severities; 0 for
// a message that follows no severity's routes.
uint32_t severityBit(uint32_t attributes)
{
    uint32_t severity = (attributes & RK_SVC_SEVERITY_MASK) >> 4;
    const bool routed = !(attributes & RK_SVC_NO_ROUTES) && severity >= 1 && severity <= 5;
    return routed ? 1u << (severity - 1) : 0;
}

// True when a message of these attributes is taken whatever its routes:
// a trace level, a standard-error copy or the thread's message save.
bool takenAnyway(uint32_t attributes)
{
    return (attributes & (RK_SVC_LEVEL_MASK | RK_SVC_STDERR_COPY)) != 0 || rk_svc__msgsave_mode() >= 0;
}

// True when a message that is not taken anyway has no one to take it: no
// observer and only discarding routes for its severity. Its text is then
// not looked up, as nothing would show it. Runs under the mutex; a
// severity whose routes are not set up yet is left to the record, which
// sets them up: this test runs no cancellation point. What it finds of the
// severities serves without the mutex until someone takes it again.
bool discardedHeld(uint32_t attributes)
{
    const uint32_t bit = severityBit(attributes);
    const uint32_t discarding = discardingSeverities();
    __atomic_store_n(&rk_svc_g_discarding, discarding, __ATOMIC_RELEASE);
    return bit != 0 ? (discarding & bit) != 0 : observer == nullptr;
}

// True when the severity of a message that is not taken anyway was last
// found discarding: the message is dropped without the mutex.
bool foundDiscarding(uint32_t attributes)
{
    return (__atomic_load_n(&rk_svc_g_discarding, __ATOMIC_ACQUIRE) & severityBit(attributes)) != 0;
}

// True when no one takes a message of these attributes.
bool discarded(uint32_t attributes)
{
    if (takenAnyway(attributes))
        return false;
    if (foundDiscarding(attributes))
        return true;
    rk_svc__lock();
    const bool none = discardedHeld(attributes);
    rk_svc__unlock();
    return none;
}

// Looks the message's text up and takes the record to an observer, the
// routes and a standard-error copy; false when the component's set-up
// failed or the thread's message save holds the message (no copy, no
// ending action).
bool writeMessage(Prolog &p)
{
    p.messageText.reset(messageText(p.msgid, p.utf8Source));
    p.hasText = p.messageText != nullptr;
    p.text = p.hasText ? p.messageText.get() : "";
    if (observer != nullptr && p.hasText) {
        std::string body;
        std::vector<std::string> inserts;
        rk_svc_format_message(p.text, *p.args, &body, &inserts);
        notifyObserver(p, body, inserts);
    }
    if (!routeMessage(p))
        return false;
    if (p.attributes & RK_SVC_STDERR_COPY)
        writeText(stderr, p, true, false);
    return true;
}

// A message record: the text of the id in the local code page, or in
// UTF-8, formatted with the arguments for each destination. One hold of
// the mutex finds whether anyone takes it and writes it.
void messageRecord(rk_svc_handle handle, bool utf8, const char *file, int line,
                   const char *argtypes, uint32_t subcomp, uint32_t attributes, uint32_t msgid,
                   va_list callerArgs)
{
    if (handle == nullptr)
        return;
    if (utf8)
        rk_svc_nls_init(nullptr);
    const bool taken = takenAnyway(attributes);
    if (!taken && foundDiscarding(attributes))
        return endIfAsked(attributes);
    va_list args;
    va_copy(args, callerArgs);
    bool ends = true;
    try {
        RecordLock lock;
        if (taken || !discardedHeld(attributes)) {
            Prolog p;
            initProlog(&p, handle, subcomp, attributes, msgid, baseName(file), line, &args);
            p.trace = false;
            p.utf8Source = utf8;
            p.argtypes = argtypes;
            ends = writeMessage(p);
        }
    } catch (const std::bad_alloc &) {
        // Without memory the record is lost; the caller is never told.
    }
    va_end(args);
    if (ends)
        endIfAsked(attributes);
}

} // namespace

extern "C" {

int rk_svc__message_discarded(uint32_t attributes)
{
    return (attributes & (RK_SVC_ABORT | RK_SVC_EXIT1 | RK_SVC_EXIT0)) == 0 && discarded(attributes);
}

void rk_svc__set_message_observer(rk_svc_message_observer fn, void *context)
{
    rk_svc__lock();
    observer = fn;
    observerContext = context;
    rk_svc__unlock();
}

const char *rk_svc_inq_sev_name(uint32_t attributes)
{
    static const char *const levels[] = {"",       "DEBUG1",  "DEBUG2",  "DEBUG3",
                                         "DEBUG4", "DEBUG5",  "DEBUG6",  "DEBUG7",
                                         "DEBUG8", "DEBUG9",  "DEBUG10", "DEBUG11",
                                         "DEBUG12", "DEBUG13", "DEBUG14", "DEBUG15"};
    static const char *const severities[] = {"UNKNOWN", "FATAL",  "ERROR",
                                             "WARNING", "NOTICE", "NOTICE_VERBOSE"};
    uint32_t level = attributes & RK_SVC_LEVEL_MASK;
    if (level != 0)
        return levels[level];
    uint32_t severity = (attributes & RK_SVC_SEVERITY_MASK) >> 4;
    return severities[severity <= 5 ? severity : 0];
}

void rk_svc_set_progname(const char *name, uint32_t *status)
{
    rk_svc__lock();
    if (rk_svc_g_progname[0] == '\0' && name != nullptr) {
        strncpy(rk_svc_g_progname, name, sizeof rk_svc_g_progname - 1);
        rk_svc_g_progname[sizeof rk_svc_g_progname - 1] = '\0';
    }
    rk_svc__unlock();
    if (status != nullptr)
        *status = RK_SVC_S_OK;
}

const char *rk_svc_get_progname(void)
{
    return rk_svc_g_progname;
}

uint32_t rk_svc__debug_fillin2(rk_svc_handle handle, uint32_t subcomp)
{
    if (handle == nullptr)
        return 0;
    if (rk_svc__in_record()) // a trace site inside a set-up: the mutex is ours
        return fillIn(handle) ? handle->table[subcomp].level : 0;
    RecordLock lock;
    if (!fillIn(handle))
        return 0;
    return handle->table[subcomp].level;
}

void rk_svc_printf_withfile(rk_svc_handle handle, const char *file, int line, const char *argtypes,
                            uint32_t subcomp, uint32_t attributes, uint32_t msgid, ...)
{
    va_list args;
    va_start(args, msgid);
    messageRecord(handle, false, file, line, argtypes, subcomp, attributes, msgid, args);
    va_end(args);
}

void rk_svc_vprintf_withfile(rk_svc_handle handle, const char *file, int line, const char *argtypes,
                             uint32_t subcomp, uint32_t attributes, uint32_t msgid, va_list args)
{
    messageRecord(handle, false, file, line, argtypes, subcomp, attributes, msgid, args);
}

void rk_svc_printf_cs_withfile(rk_svc_handle handle, int utf8, const char *file, int line,
                               const char *argtypes, uint32_t subcomp, uint32_t attributes,
                               uint32_t msgid, ...)
{
    va_list args;
    va_start(args, msgid);
    messageRecord(handle, utf8 != 0, file, line, argtypes, subcomp, attributes, msgid, args);
    va_end(args);
}

void rk_svc_vprintf_cs_withfile(rk_svc_handle handle, int utf8, const char *file, int line,
                                const char *argtypes, uint32_t subcomp, uint32_t attributes,
                                uint32_t msgid, va_list args)
{
    messageRecord(handle, utf8 != 0, file, line, argtypes, subcomp, attributes, msgid, args);
}

void rk_svc__write_saved(const rk_svc_prolog *record, const char *text)
{
    try {
        RecordLock lock;
        Prolog p;
        initProlog(&p, record->handle, record->subcomp, record->attributes, record->msgid,
                   record->file, record->line, nullptr);
        p.time = record->time;
        p.thread = record->thread;
        p.trace = false;
        p.argtypes = record->argtypes;
        p.utf8Source = record->utf8 != 0;
        p.hasText = text != nullptr;
        p.text = text;
        p.preformatted = text;
        rk_svc_route_block *block = severityBlock(record->attributes);
        if (block != nullptr)
            writeRoutes(block, p);
    } catch (const std::bad_alloc &) {
        // Without memory the record is lost.
    }
}

void rk_svc__debug(rk_svc_handle handle, uint32_t subcomp, uint32_t level, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    traceRecord(handle, "?", 0, subcomp, level, false, format, args);
    va_end(args);
}

void rk_svc__debug_withfile(rk_svc_handle handle, const char *file, int line, uint32_t subcomp,
                            uint32_t level, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    traceRecord(handle, file != nullptr ? file : "?", line, subcomp, level, false, format, args);
    va_end(args);
}

void rk_svc__vdebug(rk_svc_handle handle, uint32_t subcomp, uint32_t level, const char *format,
                    va_list args)
{
    traceRecord(handle, "?", 0, subcomp, level, false, format, args);
}

void rk_svc__debug_utf8(rk_svc_handle handle, uint32_t subcomp, uint32_t level, const char *format,
                        ...)
{
    va_list args;
    va_start(args, format);
    traceRecord(handle, "?", 0, subcomp, level, true, format, args);
    va_end(args);
}

void rk_svc__debug_utf8_withfile(rk_svc_handle handle, const char *file, int line,
                                 uint32_t subcomp, uint32_t level, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    traceRecord(handle, file != nullptr ? file : "?", line, subcomp, level, true, format, args);
    va_end(args);
}

} // extern "C"
