// Log files of file routes: one object per expanded name, lazy opening,
// rotation into numbered archives, the process id cache and the fork
// handlers. Everything runs under rk_svc_g_mutex.
#include "util/rkvxsvc/rk_svc_route.h"

#include "util/rkvxsvc/rk_svc_sigpipe.h"

#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Keeps one shared log-file object per expanded file name, counted by uses, so every route naming
// the same file writes through one stream. rk_svc__file_route expands the name pattern with the
// process id and configures the object on its first use; rk_svc__check_open rotates and lazily
// opens before writing, switching the route to its fallback on failure; rk_svc__release_file_route
// closes the stream for the last user. Fork handlers hold the lock across fork and, in the child,
// refresh the cached pid and rename text files whose name used it.
const size_t maxName = 511;
const int32_t maxGenerations = 99;

// Objects are never removed from this array; a deallocated one keeps its slot with a null name,
// which allocFileRoute never matches.
rk_svc_logfile **rk_svc_fileroutes = nullptr;
int32_t rk_svc_g_num_fileroutes = 0;
// Zero means the id has not been read yet; rk_svc__get_pid fills it in and the fork child handler
// replaces it.
pid_t rk_svc__pid = 0;
pthread_once_t forkOnce = PTHREAD_ONCE_INIT;

bool isFileType(int type)
{
    return type == RK_DEST_TEXTFILE || type == RK_DEST_UTF8FILE || type == RK_DEST_XMLFILE;
}

rk_svc_logfile *allocFileRoute(const char *name)
{
    // Linear search on the expanded name; a match only gains a use and is returned as already
    // configured.
    for (int32_t i = 0; i < rk_svc_g_num_fileroutes; i++) {
        rk_svc_logfile *f = rk_svc_fileroutes[i];
        if (f->name != nullptr && strcmp(f->name, name) == 0) {
            f->uses++;
            return f;
        }
    }
    // The array grows by one slot per new name; if realloc fails, the old array stays valid and
    // nothing is added.
    rk_svc_logfile **grown = static_cast<rk_svc_logfile **>(
        realloc(rk_svc_fileroutes, sizeof(rk_svc_logfile *) * size_t(rk_svc_g_num_fileroutes + 1)));
    if (grown == nullptr)
        return nullptr;
    rk_svc_fileroutes = grown;
    rk_svc_logfile *f = static_cast<rk_svc_logfile *>(calloc(1, sizeof(rk_svc_logfile)));
    if (f == nullptr || (f->name = strdup(name)) == nullptr) {
        free(f);
        return nullptr;
    }
    f->uses = 1;
    // -1 leaves fchown's owner or group unchanged, and openLogFile skips fchown when both are -1.
    f->owner = static_cast<uid_t>(-1);
    f->group = static_cast<gid_t>(-1);
    rk_svc_fileroutes[rk_svc_g_num_fileroutes++] = f;
    return f;
}

void deallocFileRoute(rk_svc_logfile *f)
{
    free(f->name);
    free(f->pattern);
    f->name = nullptr;
    f->pattern = nullptr;
    // The stream pointer is dropped without fclose; the only caller reaches this after the stream
    // is already null.
    f->stream = nullptr;
}

bool exists(const std::string &path)
{
    struct stat st;
    // lstat treats a symbolic link at an archive name as taken, without following it.
    return lstat(path.c_str(), &st) == 0;
}

// Moves the file to name.K: the first K from 1 below G that is free, else
// name.1 replaced.
void archiveLogFile(const char *name, int32_t generations)
{
    // With generations 3 and "a.log": a free a.log.1 takes the file; if only a.log.1 exists,
    // a.log.2 does; if both exist, k reaches 3, so a.log.1 is unlinked and replaced. Only suffixes
    // 1 to generations - 1 are used.
    if (generations <= 0 || !exists(name))
        return;
    std::string base = std::string(name) + ".";
    int32_t k = 1;
    while (k < generations && exists(base + std::to_string(k)))
        k++;
    if (k >= generations) {
        k = 1;
        unlink((base + "1").c_str());
    }
    rename(name, (base + std::to_string(k)).c_str());
}

