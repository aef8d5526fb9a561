// Cached reads of environment variables. The environment changes only
// through setenv, putenv, unsetenv and clearenv, or by a new array: each
// leaves a trace in what is checked here. A new array, or one whose first
// entry changed, is scanned again; a variable found keeps its entry at its
// place; a variable absent keeps the array's end (the same last entry and
// the terminator after it) until one is added or removed.
#include "util/rkvxsvc/rk_env.h"

#include <unistd.h>

#include <cstring>

namespace {

bool names(const char *entry, const char *name, size_t length)
{
    return strncmp(entry, name, length) == 0 && entry[length] == '=';
}

bool unchanged(const rk_env_read &read, char **environment, const char *name, size_t length)
{
    if (environment == nullptr || environment != read.environment || environment[0] != read.first)
        return false;
    if (read.entry != nullptr)
        return environment[read.index] == read.entry && names(read.entry, name, length);
    return read.index == 0 || (environment[read.index - 1] == read.last && environment[read.index] == nullptr);
}

} // namespace

const char *rk_env_get(rk_env_read *read, const char *name)
{
    char **environment = environ;
    const size_t length = strlen(name);
    if (unchanged(*read, environment, name, length))
        return read->entry != nullptr ? read->entry + length + 1 : nullptr;
    *read = rk_env_read{environment, environment != nullptr ? environment[0] : nullptr, nullptr, 0, nullptr};
    if (environment == nullptr)
        return nullptr;
    size_t i = 0;
    for (; environment[i] != nullptr; i++) {
        if (names(environment[i], name, length)) {
            read->entry = environment[i];
            read->index = i;
            return read->entry + length + 1;
        }
    }
    read->index = i;
    read->last = i > 0 ? environment[i - 1] : nullptr;
    return nullptr;
}
