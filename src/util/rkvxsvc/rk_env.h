// Reads of environment variables that every record makes again: while the
// environment is seen unchanged since the calling thread last read the
// same variable, the answer is checked where it was found instead of
// scanning the whole environment.
#ifndef RK_ENV_H
#define RK_ENV_H

#include <cstddef>

// What one thread last found of one variable; zero-initialised before the
// first read.
struct rk_env_read {
    char **environment; // the array scanned
    const char *first;  // its first entry then
    const char *entry;  // the variable's entry, or none
    size_t index;       // the entry's place, or the number of entries
    const char *last;   // without the variable: the last entry, or none
};

// The value of the variable as getenv gives it.
const char *rk_env_get(rk_env_read *read, const char *name);

#endif
