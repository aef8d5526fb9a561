/*
 * Holds the setup that the credential tests share. The test PKI is loaded on first use. The
 * toolkit is bound once, with the process environment set before svxodInitialize. A body can be
 * run in a forked child that is judged only by its exit status. Temporary directories and key
 * database copies are laid out for tests of file permissions. pki and bindToolkit keep their
 * results in function statics, so later calls neither reload nor rebind.
 */
#include "engine_env.h"

#include "core/idup/svxod.h"
#include "toolkit_test_env.h"
#include "util/rkvxsvc/rk_svc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace engine_test {

const VtrPkiEnv &pki()
{
    static VtrPkiEnv env;
    // The static initialiser runs once: a failed load is reported on every call but never retried.
    static const bool loaded = vtrPkiEnvLoad(&env);
    EXPECT_TRUE(loaded) << "run the ventrel_pki fixture first";
    return env;
}

bool bindToolkit()
{
    static const bool bound = [] {
        uint32_t status = 0;
        rk_svc_init(0, &status); // registers the components that messages name
        // These variables are set before svxodInitialize, which runs last. The version variable is
        // removed so that an inherited value cannot change which toolkit is bound.
        setenv("SOFTHSM2_CONF", pki().get("VTR_PKI_SOFTHSM2_CONF").c_str(), 1);
        setenv("VXZSP_VENTREL_LOCATION", variantDir("v8").c_str(), 1);
        unsetenv("VXZSP_VENTREL_VERSION");
        return svxodInitialize(SVXOD_MODE_LIBRARY_NO_MP, nullptr, nullptr) == 0;
    }();
    return bound;
}

namespace {

int failures()
{
    // Counts the failed parts of the test now running, including those the parent recorded before
    // the fork.
    const ::testing::TestResult *r = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    int n = 0;
    for (int i = 0; i < r->total_part_count(); i++)
        n += r->GetTestPartResult(i).failed();
    return n;
}

} // namespace

bool inChild(const std::function<void()> &body, uid_t uid)
{
    // Output still buffered at the fork would otherwise be written twice, once by each process.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // The groups are dropped before setuid, because after it the process may no longer change
        // them.
        if (uid != static_cast<uid_t>(-1) &&
            (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0)) {
            fprintf(stderr, "cannot become user %ld\n", static_cast<long>(uid));
            // _exit skips the atexit handlers and the test framework's teardown inherited from the
            // parent. The parent sees this only as a non-zero status.
            _exit(3);
        }
        // Only the child's own failures count: the parent's come with the fork.
        const int before = failures();
        body();
        fflush(stdout);
        fflush(stderr);
        // The exit status is the child's only report: 1 when the body added failures, 0 otherwise.
        _exit(failures() > before ? 1 : 0);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return false;
    // A child killed by a signal is not WIFEXITED, so it counts as a failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TempDir::TempDir()
{
    char tmpl[] = "/tmp/engine_test.XXXXXX";
    if (mkdtemp(tmpl) != nullptr) {
        path = tmpl;
        // mkdtemp creates the directory as 0700. Mode 0755 lets a child running as another user
        // walk into it.
        chmod(tmpl, 0755);
    }
    EXPECT_FALSE(path.empty());
}

TempDir::~TempDir()
{
    if (!path.empty()) {
        // The path is quoted for the shell, so a mkdtemp name, which never contains a quote, is
        // removed as one argument.
        EXPECT_EQ(system(("rm -rf '" + path + "'").c_str()), 0);
    }
}

void copyKeyDatabase(const std::string &base, const std::string &to, mode_t kdbMode, mode_t sthMode)
{
    // The stash must go with the key database. Both copies run in one shell command, so either
    // copy failing fails the assertion.
    ASSERT_EQ(system(("cp '" + base + ".kdb' '" + to + ".kdb' && cp '" + base + ".sth' '" + to + ".sth'").c_str()),
              0);
    ASSERT_EQ(chmod((to + ".kdb").c_str(), kdbMode), 0);
    ASSERT_EQ(chmod((to + ".sth").c_str(), sthMode), 0);
}

} // namespace engine_test