uid_t lookupOwner(const char *owner)
{
    if (owner == nullptr || *owner == '\0')
        return static_cast<uid_t>(-1);
    struct passwd pw;
    struct passwd *found = nullptr;
    std::vector<char> buf(4096);
    if (getpwnam_r(owner, &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr)
        return static_cast<uid_t>(-1);
    return found->pw_uid;
}

gid_t lookupGroup(const char *group)
{
    if (group == nullptr || *group == '\0')
        return static_cast<gid_t>(-1);
    struct group gr;
    struct group *found = nullptr;
    std::vector<char> buf(4096);
    if (getgrnam_r(group, &gr, buf.data(), buf.size(), &found) != 0 || found == nullptr)
        return static_cast<gid_t>(-1);
    return found->gr_gid;
}

// Opens the log file for appending (emptied first when it rotates) without
// following a symbolic link and without waiting (a FIFO without a reader
// would hold every logging thread); anything but a regular file is refused
// (EINVAL). Owner and mode are set on the descriptor.
FILE *openLogFile(rk_svc_logfile *f)
{
    // O_NONBLOCK keeps a FIFO without a reader from stalling the open; a FIFO is then refused by
    // the regular-file check.
    int flags = O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (f->records > 0)
        flags |= O_TRUNC;
    int fd = open(f->name, flags, 0666);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return nullptr;
    }
    if (f->owner != static_cast<uid_t>(-1) || f->group != static_cast<gid_t>(-1))
        (void)!fchown(fd, f->owner, f->group);
    if (f->mode != 0)
        (void)!fchmod(fd, f->mode);
    // The stdio mode matches the truncation, while the descriptor keeps O_APPEND either way.
    FILE *stream = fdopen(fd, f->records > 0 ? "w" : "a");
    if (stream == nullptr)
        close(fd);
    return stream;
}

void rk_svc__rotate_route(rk_svc_route *route)
{
    rk_svc_logfile *f = route->file;
    // written counts records since the last rotation. With records 1000, the 1001st call resets it
    // to 1, closes the stream and archives the file, and rk_svc__check_open then reopens it
    // truncated.
    if (f->records <= 0 || ++f->written <= f->records)
        return;
    f->written = 1;
    // A route that has not opened yet has no stream to close, so no archive is made for it here.
    if (route->opened) {
        if (f->stream != nullptr)
            fclose(f->stream);
        f->stream = nullptr;
        route->opened = 0;
        if (f->name != nullptr)
            archiveLogFile(f->name, f->generations);
    }
}

void rk_svc__routes_flush()
{
    // Called with the lock held, so no record is half written while streams are flushed.
    rk_svc__for_each_route([](rk_svc_route *r, bool) {
        if (isFileType(r->type) && r->file->stream != nullptr)
            fflush(r->file->stream);
        else if (r->type == RK_DEST_STDOUT || r->type == RK_DEST_XMLSTDOUT)
            fflush(stdout);
        else if (r->type == RK_DEST_STDERR || r->type == RK_DEST_XMLSTDERR)
            fflush(stderr);
    });
}

// In a child: text log files named after the process id follow the new id.
void rk_svc__routes_reopen()
{
    rk_svc__for_each_route([](rk_svc_route *r, bool) {
        rk_svc_logfile *f = r->file;
        // Only plain text files with a stored pattern and a live name are renamed.
        if (r->type != RK_DEST_TEXTFILE || f->pattern == nullptr || f->name == nullptr)
            return;
        char name[maxName + 1];
        // An equal name (no pid conversion in the pattern) keeps the inherited stream.
        if (rk_svc__expand_pattern(f->pattern, rk_svc__pid, name, sizeof name) != 0 ||
            strcmp(name, f->name) == 0)
            return;
        char *copy = strdup(name);
        if (copy == nullptr)
            return;
        // This closes only the child's copy of the stream; the next rk_svc__check_open opens the
        // file under the new name.
        if (f->stream != nullptr)
            fclose(f->stream);
        f->stream = nullptr;
        r->opened = 0;
        free(f->name);
        f->name = copy;
    });
}

