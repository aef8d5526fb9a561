// Configuration-file reader: path, whole-file read, "key=value" parsing and
// the provider filter.
#include "core/usermap/svxuc.h"

#include "util/rkvxsvc/rk_svc.h"
#include "util/sys/svxusys.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

namespace {

// Every trace in this file goes to the usermap component of vxo_svc_handle; the ## before
// __VA_ARGS__ drops the trailing comma when a message has no arguments.
#define SVXUC_TRACE(level, format, ...) \
    RK_TRACE(vxo_svc_handle, RK_VXO_USERMAP, level, format, ##__VA_ARGS__)

// These are the six characters that isspace accepts in the C locale, tested directly so the result
// does not depend on the current locale.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Wipes and frees a text that may hold a secret.
void wipeFree(char *text, size_t size)
{
    if (text != nullptr)
        explicit_bzero(text, size);
    free(text);
}

// Only the bytes before the NUL are wiped, which covers a text allocated with exactly strlen + 1
// bytes, such as the strdup copies made by newItem.
void wipeFreeText(char *text)
{
    if (text != nullptr)
        wipeFree(text, strlen(text));
}

// Copies path into out (SVXUC_PATH_SIZE bytes) when it fits; else leaves out
// empty.
void setPath(char *out, const char *a, const char *b, const char *c)
{
    // snprintf returns the length the whole path would have had, so n >= SVXUC_PATH_SIZE means it
    // was cut short; the path is then emptied rather than left truncated.
    int n = snprintf(out, SVXUC_PATH_SIZE, "%s%s%s", a, b, c);
    if (n < 0 || n >= SVXUC_PATH_SIZE) {
        SVXUC_TRACE(1, "Config file path too long\n");
        out[0] = '\0';
    }
}

// Reads all of fd into a new text; false (err set) on a read error, no
// memory or a file larger than SVXUC_FILE_MAX.
bool readAll(int fd, size_t sizeHint, char **text, size_t *length, int *err)
{
    const size_t most = SVXUC_FILE_MAX + 2; // one byte too many, and the NUL
    // A small hint starts at 4096 bytes; otherwise the room is the hint plus one byte to read
    // end-of-file into and one for the NUL. For a 10000-byte file the room is 10002: the first
    // read takes 10000 bytes, the next asks for 1 and gets 0, so the buffer never grows.
    size_t room = sizeHint < 4096 ? 4096 : sizeHint + 2 < most ? sizeHint + 2 : most;
    char *buffer = static_cast<char *>(malloc(room));
    size_t used = 0;
    *err = buffer == nullptr ? ENOMEM : 0;
    while (*err == 0) {
        // Growth happens only when just the NUL's byte is left. The room doubles up to most; once
        // it equals most and is full, FILE_MAX + 1 bytes have been read and the result is EFBIG.
        if (used + 1 == room) {
            // Grown by copying: realloc could leave a copy of secrets behind.
            size_t bigger = room * 2 < most ? room * 2 : most;
            char *next = room < most ? static_cast<char *>(malloc(bigger)) : nullptr;
            if (next == nullptr) {
                *err = room < most ? ENOMEM : EFBIG;
                break;
            }
            memcpy(next, buffer, used);
            wipeFree(buffer, used);
            buffer = next;
            room = bigger;
        }
        // At most room - 1 - used bytes are read, so a byte always stays free for the NUL. A read
        // interrupted by EINTR changes nothing and the loop simply reads again.
        ssize_t n = read(fd, buffer + used, room - 1 - used);
        if (n < 0 && errno != EINTR)
            *err = errno;
        else if (n == 0)
            break;
        else if (n > 0)
            used += static_cast<size_t>(n);
    }
    if (*err == 0 && used > SVXUC_FILE_MAX)
        *err = EFBIG;
    if (*err != 0) {
        wipeFree(buffer, used);
        return false;
    }
    // used is always below room here, so the NUL fits.
    buffer[used] = '\0';
    *text = buffer;
    *length = used;
    return true;
}

// The next line of text (up to a line feed or the end), cut off in place;
// *cursor moves past it. Null at the end.
char *nextLine(char **cursor)
{
    char *line = *cursor;
    if (*line == '\0')
        return nullptr;
    // A last line without a line feed ends at the text's NUL, and the cursor is left on that NUL
    // so the next call returns null. A trailing '\r' stays in the line for svxucStrip to remove.
    char *end = strchr(line, '\n');
    if (end != nullptr) {
        *end = '\0';
        *cursor = end + 1;
    } else {
        *cursor = line + strlen(line);
    }
    return line;
}

SvxucConfigItem *newItem(const char *key, const char *value)
{
    // calloc leaves both pointers null, so freeing a half-built item frees only what strdup
    // produced.
    SvxucConfigItem *item = static_cast<SvxucConfigItem *>(calloc(1, sizeof *item));
    if (item == nullptr)
        return nullptr;
    item->key = strdup(key);
    item->value = strdup(value);
    if (item->key == nullptr || item->value == nullptr) {
        svxucFreeConfigItem(item);
        free(item);
        return nullptr;
    }
    return item;
}

// Parses one non-comment line into an item appended to list: 0 or 14.
int parseLine(char *line, SvxuList *list)
{
    // Only the first '=' splits the line: "a=b=c" gives key "a" and value "b=c".
    char *eq = strchr(line, '=');
    if (eq == nullptr) {
        SVXUC_TRACE(1, "Config file line without '='\n");
        return SVXUC_UNPARSABLE;
    }
    *eq = '\0';
    char *key = line;
    char *value = eq + 1;
    // Only the value is searched for '#', so a '#' inside the key is kept, and a value can never
    // contain '#'.
    char *comment = strchr(value, '#');
    if (comment != nullptr)
        *comment = '\0';
    svxucStrip(&key);
    svxucStrip(&value);
    // An empty key is accepted: the line "=x" yields an item whose key is "".
    if (*value == '\0') {
        SVXUC_TRACE(1, "Config file key '%.255s' has an empty value\n", key);
        return SVXUC_UNPARSABLE;
    }
    if (strlen(key) > SVXUC_KEY_MAX) {
        SVXUC_TRACE(1, "Config file key longer than %d characters\n", SVXUC_KEY_MAX);
        return SVXUC_UNPARSABLE;
    }
    SvxucConfigItem *item = newItem(key, value);
    if (item == nullptr || list->listPushBack(list, item) == nullptr) {
        if (item != nullptr) {
            svxucFreeConfigItem(item);
            free(item);
        }
        SVXUC_TRACE(1, "No memory for a config file item\n");
        return SVXUC_UNPARSABLE;
    }
    return SVXUC_OK;
}

// Length of the key's "provider." part (0 for a key without a dot), and in
// *ours whether that provider is the one given.
size_t providerPart(const char *key, const char *provider, bool *ours)
{
    // The prefix stays "" when svxucGetPrefix returns 0, so a key without a dot matches only the
    // empty provider.
    char prefix[SVXUC_PROVIDER_MAX + 1] = "";
    size_t n = svxucGetPrefix(prefix, key);
    // A zero length together with a dot means the provider name exceeds SVXUC_PROVIDER_MAX
    // characters.
    if (n == 0 && strchr(key, '.') != nullptr)
        *ours = false; // a provider name too long to be one
    else
        *ours = strcmp(prefix, provider) == 0;
    return n;
}

} // namespace

extern "C" int svxucGetConfigFilePath(char *path, const char *envName, const char *fileName)
{
    RK_TRACE_ENTRY(vxo_svc_handle, RK_VXO_USERMAP, 8);
    path[0] = '\0';
    // secure_getenv returns null in a secure-execution (for example setuid) process, so such a
    // process falls back to the home-directory path.
    const char *fromEnv = secure_getenv(envName);
    if (fromEnv != nullptr) {
        setPath(path, fromEnv, "", "");
    } else {
        char home[SVXUC_PATH_SIZE] = "";
        uint32_t length = sizeof home;
        if (svxuGetHomeDir(home, &length) == 0)
            setPath(path, home, "/.vxs/", fileName);
        else
            SVXUC_TRACE(1, "Cannot determine the home directory\n");
    }
    SVXUC_TRACE(9, "Config file path '%s'\n", path);
    RK_TRACE_EXIT_STATUS(vxo_svc_handle, RK_VXO_USERMAP, 8, 0);
    return SVXUC_OK;
}

extern "C" int svxucReadConfigFileStat(const char *path, char **text, int *err, struct stat *st)
{
    RK_TRACE_ENTRY(vxo_svc_handle, RK_VXO_USERMAP, 8);
    *text = nullptr;
    *err = 0;
    int rc = SVXUC_UNREADABLE;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *err = errno;
    } else {
        size_t length = 0;
        // fstat is called on the open descriptor, so st describes the file that is actually read.
        if (fstat(fd, st) != 0)
            *err = errno;
        else if (readAll(fd, S_ISREG(st->st_mode) ? static_cast<size_t>(st->st_size) : 0, text, &length, err)) {
            // For an empty file *err stays 0, rc stays 15 and *text ends up null.
            if (length > 0) {
                rc = SVXUC_OK;
            } else {
                // Nothing needs wiping, because the buffer holds no bytes.
                free(*text);
                *text = nullptr;
            }
        }
        close(fd);
    }
    RK_TRACE_EXIT_STATUS(vxo_svc_handle, RK_VXO_USERMAP, rc != 0 ? 1 : 8, rc);
    return rc;
}

