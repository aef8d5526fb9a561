// Routing: route blocks of the severities and components, the
// routing-text syntax, fill-in from remembered texts, the environment, the
// routing file or the defaults, GOESTO targets and debug levels.
#include "util/rkvxsvc/rk_svc_route.h"

#include "util/rkvxsvc/rk_svc_dynroute.h"
#include "util/rkvxsvc/rkvxsvc.h"
#include "zov/lib/zov_str.h"

#include <pthread.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

// Indexed by severity minus one, FATAL at 0, in the order of rk_svc_g_code_table; filled in lazily
// by rk_svc__fillin or replaced by rk_svc_routing.
rk_svc_route_block rk_svc_g_routes[5];
uint32_t rk_svc_g_discarding;

namespace {

// One severity: its name, which is the routing key and the environment suffix, and the attribute
// value that rk_svc__goesto passes to rk_svc__fillin.
struct Severity {
    const char *name;
    uint32_t attributes;
};
// The position here is the route-block index: rk_svc__fillin maps severity field value s (1 to 5)
// to row s - 1.
const Severity rk_svc_g_code_table[5] = {
    {"FATAL", RK_SVC_FATAL}, {"ERROR", RK_SVC_ERROR}, {"WARNING", RK_SVC_WARNING},
    {"NOTICE", RK_SVC_NOTICE}, {"NOTICE_VERBOSE", RK_SVC_NOTICE_VERBOSE}};

// Matched by exact, case-sensitive equality in openElement; "FILE" is a second spelling of
// TEXTFILE. A keyword found nowhere here is taken as a dynamic route's name.
const struct {
    const char *keyword;
    int type;
} keywords[] = {
    {"STDOUT", RK_DEST_STDOUT},       {"STDERR", RK_DEST_STDERR},
    {"XMLSTDOUT", RK_DEST_XMLSTDOUT}, {"XMLSTDERR", RK_DEST_XMLSTDERR},
    {"DISCARD", RK_DEST_DISCARD},     {"GOESTO", RK_DEST_GOESTO},
    {"TEXTFILE", RK_DEST_TEXTFILE},   {"FILE", RK_DEST_TEXTFILE},
    {"UTF8FILE", RK_DEST_UTF8FILE},   {"XMLFILE", RK_DEST_XMLFILE},
};

// Remembered texts "key:rest", at most one per key, grown by one slot per new key; looked up
// before the environment and the routing file.
char **rk_svc_g_memory = nullptr;
uint32_t rk_svc_g_memory_size = 0;
// Head of the chain through rk_svc_route::next, newest first. Routes are pushed here on creation
// and are never unlinked in this file, also when a block drops them.
rk_svc_route *rk_svc_g_routebase = nullptr;
// Consulted only when RK_SVC_ROUTING_FILE is absent from the environment.
char *rk_svc_g_routing_file = nullptr; // named by the service start-up

// Where a fill-in text came from, for reports of texts that do not parse.
enum class Source { Memory, Environment, File, Default };

// Exact, case-sensitive match against the five severity names; -1 for anything else, including
// "*".
int severityIndex(const char *name)
{
    for (int i = 0; i < 5; i++)
        if (strcmp(rk_svc_g_code_table[i].name, name) == 0)
            return i;
    return -1;
}

// A separator found by the text services' character search in the
// thread's local code page, so that a byte inside a multibyte character is
// never taken for one; none when the text holds none.
const char *separator(const char *text, char c)
{
    return zov_strchr(rkvxsvc_get_local_code_page(), text, c);
}

// The same in text from position from (a character boundary); npos when
// none.
size_t findSeparator(const std::string &text, char c, size_t from = 0)
{
    // A start at or past the end yields npos without a search; e.g. a head "X." searched for its
    // second dot from dot + 1 == size.
    if (from >= text.size())
        return std::string::npos;
    const char *hit = separator(text.c_str() + from, c);
    return hit != nullptr ? size_t(hit - text.c_str()) : std::string::npos;
}

// Length of the key before the first ':'; the whole text when there is none, e.g. "ERROR:STDERR:"
// gives 5.
size_t keyLength(const char *text)
{
    const char *colon = separator(text, ':');
    return colon != nullptr ? size_t(colon - text) : strlen(text);
}

// The copy is made before anything changes, so on a memory failure the stored texts stay as they
// were. A text whose key matches a stored one replaces it in place; otherwise it is appended.
uint32_t rk_svc__store(const char *text)
{
    size_t key = keyLength(text);
    char *copy = strdup(text);
    if (copy == nullptr)
        return RK_SVC_S_ROUTE_MEMORY;
    for (uint32_t i = 0; i < rk_svc_g_memory_size; i++) {
        if (keyLength(rk_svc_g_memory[i]) == key && strncmp(rk_svc_g_memory[i], text, key) == 0) {
            free(rk_svc_g_memory[i]);
            rk_svc_g_memory[i] = copy;
            return RK_SVC_S_OK;
        }
    }
    char **grown = static_cast<char **>(
        realloc(rk_svc_g_memory, sizeof(char *) * (rk_svc_g_memory_size + 1)));
    if (grown == nullptr) {
        free(copy);
        return RK_SVC_S_ROUTE_MEMORY;
    }
    rk_svc_g_memory = grown;
    rk_svc_g_memory[rk_svc_g_memory_size++] = copy;
    return RK_SVC_S_OK;
}

// The name must be followed directly by ':' in the stored text, so "ERROR" never matches a text
// keyed "ERRORS". The result points into the stored copy and is valid only until that key is
// stored again.
const char *rk_svc__get(const char *name)
{
    size_t n = strlen(name);
    for (uint32_t i = 0; i < rk_svc_g_memory_size; i++)
        if (strncmp(rk_svc_g_memory[i], name, n) == 0 && rk_svc_g_memory[i][n] == ':')
            return rk_svc_g_memory[i] + n + 1;
    return nullptr;
}

// Capacity grows one slot at a time; on failure the block's routes, count and capacity are left
// unchanged.
bool appendRoute(rk_svc_route_block *block, rk_svc_route *route)
{
    if (block->count == block->capacity) {
        rk_svc_route **grown = static_cast<rk_svc_route **>(
            realloc(block->routes, sizeof(rk_svc_route *) * size_t(block->capacity + 1)));
        if (grown == nullptr)
            return false;
        block->routes = grown;
        block->capacity++;
    }
    block->routes[block->count++] = route;
    return true;
}

// Octal mode, leading zeros allowed; above 0777 or not octal: 0 (no change).
uint32_t parseMode(const std::string &text)
{
    // "0644" gives 0644; "0999" fails the digit check and "1000" parses to 01000, above 0777; both
    // give 0, as does an empty field.
    if (text.empty() || text.find_first_not_of("01234567") != std::string::npos)
        return 0;
    unsigned long mode = strtoul(text.c_str(), nullptr, 8);
    return mode > 0777 ? 0 : static_cast<uint32_t>(mode);
}

// Binds a route that names a dynamic route to it, when one of that name is
// registered and its open function accepts.
void bindDynamic(rk_svc_route *route, uint32_t *status)
{
    // On any status but OK the route keeps its fallback type and its dyn_name, so
    // rk_svc__routing_announce can bind it later.
    rk__svc_dyn_route_open(route->dyn_name, route->dyn_arg, &route->dyn, &route->dyn_data, status);
    if (*status == RK_SVC_S_OK)
        route->type = RK_DEST_DYNAMIC;
}

// Opens one element "TYPE[.G.N]:first[:mode[:owner[:group]]]"; false when
// parsing must stop.
bool openElement(rk_svc_route_block *block, int fallback, const std::string &element,
                 uint32_t *status)
{
    // An element without ':' (e.g. "STDERR") is a syntax error and ends parsing of the whole text.
    size_t colon = findSeparator(element, ':');
    if (colon == std::string::npos) {
        *status = RK_SVC_S_SYNTAX;
        return false;
    }
    std::string head = element.substr(0, colon);
    std::string keyword = head;
    std::string generations;
    std::string records;
    bool counts = false;
    // "TEXTFILE.3.100" gives keyword TEXTFILE, generations "3", records "100"; a single dot is a
    // syntax error, and with more than two dots the records text keeps the rest, e.g. "6.7".
    size_t dot = findSeparator(head, '.');
    if (dot != std::string::npos) {
        size_t second = findSeparator(head, '.', dot + 1);
        if (second == std::string::npos) {
            *status = RK_SVC_S_SYNTAX;
            return false;
        }
        keyword = head.substr(0, dot);
        generations = head.substr(dot + 1, second - dot - 1);
        records = head.substr(second + 1);
        counts = true;
    }
    // The first field is always present, possibly empty. The fourth is cut with no search, so it
    // keeps any further ':'. "TEXTFILE:/tmp/a:0640:root" gives "/tmp/a", "0640", "root" with
    // present true, true, true, false.
    std::string fields[4];
    bool present[4] = {true, false, false, false};
    size_t at = colon + 1;
    for (int i = 0; i < 4; i++) {
        size_t next = i < 3 ? findSeparator(element, ':', at) : std::string::npos;
        fields[i] = element.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (next == std::string::npos)
            break;
        at = next + 1;
        present[i + 1] = true;
    }
    // calloc leaves every pointer null and opened zero, which the close and bind paths rely on.
    rk_svc_route *route = static_cast<rk_svc_route *>(calloc(1, sizeof(rk_svc_route)));
    // When calloc failed, free gets null; when only the append failed, the new route is freed
    // before anything refers to it.
    if (route == nullptr || !appendRoute(block, route)) {
        free(route);
        *status = RK_SVC_S_ROUTE_MEMORY;
        return false;
    }
    // Starting at the fallback type means every early return below leaves a route that still
    // writes somewhere.
    route->type = route->fallback = fallback;
    // Linked into the global chain here, before the type is known, so the routes dropped from the
    // block further down stay on the chain.
    route->next = rk_svc_g_routebase;
    rk_svc_g_routebase = route;
    *status = RK_SVC_S_OK;
    // The keywords are distinct, so at most one row matches.
    int type = -1;
    for (const auto &k : keywords)
        if (keyword == k.keyword)
            type = k.type;
    if (type == RK_DEST_TEXTFILE || type == RK_DEST_UTF8FILE || type == RK_DEST_XMLFILE) {
        route->file = rk_svc__file_route(fields[0].c_str(), counts ? generations.c_str() : nullptr,
                                         counts ? records.c_str() : nullptr, parseMode(fields[1]),
                                         present[2] ? fields[2].c_str() : nullptr,
                                         present[3] ? fields[3].c_str() : nullptr, status);
        // A null result with status OK means an expanded name that is too long; the route is kept
        // with its fallback type.
        if (route->file == nullptr && *status == RK_SVC_S_OK) {
            route->opened = 1; // a name too long: the fallback type serves
            return true;
        }
        // A memory failure: the route is taken off the block by decrementing the count, and status
        // 30 ends parsing.
        if (route->file == nullptr) {
            block->count--;
            return false;
        }
        route->type = type;
        return true;
    }
    // Only the target's name is kept; rk_svc__goesto resolves it to a route block.
    if (type == RK_DEST_GOESTO) {
        route->target = strdup(fields[0].c_str());
        if (route->target == nullptr) {
            block->count--;
            *status = RK_SVC_S_ROUTE_MEMORY;
            return false;
        }
    }
    // The fixed types need no further setup, so the route counts as opened at once.
    if (type >= 0) {
        route->type = type;
        route->opened = 1;
        return true;
    }
    // A dynamic route's name: bound now when such a route is registered;
    // otherwise the route keeps its fallback type and waits for one.
    route->dyn_name = strdup(keyword.c_str());
    // dyn_name is the keyword and dyn_arg the first field; on a failed copy the route stays in the
    // block with its fallback type.
    route->dyn_arg = strdup(fields[0].c_str());
    if (route->dyn_name == nullptr || route->dyn_arg == nullptr) {
        *status = RK_SVC_S_ROUTE_MEMORY;
        return false;
    }
    // True whatever the binding's status, so parsing goes on, and the next element's own result
    // replaces that status.
    bindDynamic(route, status);
    return true;
}

// ASCII digits only, independent of the locale.
bool isDigitChar(char c)
{
    return c >= '0' && c <= '9';
}

// "*" lines serve severities when the value's first field ends in a
// non-digit, components when it ends in a digit.
bool wildcardServes(const char *name, const char *value)
{
    // Value "STDERR:" has first field "STDERR", ending in 'R', so it serves severities;
    // "*.5:STDERR:" has "*.5", ending in '5', so it serves components. An empty first field serves
    // neither.
    size_t first = strcspn(value, ":"); // the routing file is read byte-wise
    if (first == 0)
        return false;
    bool digit = isDigitChar(value[first - 1]);
    return severityIndex(name) >= 0 ? !digit : digit;
}

// Holds cancellation off for a scope.
struct NoCancel {
    // fopen and fgets may be cancellation points; with cancellation off, the stream opened by
    // rk_svc__linefor cannot be left open by a cancel. The state before the scope comes back on
    // exit.
    NoCancel() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old); }
    ~NoCancel() { pthread_setcancelstate(old, nullptr); }
    int old = PTHREAD_CANCEL_ENABLE;
};