void rk_svc__fork_prepare()
{
    rk_svc__lock();
    // Taking the lock before fork keeps a child from inheriting it held by a thread that does not
    // exist there; flushing first keeps buffered output from being written by both processes.
    rk_svc__routes_flush();
}

void rk_svc__fork_parent()
{
    rk_svc__unlock();
}

void rk_svc__fork_child()
{
    // The cached id must change before the names are re-expanded, or rk_svc__routes_reopen would
    // rebuild the parent's names.
    rk_svc__pid = getpid();
    rk_svc__routes_reopen();
    rk_svc__unlock();
}

void rk_svc__register_fork_handler_once()
{
    pthread_atfork(rk_svc__fork_prepare, rk_svc__fork_parent, rk_svc__fork_child);
}

// One integer conversion at p[0] == '%': its length, or 0.
size_t integerConversion(const char *p, std::string *spec, long *width, long *precision)
{
    // strtol reads the width digits and, after a '.', the precision, both for the size checks in
    // rk_svc__expand_pattern.
    const char *q = p + 1;
    q += strspn(q, "-+ #0");
    *width = strtol(q, nullptr, 10);
    q += strspn(q, "0123456789");
    *precision = 0;
    if (*q == '.') {
        *precision = strtol(q + 1, nullptr, 10);
        q += 1 + strspn(q + 1, "0123456789");
    }
    const char *flagsEnd = q;
    q += strspn(q, "hl");
    // Only integer letters qualify, after at most two h or l letters; three or more return 0.
    if (*q == '\0' || strchr("diouxX", *q) == nullptr || q - flagsEnd > 2)
        return 0;
    // The h and l letters are dropped and one 'l' is put in their place, because the pid is passed
    // as long: "%08hd" becomes "%08ld" and 5 is returned.
    spec->assign(p, size_t(flagsEnd - p));
    *spec += 'l';
    *spec += *q;
    return size_t(q + 1 - p);
}

} // namespace

pid_t rk_svc__get_pid(void)
{
    // The id is read once and cached; the fork child handler keeps it current.
    if (rk_svc__pid == 0)
        rk_svc__pid = getpid();
    return rk_svc__pid;
}

void rk_svc__register_fork_handler(void)
{
    // pthread_once installs the fork handlers at most once per process, however often this is
    // called.
    pthread_once(&forkOnce, rk_svc__register_fork_handler_once);
}

int rk_svc__expand_pattern(const char *pattern, long pid, char *out, size_t size)
{
    std::string result;
    bool pidUsed = false;
    for (const char *p = pattern; *p != '\0';) {
        if (*p != '%') {
            result += *p++;
            continue;
        }
        // "%%" gives one literal '%' and never counts as the pid conversion.
        if (p[1] == '%') {
            result += '%';
            p += 2;
            continue;
        }
        std::string spec;
        long width;
        long precision;
        // Only the first integer conversion receives the pid; later ones are copied as text, so
        // "app-%d-%d.log" with pid 42 becomes "app-42-%d.log".
        size_t n = pidUsed ? 0 : integerConversion(p, &spec, &width, &precision);
        if (n == 0) {
            result += *p++;
            continue;
        }
        // A width or precision above 511 fails the expansion, which keeps the snprintf result
        // within the 1024-byte number buffer.
        if (width > long(maxName) || precision > long(maxName))
            return -1;
        char number[2 * maxName + 2];
        snprintf(number, sizeof number, spec.c_str(), pid);
        result += number;
        pidUsed = true;
        p += n;
    }
    // Fails when the name exceeds 511 characters or does not fit the caller's buffer with its
    // terminator; out is untouched then.
    if (result.size() > maxName || result.size() + 1 > size)
        return -1;
    memcpy(out, result.c_str(), result.size() + 1);
    return 0;
}

