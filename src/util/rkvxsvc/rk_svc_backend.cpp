// Interim back end: text records on standard error.
#include "util/rkvxsvc/rk_svc_backend.h"

#include "util/rkvxsvc/rk_msg.h"

#include <pthread.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

// A route names its stream through a function, so the stream is fetched again at each write
// instead of being held.
struct rk_svc_route {
    FILE *(*stream)(void);
};

namespace {

FILE *standardError()
{
    return stderr;
}

// The single standard-error route that both severityBlock and rk_svc_backend_fillin point their
// blocks to.
rk_svc_route stderrRoute = {standardError};

// Route blocks of the five severities (index 1-5), filled at first use.
rk_svc_route_block severityRoutes[6];
// Cleared by rk_svc_backend_close_severities, so the next message of a severity reads its
// environment variable again.
bool severityFilled[6];

// Indexed by severityOf; entry 0 stands for severities outside 1-5.
const char *const severityNames[] = {"?", "FATAL", "ERROR", "WARNING", "NOTICE", "NOTICE_VERBOSE"};

uint32_t severityOf(uint32_t attributes)
{
    // e.g. 0x30 (WARNING) gives 3; the mask lets values up to 31 through, and anything above 5
    // maps to 0, whose block gets no route.
    uint32_t severity = (attributes & RK_SVC_SEVERITY_MASK) >> 4;
    return severity <= 5 ? severity : 0;
}

// True when SVC_<SEVERITY> routes that severity to standard error.
bool stderrFromEnvironment(uint32_t severity)
{
    std::string name = std::string("SVC_") + severityNames[severity];
    // Only a value beginning with "STDERR:" counts; whatever follows the colon is not read here.
    const char *value = secure_getenv(name.c_str());
    return value != nullptr && strncmp(value, "STDERR:", 7) == 0;
}

// Default routing: FATAL, ERROR and WARNING to standard error, NOTICE and
// NOTICE_VERBOSE nowhere unless SVC_NOTICE or SVC_NOTICE_VERBOSE say
// "STDERR:".
rk_svc_route_block *severityBlock(uint32_t severity)
{
    if (!severityFilled[severity]) {
        // FATAL, ERROR and WARNING always go to standard error; index 0 never does, so messages of
        // an unknown severity are written nowhere.
        bool toStderr = (severity >= 1 && severity <= 3) ||
                        (severity >= 4 && severity <= 5 && stderrFromEnvironment(severity));
        severityRoutes[severity] = {toStderr ? &stderrRoute : nullptr, toStderr ? 1u : 0u};
        severityFilled[severity] = true;
    }
    return &severityRoutes[severity];
}

// A plain digit: the debug level asked for every sub-component.
int debugLevelFromEnvironment(const char *component)
{
    std::string name = "SVC_";
    // e.g. component "vxm" reads SVC_VXM_DBG.
    for (const char *c = component; *c != '\0'; c++)
        name += static_cast<char>(toupper(static_cast<unsigned char>(*c)));
    name += "_DBG";
    const char *value = getenv(name.c_str());
    // Exactly one digit counts: "3" gives 3, while "", "12" or "x" give -1 and leave the
    // component's levels and routes as they are.
    if (value == nullptr || !isdigit(static_cast<unsigned char>(value[0])) || value[1] != '\0')
        return -1;
    return value[0] - '0';
}

std::string timeText()
{
    time_t now = time(nullptr);
    struct tm local;
    char buffer[64] = "";
    // If localtime_r fails, the buffer stays empty and the prefix starts with an empty time field.
    if (localtime_r(&now, &local) != nullptr)
        strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
    return buffer;
}

std::string severityName(uint32_t attributes)
{
    uint32_t level = attributes & RK_SVC_LEVEL_MASK;
    // A nonzero level wins over the severity bits: 0x23 gives "DEBUG3", 0x20 gives "ERROR".
    if (level != 0)
        return "DEBUG" + std::to_string(level);
    return severityNames[severityOf(attributes)];
}

std::string prefix(const rk_svc_record *record)
{
    const rk_svc_handle h = record->handle;
    char buffer[1024];
    char process[32];
    snprintf(process, sizeof process, "PID#%ld", static_cast<long>(getpid()));
    unsigned long thread = static_cast<unsigned long>(pthread_self());
    const char *sub = h->table[record->subcomp].name;
    // Messages show their id and severity name, while traces (msgid 0) show "DEBUG" with the asked
    // level. The prefix ends in a newline so the body starts on its own line, and snprintf cuts
    // anything past 1023 bytes.
    if (record->msgid != 0)
        snprintf(buffer, sizeof buffer, "%s 0x%8.8lX %s %s %s %s %s %d 0x%8.8lx\n",
                 timeText().c_str(), static_cast<unsigned long>(record->msgid), process,
                 severityName(record->attributes).c_str(), h->name, sub, record->file,
                 record->line, thread);
    else
        snprintf(buffer, sizeof buffer, "%s %s DEBUG%u %s %s %s %d 0x%8.8lx\n",
                 timeText().c_str(), process,
                 static_cast<unsigned>(record->attributes & RK_SVC_LEVEL_MASK), h->name, sub,
                 record->file, record->line, thread);
    return buffer;
}

void writeTextRecord(FILE *stream, const rk_svc_record *record)
{
    std::string out;
    // With RK_SVC_NO_PREFIX only the body and its newline are written.
    if (!(record->attributes & RK_SVC_NO_PREFIX))
        out = prefix(record);
    out += record->text;
    out += '\n';
    fwrite(out.data(), 1, out.size(), stream);
    // Flushed after each record, so every record reaches the stream before the call returns.
    fflush(stream);
}

void writeRoutes(const rk_svc_route_block *block, const rk_svc_record *record)
{
    for (uint32_t i = 0; i < block->n_routes; i++)
        writeTextRecord(block->routes[i].stream(), record);
}

const char *compiledText(uint32_t msgid)
{
    static const struct {
        const rk_msg_entry *rows;
        const uint32_t *count;
    } tables[] = {
        {vxm_msg_table, &vxm_msg_table_rows}, {vxt_msg_table, &vxt_msg_table_rows},
        {klv_msg_table, &klv_msg_table_rows}, {vxo_msg_table, &vxo_msg_table_rows},
        {vxu_msg_table, &vxu_msg_table_rows},
    };
    // Searches the five compiled tables in turn, row by row; the first row with the id wins.
    for (const auto &t : tables)
        for (uint32_t i = 0; i < *t.count; i++)
            if (t.rows[i].id == msgid)
                return t.rows[i].text;
    return nullptr;
}

} // namespace