// Texts from memory or from the defaults are never reported; the shown text is cut at 200
// characters.
void reportBadText(Source source, const char *what, const char *text, uint32_t status)
{
    if (source == Source::Environment)
        rk_svc__report_once("%s does not parse (status %u): %.200s\n", what, status, text);
    else if (source == Source::File)
        rk_svc__report_once("routing file line for %s does not parse (status %u): %.200s\n", what,
                            status, text);
}

// Applies "sub.N,..." to a component; false with status 31 at a bad element
// (the elements before it stay applied).
bool rk_svc__really_debug_set_levels(rk_svc_handle handle, const char *levels, bool callbacks,
                                     uint32_t *status)
{
    // "io.3,*.1" sets io to 3, then every row to 1. The rows set before a bad element keep their
    // new levels.
    std::string text = levels;
    size_t at = 0;
    while (at < text.size()) {
        size_t comma = findSeparator(text, ',', at);
        std::string element = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        size_t dot = findSeparator(element, '.');
        // A digit must follow the dot: "io." and "io.x" are syntax errors.
        if (dot == std::string::npos || dot + 1 >= element.size() || !isDigitChar(element[dot + 1])) {
            *status = RK_SVC_S_SYNTAX;
            return false;
        }
        // strtol reads every digit, so "io.12" gives 12 and is rejected, while "io.3x" stops at
        // 'x' and sets 3. A negative value cannot occur after the digit check.
        long level = strtol(element.c_str() + dot + 1, nullptr, 10);
        if (level > 9) {
            *status = RK_SVC_S_SYNTAX;
            return false;
        }
        std::string sub = element.substr(0, dot);
        bool found = false;
        // The table ends at the row whose name is null; "*" matches each row.
        for (rk_svc_subcomp *row = handle->table; row->name != nullptr; row++) {
            if (sub != "*" && sub != row->name)
                continue;
            found = true;
            // An atomic store, so trace sites on other threads read the level without the lock.
            __atomic_store_n(&row->level, static_cast<uint32_t>(level), __ATOMIC_RELAXED);
            // Each matching row calls every registered level callback once, still under the
            // caller's lock.
            for (uint32_t c = 0; callbacks && c < rk_svc_g_n_callbacks; c++)
                if (rk_svc_g_callbacks[c].on_level != nullptr)
                    rk_svc_g_callbacks[c].on_level(handle->name, row->name, row->desc_msgid,
                                                   static_cast<uint32_t>(level));
        }
        // A subcomponent name that matches no row is a syntax error.
        if (!found) {
            *status = RK_SVC_S_SYNTAX;
            return false;
        }
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
    return true;
}

// "SVC_" + upper-case component name + "_DBG", its value after the
// component name and one separator; none when unset.
const char *componentEnvironment(rk_svc_handle handle, bool *bad)
{
    // Component "net" gives the variable SVC_NET_DBG.
    std::string var = "SVC_";
    for (const char *c = handle->name; *c != '\0'; c++)
        var += static_cast<char>(toupper(static_cast<unsigned char>(*c)));
    var += "_DBG";
    const char *value = secure_getenv(var.c_str());
    *bad = false;
    if (value == nullptr)
        return nullptr;
    size_t n = strlen(handle->name);
    // The value must start with the component name, compared case-insensitively in the local code
    // page and locale, and have one more character, which is skipped whatever it is.
    // "net:*.2:STDERR:" yields "*.2:STDERR:"; a value of just "net" sets bad.
    if (zov_strnicmp(rkvxsvc_get_local_code_page(), rkvxsvc_get_locale(), value, handle->name, n) != 0 ||
        value[n] == '\0') {
        rk_svc__report_once("%s does not begin with the component name and a separator: %.200s\n",
                            var.c_str(), value);
        *bad = true;
        return nullptr;
    }
    return value + n + 1;
}

// Text "comp:levels:routes". It is stored even for a component not yet registered, so its fill-in
// finds it later. Routes are replaced only when the levels apply and a route text follows the
// second ':'.
void debugRoutingCbOrNocb(const char *text, bool callbacks, uint32_t *status)
{
    *status = RK_SVC_S_SYNTAX;
    const char *colon = separator(text, ':');
    if (colon == nullptr)
        return;
    std::string name(text, size_t(colon - text));
    rk_svc__lock();
    *status = rk_svc__store(text);
    rk_svc_handle handle = rk_svc__component_to_handle(name.c_str());
    const char *second = separator(colon + 1, ':');
    if (*status == RK_SVC_S_OK && handle != nullptr && second != nullptr) {
        std::string levels(colon + 1, size_t(second - colon - 1));
        if (rk_svc__really_debug_set_levels(handle, levels.c_str(), callbacks, status) &&
            second[1] != '\0') {
            // Closing first releases log-file uses and dynamic bindings, which rk_svc__open_routes
            // would otherwise drop by resetting the count.
            rk_svc__close_routes(&handle->debug_routes);
            rk_svc__open_routes(&handle->debug_routes, RK_DEST_DISCARD, second + 1, status);
            // Marked filled so that a later rk_svc__goesto does not fill in again and replace
            // these routes.
            __atomic_store_n(&handle->filledin, RK_SVC_FILLED, __ATOMIC_RELEASE);
        }
    }
    rk_svc__unlock();
}

// Text "comp:levels". The stored text replaces any earlier one of the same component, also one
// that carried routes.
void setLevelsCbOrNocb(const char *text, bool callbacks, uint32_t *status)
{
    const char *colon = separator(text, ':');
    if (colon == nullptr) {
        *status = RK_SVC_S_SYNTAX;
        return;
    }
    std::string name(text, size_t(colon - text));
    rk_svc__lock();
    *status = rk_svc__store(text);
    rk_svc_handle handle = rk_svc__component_to_handle(name.c_str());
    if (*status == RK_SVC_S_OK && handle != nullptr)
        rk_svc__really_debug_set_levels(handle, colon + 1, callbacks, status);
    rk_svc__unlock();
}

} // namespace

