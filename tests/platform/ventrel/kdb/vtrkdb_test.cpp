// The vtrkdb tool as a process: usage errors, create, add, list, remove,
// file modes, no overwriting, password never shown, plain PKCS#12 output.
#include "pki_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawnp so that the tool inherits this process's environment.
extern char **environ;

namespace {

// Exit status of a run, or -1 if the spawn failed or the child did not exit normally, plus the
// full text the child wrote to stdout and stderr.
struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Reads a whole file as bytes; a file that cannot be opened gives an empty string.
std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Permission bits only (07777), or 0 when stat fails.
mode_t modeOf(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Each test gets a fresh temporary directory with db_ as the database base name inside it. The
// tool adds .kdb and .sth to that name itself.
class VtrkdbTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(vtrPkiEnvLoad(&env_)) << "run the ventrel_pki fixture first";
    char tmpl[] = "/tmp/vtrkdb_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    db_ = dir_ + "/k";
  }
  void TearDown() override { EXPECT_EQ(system(("rm -rf '" + dir_ + "'").c_str()), 0); }

  // Runs a program with its output in files of the temporary directory.
  ToolRun exec(std::vector<std::string> argv) {
    // The pointers point into argv, the function's own by-value copy, which lives until the spawn
    // has finished.
    std::vector<char *> cargv;
    for (std::string &a : argv)
      cargv.push_back(&a[0]);
    cargv.push_back(nullptr);
    std::string out = dir_ + "/stdout", err = dir_ + "/stderr";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Output goes to files instead of pipes, so a child that writes a lot cannot block on a full
    // pipe while this process waits in waitpid.
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ToolRun r;
    pid_t pid;
    // posix_spawnp searches PATH for cargv[0], which lets the last test run "openssl" by name.
    if (posix_spawnp(&pid, cargv[0], &fa, nullptr, cargv.data(), environ) == 0) {
      int st = 0;
      waitpid(pid, &st, 0);
      r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    r.out = readFile(out);
    r.err = readFile(err);
    return r;
  }
  ToolRun vtrkdb(std::vector<std::string> args) {
    args.insert(args.begin(), env_.get("VTR_PKI_VTRKDB"));
    ToolRun r = exec(args);
    // Once create() has learned the password, every later run is checked for it on both output
    // streams.
    if (!password_.empty()) {
      EXPECT_EQ(r.out.find(password_), std::string::npos) << "password printed";
      EXPECT_EQ(r.err.find(password_), std::string::npos) << "password printed";
    }
    return r;
  }
  void create() {
    ASSERT_EQ(vtrkdb({"create", "-db", db_}).status, 0);
    std::string stash = readFile(db_ + ".sth");
    // The password is the stash's first line. Without a newline, find returns npos and substr
    // takes the whole file.
    password_ = stash.substr(0, stash.find('\n'));
  }
  // list output as (label, kind, subject) per line
  std::vector<std::vector<std::string>> list() {
    ToolRun r = vtrkdb({"list", "-db", db_});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
      std::vector<std::string> f;
      std::istringstream fields(line);
      std::string x;
      while (std::getline(fields, x, '\t'))
        f.push_back(x);
      // Every line must have five tab-separated fields; only label, kind and subject are kept for
      // comparison.
      EXPECT_EQ(f.size(), 5u) << line;
      f.resize(3);
      rows.push_back(f);
    }
    return rows;
  }
  std::string pki(const std::string &key) { return env_.get(key); }

  VtrPkiEnv env_;
  std::string dir_, db_, password_;
};

TEST_F(VtrkdbTest, UsageErrorsExitOne) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate", "-db", "x"},
      {"create"},
      {"create", "-db"},
      {"create", "-db", ""},
      {"create", "-db", "x", "-label", "y"},
      {"add", "-db", "x", "-label", "y"},
      {"add", "-db", "x", "-db", "y", "-label", "l", "-cert", "c"},
      {"remove", "-db", "x"},
      {"list", "-db", "x", "-bogus", "1"},
  };
  for (const auto &args : cases) {
    ToolRun r = vtrkdb(args);
    EXPECT_EQ(r.status, 1) << (args.empty() ? "(none)" : args[0]);
    EXPECT_NE(r.err.find("usage:"), std::string::npos);
  }
  // None of the usage errors may create the database named x.
  EXPECT_NE(access((dir_ + "/x.kdb").c_str(), F_OK), 0);
}

