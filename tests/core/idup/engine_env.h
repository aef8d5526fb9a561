// What the engine's credential tests share: the toolkit bound through the
// engine's own binding, the test PKI, and a way to run a body in a child
// process (a fresh process state, or another user).
#ifndef ENGINE_ENV_H
#define ENGINE_ENV_H

#include "pki_env.h"

#include <functional>
#include <string>
#include <sys/types.h>

namespace engine_test {

// The test PKI of the ventrel_pki fixture (read once).
const VtrPkiEnv &pki();

// Binds the build tree's version-8 toolkit into svxodOxleIdup once per
// process; SOFTHSM2_CONF names the PKI's token. False when it cannot be bound.
bool bindToolkit();

// Runs body in a child process, as user uid unless uid is -1, and returns
// true when the child ended normally having recorded no test failure. The
// child's failures are printed by the child.
bool inChild(const std::function<void()> &body, uid_t uid = static_cast<uid_t>(-1));

// The unprivileged user the permission tests run as.
const uid_t kNobody = 65534;

// A directory of its own for a test, removed by its destructor; open to
// every user so that a child of another user can reach what it holds.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
};

// Copies the key database base.kdb and base.sth to dir/name.* with the modes.
void copyKeyDatabase(const std::string &base, const std::string &to, mode_t kdbMode, mode_t sthMode);

} // namespace engine_test

#endif