// Elements are separated by ';', and empty ones are skipped: ";;STDERR:;;" opens one route.
// Parsing stops at the first element that fails, and the elements before it stay open. The count
// is reset without releasing anything, so callers close the block first.
void rk_svc__open_routes(rk_svc_route_block *block, int fallback, const char *spec, uint32_t *status)
{
    rk_svc__register_fork_handler();
    block->count = 0;
    if (spec == nullptr)
        return;
    std::string text = spec;
    size_t at = 0;
    for (;;) {
        at = text.find_first_not_of(';', at);
        if (at == std::string::npos)
            return;
        size_t end = findSeparator(text, ';', at);
        std::string element = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!openElement(block, fallback, element, status) || end == std::string::npos)
            return;
        // The separator itself is skipped by find_first_not_of on the next pass.
        at = end;
    }
}

// The route structures are not freed; they stay on the global chain. Their strings are freed and
// nulled, so a second close frees nothing twice, and a dynamic route returns to its fallback type.
void rk_svc__close_routes(rk_svc_route_block *block)
{
    for (int32_t i = block->count - 1; i >= 0; i--) {
        rk_svc_route *r = block->routes[i];
        rk_svc__release_file_route(r);
        if (r->type == RK_DEST_DYNAMIC) {
            rk__svc_dyn_route_close(r->dyn, r->dyn_data);
            r->type = r->fallback;
            r->dyn = nullptr;
        }
        free(r->target);
        free(r->dyn_name);
        free(r->dyn_arg);
        r->target = r->dyn_name = r->dyn_arg = nullptr;
    }
    block->count = 0;
}