TEST_F(VtrkdbTest, CreateMakesPrivateFilesAndNeverOverwrites) {
  create();
  EXPECT_EQ(modeOf(db_ + ".kdb"), 0600u);
  EXPECT_EQ(modeOf(db_ + ".sth"), 0600u);
  // The password create generates is at least 32 characters long.
  EXPECT_GE(password_.size(), 32u);
  EXPECT_TRUE(list().empty());
  std::string kdb = readFile(db_ + ".kdb"), sth = readFile(db_ + ".sth");
  // A second create must exit with status 2 and leave both files byte for byte as they were.
  ToolRun again = vtrkdb({"create", "-db", db_});
  EXPECT_EQ(again.status, 2);
  EXPECT_FALSE(again.err.empty());
  EXPECT_EQ(readFile(db_ + ".kdb"), kdb);
  EXPECT_EQ(readFile(db_ + ".sth"), sth);
  // A stash alone is not overwritten either, and no database is left behind.
  std::string other = dir_ + "/o";
  std::ofstream(other + ".sth") << "keep\n";
  EXPECT_EQ(vtrkdb({"create", "-db", other}).status, 2);
  EXPECT_EQ(readFile(other + ".sth"), "keep\n");
  EXPECT_NE(access((other + ".kdb").c_str(), F_OK), 0);
}

TEST_F(VtrkdbTest, AddListRemove) {
  create();
  std::string derCert = pki("VTR_PKI_BOB_CERT_DER");
  ASSERT_EQ(vtrkdb({"add", "-db", db_, "-label", "alice", "-cert", pki("VTR_PKI_ALICE_CERT"), "-key",
                    pki("VTR_PKI_ALICE_KEY"), "-chain", pki("VTR_PKI_CHAIN")})
                .status,
            0);
  ASSERT_EQ(vtrkdb({"add", "-db", db_, "-label", "bob", "-cert", derCert}).status, 0);
  ASSERT_EQ(vtrkdb({"add", "-db", db_, "-label", "special", "-cert", pki("VTR_PKI_SPECIAL_CERT")}).status, 0);
  // Adding alice with -chain also stores the chain's CA certificates, labelled by their subject
  // names, as intermediate and anchor. The subject of special keeps its escaped characters in the
  // listing.
  const std::vector<std::vector<std::string>> expected = {
      {"alice", "personal", "CN=alice,O=Test,C=XX"},
      {"CN=Test Issuing CA,O=Test,C=XX", "intermediate", "CN=Test Issuing CA,O=Test,C=XX"},
      {"CN=Test Root CA,O=Test,C=XX", "anchor", "CN=Test Root CA,O=Test,C=XX"},
      {"bob", "peer", "CN=bob,O=Test,C=XX"},
      {"special", "peer", "CN=\\23odd\\+name\\=x\\;y\\\"z,O=Test,C=XX"},
  };
  EXPECT_EQ(list(), expected);
  // The same chain again adds nothing.
  ASSERT_EQ(vtrkdb({"add", "-db", db_, "-label", "carol", "-cert", pki("VTR_PKI_CAROL_CERT"), "-chain",
                    pki("VTR_PKI_CHAIN")})
                .status,
            0);
  // The chain's CA certificates are already present, so only carol is new: five rows plus one.
  EXPECT_EQ(list().size(), 6u);
  ASSERT_EQ(vtrkdb({"remove", "-db", db_, "-label", "bob"}).status, 0);
  ASSERT_EQ(vtrkdb({"remove", "-db", db_, "-label", "carol"}).status, 0);
  // Removing bob and carol leaves alice, both CA entries and special.
  const std::vector<std::vector<std::string>> left = {expected[0], expected[1], expected[2], expected[4]};
  EXPECT_EQ(list(), left);
}