rk_svc_logfile *rk_svc__file_route(const char *pattern, const char *generations,
                                   const char *records, uint32_t mode, const char *owner,
                                   const char *group, uint32_t *status)
{
    char name[maxName + 1];
    // A name that is too long is reported once on stderr, and the caller gets a null object with
    // status OK.
    if (rk_svc__expand_pattern(pattern, rk_svc__get_pid(), name, sizeof name) != 0) {
        rk_svc__report_once("log file name too long: %.80s...\n", pattern);
        *status = RK_SVC_S_OK;
        return nullptr;
    }
    rk_svc_logfile *f = allocFileRoute(name);
    if (f == nullptr) {
        *status = RK_SVC_S_ROUTE_MEMORY;
        return nullptr;
    }
    // A shared object keeps its first configuration; the later route's rotation, mode and owner
    // arguments are not applied.
    if (f->uses > 1)
        return f; // configured by the route that uses it already
    f->written = 0;
    free(f->pattern);
    f->pattern = strdup(pattern);
    f->generations = 0;
    f->records = 0;
    // Rotation needs both values; a negative generation count or a record count of zero or less
    // turns it off entirely. Otherwise generations are capped at 99 and records at 2147483647.
    if (generations != nullptr && records != nullptr) {
        long g = strtol(generations, nullptr, 10);
        long n = strtol(records, nullptr, 10);
        if (g < 0 || n <= 0) {
            g = 0;
            n = 0;
        }
        f->generations = static_cast<int32_t>(g > maxGenerations ? maxGenerations : g);
        f->records = static_cast<int32_t>(n > 0x7fffffff ? 0x7fffffff : n);
        // An existing file is archived at configuration, so the log restarts empty when rotation
        // is on.
        if (f->records > 0 && f->generations >= 1)
            archiveLogFile(f->name, f->generations);
    }
    f->mode = mode;
    // A missing or unknown owner or group gives -1, which leaves that part of the ownership
    // unchanged.
    f->owner = lookupOwner(owner);
    f->group = lookupGroup(group);
    return f;
}

void rk_svc__release_file_route(rk_svc_route *route)
{
    rk_svc_logfile *f = route->file;
    if (f == nullptr)
        return;
    // Only the last user closes the shared stream, and only this route's opened flag is reset.
    if (--f->uses <= 0 && f->stream != nullptr) {
        fclose(f->stream);
        f->stream = nullptr;
        route->opened = 0;
    }
}

void rk_svc__check_open(rk_svc_route *route)
{
    // Destinations other than files need nothing opened and are marked opened at once.
    if (!isFileType(route->type)) {
        route->opened = 1;
        return;
    }
    // Rotation runs first, so a stream it closed is reopened below in the same call.
    rk_svc__rotate_route(route);
    rk_svc_logfile *f = route->file;
    if (f->stream == nullptr) {
        if (f->name != nullptr)
            f->stream = openLogFile(f);
        if (f->stream == nullptr) {
            if (f->name != nullptr)
                rk_svc__report_once("cannot open log file %s: %s\n", f->name, strerror(errno));
            // Freeing the name makes other routes sharing this object skip the open and fall back
            // as well, without another report.
            deallocFileRoute(f);
            route->type = route->fallback;
        }
    }
    route->opened = 1;
}

void rk_svc__report_once(const char *format, ...)
{
    // Every reported text is kept for the life of the process; texts are compared after vsnprintf
    // truncates them to 1023 characters.
    static std::vector<std::string> *reported = new std::vector<std::string>;
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    for (const std::string &r : *reported)
        if (r == text)
            return;
    reported->push_back(text);
    // The line goes straight to descriptor 2 with write, bypassing stdio buffering.
    std::string line = std::string("rkvxsvc: ") + text;
    SigpipeGuard guard;
    (void)!write(STDERR_FILENO, line.data(), line.size());
}