// Only routes that name this dynamic route and are not yet bound try again; a refusal leaves them
// waiting with their fallback type.
void rk_svc__routing_announce(const char *name)
{
    rk_svc__lock();
    rk_svc__for_each_route([name](rk_svc_route *r, bool) {
        if (r->dyn_name != nullptr && r->type != RK_DEST_DYNAMIC && strcmp(r->dyn_name, name) == 0) {
            uint32_t status = RK_SVC_S_OK;
            bindDynamic(r, &status);
        }
    });
    rk_svc__unlock();
}

// The dynamic route is released, not closed. dyn_name stays, so a later rk_svc__routing_announce
// of the same name can rebind the destination.
void rk_svc__routing_denounce(const char *name)
{
    rk_svc__lock();
    rk_svc__for_each_route([name](rk_svc_route *r, bool severity) {
        if (r->type == RK_DEST_DYNAMIC && strcmp(r->dyn_name, name) == 0) {
            rk__svc_dyn_route_release(r->dyn);
            r->dyn = nullptr;
            r->type = severity ? RK_DEST_STDERR : RK_DEST_DISCARD;
        }
    });
    rk_svc__unlock();
}

// Takes no lock itself.
void rk_svc__close_all_routes(void)
{
    for (rk_svc_route_block &b : rk_svc_g_routes)
        rk_svc__close_routes(&b);
    for (uint32_t i = 0; i < rk_svc_g_map_size; i++)
        rk_svc__close_routes(&rk_svc_g_map[i]->debug_routes);
}