std::string rk_svc_backend_text(uint32_t msgid)
{
    uint32_t status = 0;
    // The catalogue is asked first. Its status is not examined, and only a null text sends the
    // search on to the compiled tables.
    const char *text = rk_msg_get_default_msg(msgid, &status);
    if (text == nullptr)
        text = compiledText(msgid);
    if (text != nullptr)
        return text;
    char unknown[64];
    // e.g. msgid 0x1234 gives "Unknown message number 0x00001234".
    snprintf(unknown, sizeof unknown, "Unknown message number 0x%8.8lx",
             static_cast<unsigned long>(msgid));
    return unknown;
}

int rk_svc_backend_fillin(rk_svc_handle handle)
{
    // On a valid digit, the same level goes into every row up to the all-zero terminator, and the
    // component's traces then go to standard error.
    int level = debugLevelFromEnvironment(handle->name);
    if (level >= 0) {
        for (rk_svc_subcomp *row = handle->table; row->name != nullptr; row++)
            __atomic_store_n(&row->level, static_cast<uint32_t>(level), __ATOMIC_RELAXED);
        handle->debug_routes = {&stderrRoute, 1};
    }
    // Returns 1 in every case here, including when the variable is absent and the levels stay as
    // they were.
    return 1;
}

void rk_svc_backend_close(rk_svc_handle handle)
{
    handle->debug_routes = {nullptr, 0};
}

void rk_svc_backend_close_severities(void)
{
    for (bool &filled : severityFilled)
        filled = false;
}

void rk_svc_backend_message(const rk_svc_record *record)
{
    // Severities outside 1-5 map to index 0, which has no route.
    writeRoutes(severityBlock(severityOf(record->attributes)), record);
}

void rk_svc_backend_debug(const rk_svc_record *record)
{
    writeRoutes(&record->handle->debug_routes, record);
}

void rk_svc_backend_stderr(const rk_svc_record *record)
{
    // Writes straight to stderr, whatever the severity's routes are.
    writeTextRecord(stderr, record);
}
