// Reader of the queuing product's configuration files (qm.ini,
// vxclient.ini): "name:" stanza lines and "key = value" lines, "#" and ";"
// comments.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "core/idup/svxodBind.h"
#include "core/idup/svxodTrace.h"

namespace {

// Longest line read at once (a longer one is read as several), with its NUL.
const int kLineSize = 16384;

// Cuts the comment off a line: the first "#" or ";" not directly after a
// backslash ends it.
void stripComment(char *line)
{
    for (char *p = line; *p != '\0'; p++) {
        if ((*p == '#' || *p == ';') && (p == line || p[-1] != '\\')) {
            *p = '\0';
            return;
        }
    }
}

// A stanza line ("name:", white space before the colon kept): copies the
// name into stanza (kLineSize bytes) and returns true.
bool stanzaLine(char *line, char *stanza)
{
    svxodTrim(line);
    size_t n = strlen(line);
    if (n == 0 || line[n - 1] != ':')
        return false;
    line[n - 1] = '\0';
    memcpy(stanza, line, n);
    return true;
}

} // namespace

extern "C" void svxodTrim(char *text)
{
    if (text == nullptr)
        return;
    char *start = text;
    while (*start != '\0' && isspace(static_cast<unsigned char>(*start)))
        start++;
    size_t n = strlen(start);
    while (n > 0 && isspace(static_cast<unsigned char>(start[n - 1])))
        n--;
    memmove(text, start, n);
    text[n] = '\0';
}

extern "C" char *svxodGetValueFromIni(FILE *file, const char *stanza, const char *key)
{
    SVXOD_TRACE_ENTRY(8);
    char *value = nullptr;
    char *line = static_cast<char *>(malloc(2 * kLineSize));
    if (file != nullptr && stanza != nullptr && key != nullptr && line != nullptr) {
        char *current = line + kLineSize;
        current[0] = '\0';
        while (fgets(line, kLineSize, file) != nullptr) {
            stripComment(line);
            char *eq = strchr(line, '=');
            if (eq == nullptr) {
                stanzaLine(line, current);
                continue;
            }
            if (strcasecmp(current, stanza) != 0)
                continue;
            *eq = '\0';
            svxodTrim(line);
            if (strcasecmp(line, key) == 0) {
                svxodTrim(eq + 1);
                value = strdup(eq + 1);
                break;
            }
        }
    }
    free(line);
    SVXOD_TRACE_EXIT(8);
    return value;
}