void rk_svc__set_routing_file(const char *path)
{
    // Copied before the lock is taken; a failed copy leaves no routing file named.
    char *copy = strdup(path);
    rk_svc__lock();
    free(rk_svc_g_routing_file);
    rk_svc_g_routing_file = copy;
    rk_svc__unlock();
}

namespace {

// A routing-file key that some fill-in can use: a severity name, the
// wildcard or the name of a registered component.
bool keyNamesRoutes(const char *key)
{
    return severityIndex(key) >= 0 || strcmp(key, "*") == 0 ||
           rk_svc__component_to_handle(key) != nullptr;
}

} // namespace

// Every line is looked at, also after the one that gives the value, so
// that a line no fill-in can use is reported whichever name is asked for.
char *rk_svc__linefor(const char *name)
{
    // A secure-execution process sees no RK_SVC_ROUTING_FILE: only the file
    // that the service start-up named applies there.
    const char *path = secure_getenv("RK_SVC_ROUTING_FILE");
    // The start-up file is used only when the environment names none.
    if (path == nullptr)
        path = rk_svc_g_routing_file;
    if (path == nullptr)
        return nullptr;
    NoCancel noCancel;
    // "e" opens the stream close-on-exec, a glibc mode flag.
    FILE *f = fopen(path, "re");
    if (f == nullptr)
        return nullptr;
    char *result = nullptr;
    // A line of 510 characters plus its newline fits; longer lines are cut to 511 characters.
    char line[512];
    while (fgets(line, sizeof line, f) != nullptr) {
        size_t len = strlen(line);
        if (len > 0 && line[len - 1] == '\n') {
            line[--len] = '\0';
        } else if (!feof(f)) {
            // The rest of an over-long line is dropped, never read as a line.
            int c;
            while ((c = fgetc(f)) != EOF && c != '\n')
                ;
        }
        // Leading blanks and tabs are skipped; lines that are then empty or begin with '#' are
        // ignored.
        char *p = line + strspn(line, " \t");
        if (*p == '\0' || *p == '#')
            continue;
        // The key is not trimmed at its end, so "ERROR :..." has key "ERROR " and is reported.
        char *colon = strchr(p, ':');
        if (colon != nullptr)
            *colon = '\0';
        // The ':' is put back so that the report shows the whole line.
        if (colon == nullptr || !keyNamesRoutes(p)) {
            if (colon != nullptr)
                *colon = ':';
            rk_svc__report_once("routing file %s: line names no severity or component, not used: "
                                "%.200s\n", path, p);
            continue;
        }
        // The first line that serves the name wins, whether it is an exact line or a wildcard
        // line.
        const char *value = colon + 1;
        if (result == nullptr &&
            (strcmp(p, name) == 0 || (strcmp(p, "*") == 0 && wildcardServes(name, value))))
            result = strdup(value);
    }
    fclose(f);
    return result;
}