extern "C" int svxucReadConfigFile(const char *path, char **text, int *err)
{
    struct stat st;
    // The status is filled in and then discarded.
    return svxucReadConfigFileStat(path, text, err, &st);
}

extern "C" void svxucStrip(char **text)
{
    char *s = *text;
    while (isBlank(*s))
        s++;
    // For an all-blank text s already sits on the NUL and n is 0, so the write below only rewrites
    // that NUL.
    size_t n = strlen(s);
    while (n > 0 && isBlank(s[n - 1]))
        n--;
    s[n] = '\0';
    *text = s;
}

extern "C" int svxucParseConfigFile(const char *text, SvxuList *list)
{
    RK_TRACE_ENTRY(vxo_svc_handle, RK_VXO_USERMAP, 8);
    // Parsed in a private copy: the caller's text stays as it was.
    size_t size = strlen(text) + 1;
    // nextLine and parseLine write NULs into the text, which is why a copy is needed.
    char *copy = static_cast<char *>(malloc(size));
    int rc = SVXUC_UNPARSABLE;
    if (copy != nullptr) {
        memcpy(copy, text, size);
        // Only items added by this call count, not those already in the list.
        uint32_t before = list->count;
        rc = SVXUC_OK;
        char *cursor = copy;
        // The loop stops at the first failing line.
        for (char *line; rc == SVXUC_OK && (line = nextLine(&cursor)) != nullptr;) {
            svxucStrip(&line);
            if (*line != '\0' && *line != '#')
                rc = parseLine(line, list);
        }
        if (rc == SVXUC_OK && list->count == before) {
            SVXUC_TRACE(1, "Config file holds no item\n");
            rc = SVXUC_UNPARSABLE;
        }
        wipeFree(copy, size);
    }
    RK_TRACE_EXIT_STATUS(vxo_svc_handle, RK_VXO_USERMAP, rc != 0 ? 1 : 8, rc);
    return rc;
}

