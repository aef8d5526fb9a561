// Service start-up and shut-down: the serviceability layer of a process is
// set up the same way in the library and in the commands.
#include "util/rkvxsvc/rkvx_startup.h"

#include "util/rkvxsvc/rk_msg.h"
#include "util/rkvxsvc/rk_svc.h"
#include "util/rkvxsvc/rk_svc_route.h"
#include "util/rkvxsvc/rkvxsvc.h"

#include <fcntl.h>
#include <libgen.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// One entry per component: the handle that start-up fills through rk_svc_register and cleanup sets
// back to null, the table and name it is registered with, and its message table with a pointer to
// the row count, which is read when the table is defined.
struct Component {
    rk_svc_handle *handle;
    rk_svc_subcomp *table;
    const char *name;
    const rk_msg_entry *messages;
    const uint32_t *rows;
};

// The five components in registration order; also unregisterHandles.
const Component components[] = {
    {&vxm_svc_handle, vxm_svc_table, "vxm", vxm_msg_table, &vxm_msg_table_rows},
    {&vxt_svc_handle, vxt_svc_table, "vxt", vxt_msg_table, &vxt_msg_table_rows},
    {&klv_svc_handle, klv_svc_table, "klv", klv_msg_table, &klv_msg_table_rows},
    {&vxo_svc_handle, vxo_svc_table, "vxo", vxo_msg_table, &vxo_msg_table_rows},
    {&vxu_svc_handle, vxu_svc_table, "vxu", vxu_msg_table, &vxu_msg_table_rows},
};
// Must equal the number of entries in components: the table loop indexes components by
// tablesDefined up to this bound.
const uint32_t numUnregisterHandles = 5;

// The global table size before start-up defined any table; cleanup truncates back to it.
uint32_t orig_rk_msg_g_table_size = 0;
// Tables defined so far: a start-up retried after a failure defines each
// table once.
uint32_t tablesDefined = 0;

// putenv keeps the string, so it is allocated and stays allocated.
int putAllocated(const std::string &assignment)
{
    // putenv keeps the pointer, so the copy is freed only when putenv fails; either failure
    // returns 2.
    char *text = strdup(assignment.c_str());
    if (text == nullptr)
        return 2;
    if (putenv(text) != 0) {
        free(text);
        return 2;
    }
    return 0;
}

// The format `what` must take an int and then a string, in that order: the status and the text
// rk_error_inq_text gives for it.
void failLine(const char *what, uint32_t status)
{
    char text[1024];
    rk_error_inq_text(status, text, nullptr);
    fprintf(stderr, what, static_cast<int>(status), text);
    fflush(stderr);
}

// Readable without blocking (a FIFO is not waited for).
bool readable(const char *path)
{
    // O_NONBLOCK makes the open of a FIFO without a writer return at once.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// The text with each '%' doubled, so that it stands for itself in a
// log-file pattern.
std::string literalInPattern(const char *text)
{
    std::string out;
    // For example "a%b" becomes "a%%b".
    for (const char *p = text; *p != '\0'; p++) {
        out += *p;
        if (*p == '%')
            out += '%';
    }
    return out;
}

std::string logPattern(const char *varPath, const char *kind, const char *prefix,
                       const char *procName)
{
    char name[256];
    // The cleaned name holds no '/' or '%', so the only conversion in the pattern is the trailing
    // "%ld". For example varPath "/var/x", kind "log", prefix "msg__" and "my app" give
    // "/var/x/log/msg__my_app-%ld.log".
    rkvx_svc__safe_name(procName, name, sizeof name);
    return literalInPattern(varPath) + "/" + kind + "/" + prefix + name + "-%ld.log";
}

// "<head>:FILE:<pattern>" or, rotated, "<head>:FILE.<G>.<N>:<pattern>" when
// the pattern names no existing file or a regular file.
std::string logRouting(const char *head, const char *pattern, uint32_t records,
                       uint32_t generations)
{
    std::string text = std::string(head) + ":FILE";
    struct stat st;
    // The pattern itself is checked with stat, so a device or FIFO at that path stays unrotated.
    // For example head "FATAL", 1000 records and 3 generations give "FATAL:FILE.3.1000:<pattern>".
    if (records > 0 && (stat(pattern, &st) != 0 || S_ISREG(st.st_mode)))
        text += "." + std::to_string(generations) + "." + std::to_string(records);
    return text + ":" + pattern;
}

void logFailure(uint32_t status)
{
    if (status != 0)
        failLine("RKVX: Couldn't set routing of the log: %d: %s\n", status);
}

} // namespace