// A severity field of 2 selects row 1, "ERROR", and the variable SVC_ERROR; values outside 1 to 5
// change nothing. The order is remembered text, then environment, then routing file, then a
// default: DISCARD for NOTICE and NOTICE_VERBOSE, STDERR for the rest.
void rk_svc__fillin(uint32_t attributes, uint32_t *status)
{
    uint32_t severity = (attributes & RK_SVC_SEVERITY_MASK) >> 4;
    if (severity < 1 || severity > 5)
        return;
    const char *name = rk_svc_g_code_table[severity - 1].name;
    std::string var = std::string("SVC_") + name;
    std::string text;
    Source source = Source::Default;
    char *fromFile = nullptr;
    if (const char *remembered = rk_svc__get(name)) {
        text = remembered;
        source = Source::Memory;
    } else if (const char *env = secure_getenv(var.c_str())) {
        text = env;
        source = Source::Environment;
    } else if ((fromFile = rk_svc__linefor(name)) != nullptr) {
        text = fromFile;
        free(fromFile);
        source = Source::File;
    } else {
        text = severity >= 4 ? "DISCARD:" : "STDERR:";
    }
    uint32_t st = RK_SVC_S_OK;
    // Unknown keywords fall back to DISCARD here, unlike the STDERR used by rk_svc_routing.
    rk_svc__open_routes(&rk_svc_g_routes[severity - 1], RK_DEST_DISCARD, text.c_str(), &st);
    if (st != RK_SVC_S_OK)
        reportBadText(source, source == Source::Environment ? var.c_str() : name, text.c_str(), st);
    if (status != nullptr)
        *status = st;
}