TEST_F(VtrkdbTest, FailuresExitTwoAndChangeNothing) {
  create();
  ASSERT_EQ(vtrkdb({"add", "-db", db_, "-label", "alice", "-cert", pki("VTR_PKI_ALICE_CERT"), "-key",
                    pki("VTR_PKI_ALICE_KEY")})
                .status,
            0);
  std::string before = readFile(db_ + ".kdb");
  std::string notCert = dir_ + "/not-a-cert.pem";
  std::ofstream(notCert) << "hello\n";
  // In order: a duplicate label, a key that belongs to another certificate, a file that is not a
  // certificate, a missing file, a key file that is not a key, removing an unknown label, listing
  // a missing database, and a database whose stash fails the mode check.
  const std::vector<std::vector<std::string>> cases = {
      {"add", "-db", db_, "-label", "alice", "-cert", pki("VTR_PKI_BOB_CERT")},
      {"add", "-db", db_, "-label", "bob", "-cert", pki("VTR_PKI_BOB_CERT"), "-key", pki("VTR_PKI_CAROL_KEY")},
      {"add", "-db", db_, "-label", "bob", "-cert", notCert},
      {"add", "-db", db_, "-label", "bob", "-cert", dir_ + "/missing.pem"},
      {"add", "-db", db_, "-label", "bob", "-cert", pki("VTR_PKI_BOB_CERT"), "-key", notCert},
      {"remove", "-db", db_, "-label", "nobody"},
      {"list", "-db", dir_ + "/missing"},
      {"add", "-db", pki("VTR_PKI_KDB_STASH_MODE"), "-label", "x", "-cert", pki("VTR_PKI_BOB_CERT")},
  };
  for (const auto &args : cases) {
    ToolRun r = vtrkdb(args);
    EXPECT_EQ(r.status, 2) << args[0] << " " << args.back();
    EXPECT_NE(r.err.find("vtrkdb: "), std::string::npos);
  }
  // No failing command may have changed the database file.
  EXPECT_EQ(readFile(db_ + ".kdb"), before);
}

TEST_F(VtrkdbTest, ChangesKeepTheFileMode) {
  create();
  ASSERT_EQ(chmod((db_ + ".kdb").c_str(), 0640), 0);
  ASSERT_EQ(vtrkdb({"add", "-db", db_, "-label", "bob", "-cert", pki("VTR_PKI_BOB_CERT")}).status, 0);
  // Both add and remove must leave the mode set by chmod in place.
  EXPECT_EQ(modeOf(db_ + ".kdb"), 0640u);
  ASSERT_EQ(vtrkdb({"remove", "-db", db_, "-label", "bob"}).status, 0);
  EXPECT_EQ(modeOf(db_ + ".kdb"), 0640u);
}

TEST_F(VtrkdbTest, OutputIsPlainPkcs12WithDefaultProtection) {
  create();
  ASSERT_EQ(vtrkdb({"add", "-db", db_, "-label", "alice", "-cert", pki("VTR_PKI_ALICE_CERT"), "-key",
                    pki("VTR_PKI_ALICE_KEY")})
                .status,
            0);
  // The stock openssl tool opens the database using the stash as its password file; "file:" uses
  // the file's first line.
  ToolRun r = exec({"openssl", "pkcs12", "-in", db_ + ".kdb", "-passin", "file:" + db_ + ".sth", "-info", "-nodes",
                "-nocerts"});
  ASSERT_EQ(r.status, 0) << r.err;
  // openssl pkcs12 -info writes its report to stderr, so both streams are searched.
  std::string info = r.err + r.out;
  EXPECT_NE(info.find("MAC: sha256"), std::string::npos) << info;
  EXPECT_NE(info.find("PKCS7 Encrypted data: PBES2, PBKDF2, AES-256-CBC"), std::string::npos) << info;
  EXPECT_NE(info.find("Shrouded Keybag: PBES2, PBKDF2, AES-256-CBC"), std::string::npos) << info;
  EXPECT_NE(info.find("friendlyName: alice"), std::string::npos) << info;
  EXPECT_NE(info.find("localKeyID:"), std::string::npos) << info;
}

}  // namespace