extern "C" {

void rkvx_svc__safe_name(const char *name, char *out, size_t size)
{
    // A size of 0 leaves no room for the terminator, so out is not touched.
    if (size == 0)
        return;
    size_t n = 0;
    // n + 1 < size keeps one byte for the terminator; a null name is taken as empty. For example
    // "a/b c" becomes "a_b_c".
    for (const char *p = name != nullptr ? name : ""; *p != '\0' && n + 1 < size; p++) {
        char c = *p;
        bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
        out[n++] = kept ? c : '_';
    }
    out[n] = '\0';
    // The check comes after the cut, so a result of "." or ".." also becomes "process", and
    // snprintf cuts that to size - 1 characters.
    if (n == 0 || strcmp(out, ".") == 0 || strcmp(out, "..") == 0)
        snprintf(out, size, "%s", "process");
}

int rkvxPrepareZov(const char *optPath)
{
    std::string dir = std::string(optPath) + "/nls/ZOV";
    return zov_set_dir(dir.c_str()) == 0 ? 0 : 2;
}

int rkvxPrepareNlsPath(const char *optPath)
{
    try {
        std::string catalogues = std::string(optPath) + "/nls/msg";
        std::string current = zov_get_nlspath();
        // A match anywhere in the current value, even as a substring, leaves NLSPATH unchanged.
        if (current.find(catalogues) != std::string::npos)
            return 0;
        // For example optPath "/opt/r" and current "X" give
        // "/opt/r/nls/msg/%L/%N:/opt/r/nls/msg/%L/%N.cat:X"; it is read back to confirm it was
        // set.
        std::string value =
            catalogues + "/%L/%N:" + catalogues + "/%L/%N.cat:" + current;
        zov_set_nlspath(value.c_str());
        return value == zov_get_nlspath() ? 0 : 2;
    } catch (const std::bad_alloc &) {
        fprintf(stderr, "%s-%d: Out of memory!", __FILE__, __LINE__);
        return 2;
    }
}

void rkvx_svc_initialize_no_log_file(const char *routingFile, uint32_t *status)
{
    *status = 0;
    setlocale(LC_ALL, "");
    if (routingFile != nullptr) {
        // A missing or unreadable routing file only gives a warning; start-up goes on with *status
        // still 0.
        if (readable(routingFile)) {
            if (putAllocated(std::string("RK_SVC_ROUTING_FILE=") + routingFile) != 0) {
                fputs("Cannot allocate memory for serviceability init.\n", stderr);
                *status = 1;
                return;
            }
            rk_svc__set_routing_file(routingFile);
        } else {
            fprintf(stderr, "Routing file %s does not exist\n", routingFile);
        }
    }
    for (const Component &c : components) {
        // Only null handles are registered, so a retry after a failure keeps the earlier
        // registrations; the first failure stops the loop.
        if (*c.handle == nullptr)
            *c.handle = rk_svc_register(c.table, c.name, status);
        if (*status != 0) {
            failLine("RKVX: Couldn't register servicability messages: %d: %s\n", *status);
            return;
        }
    }
    // Taken only before the first table is defined, so a retried start-up keeps the size from
    // before any definition.
    if (tablesDefined == 0)
        orig_rk_msg_g_table_size = rk_msg_g_table_size;
    // tablesDefined advances only after a success, so a retry resumes at the table that failed.
    for (; tablesDefined < numUnregisterHandles; tablesDefined++) {
        const Component &c = components[tablesDefined];
        rk_msg_define_msg_table(c.messages, *c.rows, status);
        if (*status != 0) {
            failLine("RKVX: Couldn't define serviceability message table: %d: %s\n", *status);
            return;
        }
    }
}

void rkvx_svc_set_msg_log(const char *pattern, uint32_t records, uint32_t generations,
                          uint32_t *status)
{
    // ERROR and WARNING are pointed at FATAL's route only after that route is set; the first
    // failure skips the rest.
    std::string text = logRouting("FATAL", pattern, records, generations);
    rk_svc_routing(text.c_str(), status);
    if (*status == 0)
        rk_svc_routing("ERROR:GOESTO:FATAL", status);
    if (*status == 0)
        rk_svc_routing("WARNING:GOESTO:FATAL", status);
    logFailure(*status);
}

void rkvx_svc_set_trace_log(const char *pattern, uint32_t records, uint32_t generations,
                            uint32_t *status)
{
    std::string text = logRouting("klv:debug.9", pattern, records, generations);
    rk_svc_debug_routing(text.c_str(), status);
    logFailure(*status);
}

void rkvx_svc_initialize(const char *varPath, const char *routingName, const char *procName,
                         int logFiles, uint32_t *status)
{
    *status = static_cast<uint32_t>(rkvxsvc_init());
    if (*status != 0)
        return;
    // The path lives in a local so that its c_str stays valid during the call.
    std::string path = routingName != nullptr ? std::string(varPath) + "/" + routingName : "";
    rkvx_svc_initialize_no_log_file(routingName != nullptr ? path.c_str() : nullptr, status);
    if (*status != 0 || !logFiles)
        return;
    std::string messages = logPattern(varPath, "log", "msg__", procName);
    std::string traces = logPattern(varPath, "trace", "trace__", procName);
    // 0 records means no rotation. After logFailure has printed the detail, the status is replaced
    // by 1.
    rkvx_svc_set_msg_log(messages.c_str(), 0, 0, status);
    if (*status != 0) {
        fputs("Cannot initialize message routing\n", stderr);
        *status = 1;
        return;
    }
    rkvx_svc_set_trace_log(traces.c_str(), 0, 0, status);
    if (*status != 0) {
        fputs("Cannot initialize trace routing\n", stderr);
        *status = 1;
    }
}

void rkvx_svc_cleanup(uint32_t *status)
{
    for (const Component &c : components) {
        if (*c.handle == nullptr)
            continue;
        // The unregister result is ignored, so every handle is cleared and a later start-up
        // registers it again.
        uint32_t ignored = 0;
        rk_svc_unregister(*c.handle, &ignored);
        *c.handle = nullptr;
    }
    // Resetting tablesDefined lets the next start-up record the size again and define all five
    // tables.
    if (tablesDefined > 0)
        rk_msg__truncate_tables(orig_rk_msg_g_table_size);
    tablesDefined = 0;
    *status = 0;
}

int recursive_mkdir(const char *path, unsigned mode)
{
    // dirname may change its argument and return a pointer into it, so it works on a copy and the
    // result is copied before the free.
    char *copy = strdup(path);
    if (copy == nullptr)
        return 2;
    std::string parent = dirname(copy);
    free(copy);
    struct stat st;
    // A missing parent is made first; any other stat error fails. The parent != path check ends
    // the recursion where dirname returns the path itself, such as "/". For "/a/b/c" with only
    // "/a" there, "/a/b" is made, then "/a/b/c".
    if (stat(parent.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return 2;
        if (parent != path && recursive_mkdir(parent.c_str(), mode) != 0)
            return 2;
    }
    // An existing path makes mkdir fail with 2. The chmod that follows sets the full mode, which
    // the file-creation mask may have narrowed; its result is discarded.
    if (mkdir(path, mode) != 0)
        return 2;
    (void)!chmod(path, mode);
    return 0;
}

const char *rkvx_svc_get_common_log_dir(void)
{
    return nullptr;
}

} // extern "C"