namespace {

// The component's levels and debug routes from its remembered text, its
// environment variable or the routing file; 1 when set up, 0 when not.
int fillinComponent(rk_svc_handle handle, uint32_t *status)
{
    // The count is reset without releasing anything.
    handle->debug_routes.count = 0;
    std::string text;
    Source source = Source::Memory;
    bool bad = false;
    char *fromFile = nullptr;
    if (const char *remembered = rk_svc__get(handle->name)) {
        text = remembered;
    } else if (const char *env = componentEnvironment(handle, &bad)) {
        text = env;
        source = Source::Environment;
    } else if (bad) {
        return 0;
    } else if ((fromFile = rk_svc__linefor(handle->name)) != nullptr) {
        text = fromFile;
        free(fromFile);
        source = Source::File;
    } else {
        // Nothing configured: levels unchanged, no routes, and still a success.
        return 1;
    }
    std::string what = source == Source::Environment
                           ? "SVC_" + std::string(handle->name) + "_DBG"
                           : std::string(handle->name);
    // "*.2:STDERR:" has levels "*.2" and routes "STDERR:".
    size_t colon = findSeparator(text, ':');
    uint32_t st = RK_SVC_S_SYNTAX;
    // st starts as syntax so that a text without ':' is reported with that status; the caller's
    // status is left as it was.
    if (colon == std::string::npos ||
        !rk_svc__really_debug_set_levels(handle, text.substr(0, colon).c_str(), true, &st)) {
        reportBadText(source, what.c_str(), text.c_str(), st);
        return 0;
    }
    st = RK_SVC_S_OK;
    // Unlike rk_svc_debug_routing's DISCARD, elements here fall back to STDERR.
    rk_svc__open_routes(&handle->debug_routes, RK_DEST_STDERR, text.c_str() + colon + 1, &st);
    if (st != RK_SVC_S_OK)
        reportBadText(source, what.c_str(), text.c_str(), st);
    if (status != nullptr)
        *status = st;
    return 1;
}

} // namespace