extern "C" size_t svxucGetPrefix(char *prefix, const char *key)
{
    // Only the first dot counts: for "a.b.c" the provider is "a" and the result is 2.
    const char *dot = strchr(key, '.');
    if (dot == nullptr)
        return 0;
    size_t n = static_cast<size_t>(dot - key);
    if (n > SVXUC_PROVIDER_MAX)
        return 0;
    memcpy(prefix, key, n);
    prefix[n] = '\0';
    // The returned n + 1 includes the dot, which is exactly how much svxucFilterPrefix cuts from
    // the key.
    return n + 1;
}

extern "C" void svxucFilterPrefix(SvxuList *list, const char *provider)
{
    for (SvxuListNode *node = list->head; node != nullptr;) {
        // next is read before the node can be removed.
        SvxuListNode *next = node->next;
        SvxucConfigItem *item = static_cast<SvxucConfigItem *>(node->element);
        bool ours = false;
        size_t cut = providerPart(item->key, provider, &ours);
        if (!ours) {
            list->listRemove(list, node);
            svxucFreeConfigItem(item);
            free(item);
        } else if (cut > 0) {
            // memmove is used because source and target overlap: "cms.keystore" with a cut of 4
            // becomes "keystore".
            memmove(item->key, item->key + cut, strlen(item->key + cut) + 1);
        }
        node = next;
    }
}

extern "C" int svxucFindKey(void *item, const void *key)
{
    return strcmp(static_cast<SvxucConfigItem *>(item)->key, static_cast<const char *>(key)) == 0;
}

extern "C" void svxucFreeConfigItem(void *element)
{
    SvxucConfigItem *item = static_cast<SvxucConfigItem *>(element);
    if (item == nullptr)
        return;
    wipeFreeText(item->key);
    wipeFreeText(item->value);
    // Nulling both pointers makes a second call on the same item free nothing.
    item->key = nullptr;
    item->value = nullptr;
}

extern "C" void svxucFreeConfigList(SvxuList *list)
{
    if (list == nullptr)
        return;
    list->listDestroyAll(list, 1, svxucFreeConfigItem);
    // The list structure itself is released with free, so the list must come from the C allocator.
    free(list);
}