// The handle counts as being set up while its levels and routes are made,
// so that a trace site reached from inside (a level-change callback) reads
// the levels set so far; other threads' trace sites see it set up only once
// all its levels and routes are in place, never its table levels before.
int rk_svc__debug_fillin(rk_svc_handle handle, uint32_t *status)
{
    // A handle that cannot be entered into the component table is not filled in.
    if (!rk_svc__add_to_table(handle, status))
        return 0;
    __atomic_store_n(&handle->filledin, RK_SVC_FILLING, __ATOMIC_RELAXED);
    int result = fillinComponent(handle, status);
    __atomic_store_n(&handle->filledin, RK_SVC_FILLED, __ATOMIC_RELEASE);
    return result;
}

rk_svc_route_block *rk_svc__goesto(const char *target)
{
    // Filled in on first use, when the severity block is still empty.
    int severity = severityIndex(target);
    if (severity >= 0) {
        if (rk_svc_g_routes[severity].count == 0)
            rk_svc__fillin(rk_svc_g_code_table[severity].attributes, nullptr);
        return &rk_svc_g_routes[severity];
    }
    rk_svc_handle handle = rk_svc__component_to_handle(target);
    if (handle == nullptr)
        return nullptr;
    // The component is filled in on its first use.
    if (!handle->filledin)
        rk_svc__debug_fillin(handle, nullptr);
    return &handle->debug_routes;
}

extern "C" {

// Text "SEVERITY:routes" with at least one more ':' after the first: "ERROR:STDERR:" passes,
// "ERROR:STDERR" is a syntax error. "*" selects all five severities.
void rk_svc_routing(const char *text, uint32_t *status)
{
    const char *colon = separator(text, ':');
    if (colon == nullptr || separator(colon + 1, ':') == nullptr) {
        *status = RK_SVC_S_SYNTAX;
        return;
    }
    std::string name(text, size_t(colon - text));
    bool all = name == "*";
    int first = -1;
    // The name may be a prefix: "ERR" selects ERROR, and "NOTICE" selects NOTICE, which comes
    // before NOTICE_VERBOSE.
    for (int i = 0; i < 5 && !all && first < 0; i++)
        if (strncmp(rk_svc_g_code_table[i].name, name.c_str(), name.size()) == 0)
            first = i;
    if (!all && first < 0) {
        *status = RK_SVC_S_SYNTAX;
        return;
    }
    rk_svc__lock();
    *status = RK_SVC_S_OK;
    // Remembered under the full severity name, so that a later fill-in
    // finds it.
    for (int i = all ? 0 : first; i < (all ? 5 : first + 1) && *status == RK_SVC_S_OK; i++)
        *status = rk_svc__store((std::string(rk_svc_g_code_table[i].name) + colon).c_str());
    // Every text is stored before any block reopens; a store failure stops before any reopening.
    // An open failure stops the loop, and the later severities keep their old routes.
    for (int i = all ? 0 : first; i < (all ? 5 : first + 1) && *status == RK_SVC_S_OK; i++) {
        rk_svc__close_routes(&rk_svc_g_routes[i]);
        rk_svc__open_routes(&rk_svc_g_routes[i], RK_DEST_STDERR, colon + 1, status);
    }
    rk_svc__unlock();
}

void rk_svc_debug_routing(const char *text, uint32_t *status)
{
    debugRoutingCbOrNocb(text, true, status);
}

// Applies routes and levels like rk_svc_debug_routing, without calling level-change callbacks.
void rk_svc_debug_routing_nocb(const char *text, uint32_t *status)
{
    debugRoutingCbOrNocb(text, false, status);
}

void rk_svc_debug_set_levels(const char *text, uint32_t *status)
{
    setLevelsCbOrNocb(text, true, status);
}

// Sets levels like rk_svc_debug_set_levels, without calling level-change callbacks.
void rk_svc_debug_set_levels_nocb(const char *text, uint32_t *status)
{
    setLevelsCbOrNocb(text, false, status);
}

} // extern "C"
