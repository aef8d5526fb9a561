// Key database: opening with stash or password, stash and file checks,
// kinds, labels, writing and reading back, files from other writers.
#include "keydb.h"
#include "pki_env.h"
#include "ventrel_idup.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Each test gets the PKI paths from an earlier fixture run, a private OpenSSL library context with
// the default provider loaded, and an empty temporary directory. TearDown clears db_, frees every
// certificate and key the helpers loaded, and removes the directory.
class KeydbTest : public ::testing::Test {
protected:
  void SetUp() override {
    // vtrPkiEnvLoad fails unless the ventrel_pki fixture has already produced the certificates and
    // databases whose paths env_ returns.
    ASSERT_TRUE(vtrPkiEnvLoad(&env_)) << "run the ventrel_pki fixture first";
    // All library calls below pass ctx_, so each test loads and decodes only through this context
    // and its default provider.
    ctx_ = OSSL_LIB_CTX_new();
    prov_ = OSSL_PROVIDER_load(ctx_, "default");
    ASSERT_NE(prov_, nullptr);
    // mkdtemp rewrites the XXXXXX in place, which is why the template is a writable array.
    char tmpl[] = "/tmp/keydb_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    // Releases whatever the last open or add left in db_, before the fixture's own certificates
    // and keys are freed.
    vtrKdbClear(&db_);
    for (X509 *c : certs_)
      X509_free(c);
    for (EVP_PKEY *k : keys_)
      EVP_PKEY_free(k);
    // The mkdtemp template contains no quote, so single quotes are enough to pass the path to the
    // shell.
    std::string cmd = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
    // The provider is unloaded before the context that holds it is freed.
    OSSL_PROVIDER_unload(prov_);
    OSSL_LIB_CTX_free(ctx_);
  }

  // Certificate or key of a PKI identity ("ALICE"), owned by the fixture.
  X509 *cert(const std::string &who) {
    // Each loaded object is recorded so that TearDown frees it; callers never free what cert() or
    // key() return.
    X509 *x = vtrPkiLoadCert(env_.get("VTR_PKI_" + who + "_CERT"));
    certs_.push_back(x);
    return x;
  }
  EVP_PKEY *key(const std::string &who) {
    BIO *b = BIO_new_file(env_.get("VTR_PKI_" + who + "_KEY").c_str(), "r");
    // The key is decoded within ctx_, so the fixture's provider does the work.
    EVP_PKEY *k = PEM_read_bio_PrivateKey_ex(b, nullptr, nullptr, nullptr, ctx_, nullptr);
    BIO_free(b);
    keys_.push_back(k);
    return k;
  }
  // Returns the password stored next to base. A failed read records a test failure and yields an
  // empty string.
  std::string stashOf(const std::string &base) {
    std::vector<char> pw;
    EXPECT_EQ(vtrKdbReadStash(base, &pw), 0);
    return std::string(pw.begin(), pw.end());
  }
  // A null password with length 0 makes vtrKdbOpen read the stash file instead.
  int openStash(const std::string &base) { return vtrKdbOpen(ctx_, base, nullptr, 0, &db_); }
  int openWith(const std::string &base, const std::string &pw) {
    // The length is passed explicitly, so a password with an embedded NUL arrives whole; the
    // GivenPassword test relies on this.
    return vtrKdbOpen(ctx_, base, pw.data(), pw.size(), &db_);
  }
  int save(const std::string &base, const std::string &pw, const VtrKdb &db) {
    return vtrKdbSave(ctx_, base, pw.data(), pw.size(), db);
  }
  void writeFile(const std::string &path, const std::string &text, mode_t mode) {
    // The temporary stream is flushed and closed at the end of this statement, before chmod
    // changes the mode.
    std::ofstream(path) << text;
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
  }

  VtrPkiEnv env_;
  OSSL_LIB_CTX *ctx_ = nullptr;
  OSSL_PROVIDER *prov_ = nullptr;
  std::string dir_;
  VtrKdb db_;
  std::vector<X509 *> certs_;
  std::vector<EVP_PKEY *> keys_;
};

// The expected labels and kinds are those of the database the PKI fixture built for alice.
TEST_F(KeydbTest, OpensWithStashAndDerivesKinds) {
  ASSERT_EQ(openStash(env_.get("VTR_PKI_KDB_ALICE")), 0);
  struct Case {
    const char *label;
    VtrKdbKind kind;
  } cases[] = {{"alice", VTR_KDB_PERSONAL}, {"root-ca", VTR_KDB_ANCHOR}, {"issuing-ca", VTR_KDB_INTERMEDIATE},
               {"bob", VTR_KDB_PEER},       {"long", VTR_KDB_PEER},    {"foreign", VTR_KDB_PEER}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    const VtrKdbEntry *e = vtrKdbFind(db_, c.label);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(vtrKdbEntryKind(*e), c.kind);
  }
  EXPECT_EQ(vtrKdbFind(db_, "Alice"), nullptr);  // labels are case-sensitive
  const VtrKdbEntry *alice = vtrKdbFind(db_, "alice");
  // X509_cmp returns 0 and EVP_PKEY_eq returns 1 when the objects match.
  EXPECT_EQ(X509_cmp(alice->cert, cert("ALICE")), 0);
  EXPECT_EQ(EVP_PKEY_eq(alice->key, key("ALICE")), 1);
}

// Every case must return OXLE_DATABASE_ERROR, leave db_ with no entries, and keep the stash
// password out of vtrKdbLastReason.
TEST_F(KeydbTest, EveryFailureIsMinor14AndLeavesNothing) {
  std::string alice = env_.get("VTR_PKI_KDB_ALICE");
  std::string pw = stashOf(alice);
  std::string gw = dir_ + "/group-writable";
  // A copy of a good database and its stash, after which the database is made writable by its
  // group.
  ASSERT_EQ(system(("cp '" + alice + ".kdb' '" + gw + ".kdb' && cp '" + alice + ".sth' '" + gw + ".sth'").c_str()), 0);
  ASSERT_EQ(chmod((gw + ".kdb").c_str(), 0664), 0);
  // A directory in place of the database file, next to a valid stash.
  ASSERT_EQ(mkdir((dir_ + "/dir.kdb").c_str(), 0700), 0);
  writeFile(dir_ + "/dir.sth", pw + "\n", 0600);
  writeFile(dir_ + "/garbage.kdb", "not a PKCS#12 file", 0600);
  writeFile(dir_ + "/garbage.sth", pw + "\n", 0600);
  // Pipes without a writer: opening one to read must not wait for a writer.
  ASSERT_EQ(mkfifo((dir_ + "/pipe-stash.sth").c_str(), 0600), 0);
  ASSERT_EQ(system(("cp '" + alice + ".kdb' '" + dir_ + "/pipe-stash.kdb'").c_str()), 0);
  // A pipe in place of the database, paired with a valid stash.
  ASSERT_EQ(mkfifo((dir_ + "/pipe-db.kdb").c_str(), 0600), 0);
  writeFile(dir_ + "/pipe-db.sth", pw + "\n", 0600);
  struct Case {
    const char *what;
    std::string base;
    const char *password;  // null: stash
  } cases[] = {
      {"stash readable by others", env_.get("VTR_PKI_KDB_STASH_MODE"), nullptr},
      {"no stash", env_.get("VTR_PKI_KDB_NO_STASH"), nullptr},
      {"stash with wrong password", env_.get("VTR_PKI_KDB_WRONG_PASSWORD"), nullptr},
      {"wrong password given", alice, "wrong"},
      {"extension not stripped", alice + ".kdb", nullptr},
      {"no such database", dir_ + "/missing", nullptr},
      {"database writable by group", gw, nullptr},
      {"database is a directory", dir_ + "/dir", nullptr},
      {"not PKCS#12", dir_ + "/garbage", nullptr},
      {"stash is a pipe", dir_ + "/pipe-stash", nullptr},
      {"database is a pipe", dir_ + "/pipe-db", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // db_ is filled again before each case, so it is not empty when the failing open runs;
    // otherwise the emptiness check below would pass without testing anything.
    ASSERT_EQ(openStash(alice), 0);  // a failing open empties what was there
    int rc = c.password != nullptr ? openWith(c.base, c.password) : openStash(c.base);
    EXPECT_EQ(rc, static_cast<int>(OXLE_DATABASE_ERROR));
    EXPECT_TRUE(db_.entries.empty());
    // The reason text must not contain the password that opens the database.
    EXPECT_EQ(std::string(vtrKdbLastReason()).find(pw), std::string::npos);
  }
}

// All three databases that fail with their own stash open with alice's password given directly. In
// the third call, the bytes after the NUL are not part of the password.
TEST_F(KeydbTest, GivenPasswordReplacesStashAndEndsAtNul) {
  std::string pw = stashOf(env_.get("VTR_PKI_KDB_ALICE"));
  EXPECT_EQ(openWith(env_.get("VTR_PKI_KDB_NO_STASH"), pw), 0);
  EXPECT_EQ(openWith(env_.get("VTR_PKI_KDB_WRONG_PASSWORD"), pw), 0);
  EXPECT_EQ(openWith(env_.get("VTR_PKI_KDB_STASH_MODE"), pw + std::string(1, '\0') + "ignored"), 0);
  // The entry count of the STASH_MODE database, which was the last one opened.
  EXPECT_EQ(db_.entries.size(), 15u);
}

TEST_F(KeydbTest, StashIsTheFirstLineWithoutLineEnd) {
  std::string alice = env_.get("VTR_PKI_KDB_ALICE");
  std::string pw = stashOf(alice);
  ASSERT_EQ(system(("cp '" + alice + ".kdb' '" + dir_ + "/s.kdb'").c_str()), 0);
  // Each form must give the same password: no line end, LF, CRLF, and a second line that is
  // ignored.
  for (const std::string &stash : {pw, pw + "\n", pw + "\r\n", pw + "\nsecond line\n"}) {
    writeFile(dir_ + "/s.sth", stash, 0600);
    EXPECT_EQ(openStash(dir_ + "/s"), 0);
  }
  // Mode 0400 is accepted and 0640 is refused, so a stash that its group can read fails the check.
  writeFile(dir_ + "/s.sth", pw + "\n", 0400);
  EXPECT_EQ(openStash(dir_ + "/s"), 0);  // read-only for the owner is fine
  writeFile(dir_ + "/s.sth", pw + "\n", 0640);
  EXPECT_EQ(openStash(dir_ + "/s"), static_cast<int>(OXLE_DATABASE_ERROR));
}

// A stash holds one password line: one larger than the limit is refused
// without being read whole, whatever follows the password.
TEST_F(KeydbTest, StashLargerThanTheLimitIsRefused) {
  std::string alice = env_.get("VTR_PKI_KDB_ALICE");
  std::string pw = stashOf(alice);
  ASSERT_EQ(system(("cp '" + alice + ".kdb' '" + dir_ + "/s.kdb'").c_str()), 0);
  const std::string line = pw + "\n";
  struct Case {
    const char *what;
    size_t size;
    int rc;
  } cases[] = {
      {"exactly the limit", kVtrKdbMaxStash, 0},
      {"one byte more", kVtrKdbMaxStash + 1, static_cast<int>(OXLE_DATABASE_ERROR)},
      {"50 MB", 50u << 20, static_cast<int>(OXLE_DATABASE_ERROR)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(dir_ + "/s.sth", line, 0600);
    // truncate pads the file with NUL bytes after the line up to c.size, so the cases differ only
    // in file size. The 50 MB case is 50 × 1,048,576 = 52,428,800 bytes.
    ASSERT_EQ(truncate((dir_ + "/s.sth").c_str(), static_cast<off_t>(c.size)), 0);  // NULs after the line
    EXPECT_EQ(openStash(dir_ + "/s"), c.rc);
    std::vector<char> read;
    // The stash reader applies the same limit and leaves the output empty when it refuses.
    EXPECT_EQ(vtrKdbReadStash(dir_ + "/s", &read), c.rc);
    EXPECT_EQ(std::string(read.begin(), read.end()), c.rc == 0 ? pw : "");
  }
}

TEST_F(KeydbTest, SavedDatabaseReadsBackWithEveryEntry) {
  VtrKdb db;
  // A label of exactly kVtrKdbMaxLabel characters must be accepted; the Add test shows that one
  // more is refused.
  std::string longLabel(kVtrKdbMaxLabel, 'x');
  // Two personal entries: a reader that returns one key only would lose one.
  ASSERT_EQ(vtrKdbAdd(&db, "alice", cert("ALICE"), key("ALICE")), 0);
  // Two labels that differ only in the case of their first letter must stay separate entries, as
  // the later finds show.
  ASSERT_EQ(vtrKdbAdd(&db, "Bob \xC3\xA9", cert("BOB"), key("BOB")), 0);
  // A certificate added without a key must read back as a peer, as checked below.
  ASSERT_EQ(vtrKdbAdd(&db, "bob \xC3\xA9", cert("CAROL"), nullptr), 0);
  ASSERT_EQ(vtrKdbAdd(&db, longLabel, cert("ROOT"), nullptr), 0);
  std::string base = dir_ + "/rt";
  // A password with non-ASCII bytes must work the same way for save and for open.
  ASSERT_EQ(save(base, "pässword", db), 0);
  vtrKdbClear(&db);
  struct stat st;
  ASSERT_EQ(stat((base + ".kdb").c_str(), &st), 0);
  // A newly created database file gets mode 0600.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(openWith(base, "pässword"), 0);
  ASSERT_EQ(db_.entries.size(), 4u);
  EXPECT_EQ(vtrKdbEntryKind(*vtrKdbFind(db_, "alice")), VTR_KDB_PERSONAL);
  EXPECT_EQ(EVP_PKEY_eq(vtrKdbFind(db_, "Bob \xC3\xA9")->key, key("BOB")), 1);
  EXPECT_EQ(vtrKdbEntryKind(*vtrKdbFind(db_, "bob \xC3\xA9")), VTR_KDB_PEER);
  EXPECT_EQ(vtrKdbEntryKind(*vtrKdbFind(db_, longLabel)), VTR_KDB_ANCHOR);
  // A password that differs in one character must fail to open the database.
  EXPECT_EQ(openWith(base, "password"), static_cast<int>(OXLE_DATABASE_ERROR));
}

TEST_F(KeydbTest, SaveKeepsModeOfTheFileItReplaces) {
  VtrKdb db;
  ASSERT_EQ(vtrKdbAdd(&db, "root-ca", cert("ROOT"), nullptr), 0);
  std::string base = dir_ + "/m";
  ASSERT_EQ(save(base, "pw", db), 0);
  // The mode is changed between the two saves, and the second save must keep 0640.
  ASSERT_EQ(chmod((base + ".kdb").c_str(), 0640), 0);
  ASSERT_EQ(save(base, "pw", db), 0);
  vtrKdbClear(&db);
  struct stat st;
  ASSERT_EQ(stat((base + ".kdb").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // grep -c exits nonzero when no line matches, so a nonzero status means no name containing tmp
  // is left in the directory.
  std::string left = "ls '" + dir_ + "' | grep -c tmp";
  EXPECT_NE(system(left.c_str()), 0) << "temporary file left behind";
}

TEST_F(KeydbTest, AddRefusesBadLabelsDuplicatesAndForeignKeys) {
  VtrKdb db;
  ASSERT_EQ(vtrKdbAdd(&db, "alice", cert("ALICE"), key("ALICE")), 0);
  struct Case {
    const char *what;
    std::string label;
    const char *certOf;
    const char *keyOf;
  } cases[] = {
      {"empty label", "", "BOB", nullptr},
      {"label with LF", "a\nb", "BOB", nullptr},
      {"label with NUL", std::string("a\0b", 3), "BOB", nullptr},
      {"label too long", std::string(kVtrKdbMaxLabel + 1, 'x'), "BOB", nullptr},
      {"duplicate label", "alice", "BOB", nullptr},
      {"key of another certificate", "bob", "BOB", "CAROL"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The certificates and keys are loaded even for refused cases, and TearDown frees them.
    EXPECT_EQ(vtrKdbAdd(&db, c.label, cert(c.certOf), c.keyOf ? key(c.keyOf) : nullptr),
              static_cast<int>(OXLE_DATABASE_ERROR));
  }
  // Only the first alice entry remains, so no refused add changed the database.
  EXPECT_EQ(db.entries.size(), 1u);
  // Removing a label that is not present fails in the same way as the other errors.
  EXPECT_EQ(vtrKdbRemove(&db, "nobody"), static_cast<int>(OXLE_DATABASE_ERROR));
  EXPECT_EQ(vtrKdbRemove(&db, "alice"), 0);
  EXPECT_TRUE(db.entries.empty());
}

// Files from OpenSSL's own PKCS#12 writer (default protection): read when
// every certificate is labelled, refused when the CA certificate is not.
TEST_F(KeydbTest, ReadsPkcs12FromOtherWriters) {
  struct Case {
    const char *what;
    const char *caAlias;  // null: the CA certificate gets no friendlyName
    int rc;
  } cases[] = {{"all labelled", "issuing-ca", 0}, {"unlabelled CA", nullptr, static_cast<int>(OXLE_DATABASE_ERROR)}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    X509 *ca = cert("ISSUING");
    // With length -1, the alias length is taken from the terminating NUL. The alias is the
    // certificate's friendlyName, which becomes its label when the database is read.
    if (c.caAlias != nullptr)
      X509_alias_set1(ca, reinterpret_cast<const unsigned char *>(c.caAlias), -1);
    // sk_X509_free frees only the stack, not ca, which the fixture still owns.
    STACK_OF(X509) *cas = sk_X509_new_null();
    sk_X509_push(cas, ca);
    // Zeros for the NIDs, iteration counts and key type make PKCS12_create_ex use its default
    // protection.
    PKCS12 *p12 = PKCS12_create_ex("pw", "alice", key("ALICE"), cert("ALICE"), cas, 0, 0, 0, 0, 0, ctx_, nullptr);
    sk_X509_free(cas);
    ASSERT_NE(p12, nullptr);
    std::string base = dir_ + "/other";
    BIO *b = BIO_new_file((base + ".kdb").c_str(), "wb");
    ASSERT_EQ(i2d_PKCS12_bio(b, p12), 1);
    BIO_free(b);
    PKCS12_free(p12);
    ASSERT_EQ(openWith(base, "pw"), c.rc);
    if (c.rc == 0) {
      // The personal entry from the key and certificate, plus the labelled CA.
      EXPECT_EQ(db_.entries.size(), 2u);
      EXPECT_EQ(vtrKdbEntryKind(*vtrKdbFind(db_, "alice")), VTR_KDB_PERSONAL);
      EXPECT_EQ(vtrKdbEntryKind(*vtrKdbFind(db_, "issuing-ca")), VTR_KDB_INTERMEDIATE);
    }
  }
}

// Nothing of the key database may fall back on OpenSSL's default library
// context: the host process's context and configuration stay untouched.
TEST(KeydbLibctx, UsesOnlyTheGivenContext) {
  VtrPkiEnv env;
  ASSERT_TRUE(vtrPkiEnvLoad(&env));
  // The null provider is loaded in a child process, so the default context used by the other tests
  // in this process stays unchanged.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A loaded null provider stops the default context from loading any
    // other: every fetch from it now fails.
    OSSL_PROVIDER *null = OSSL_PROVIDER_load(nullptr, "null");
    OSSL_LIB_CTX *ctx = OSSL_LIB_CTX_new();
    OSSL_PROVIDER *prov = OSSL_PROVIDER_load(ctx, "default");
    VtrKdb db;
    // The steps are joined with &&, so the first failure skips the rest and the child exits with
    // status 1.
    bool ok = null != nullptr && prov != nullptr &&
              vtrKdbOpen(ctx, env.get("VTR_PKI_KDB_ALICE"), nullptr, 0, &db) == 0 && db.entries.size() == 15 &&
              vtrKdbEntryKind(*vtrKdbFind(db, "root-ca")) == VTR_KDB_ANCHOR;
    char tmpl[] = "/tmp/keydb_libctx.XXXXXX";
    // Saving and reopening in the child shows that writing also uses only ctx.
    ok = ok && mkdtemp(tmpl) != nullptr && vtrKdbSave(ctx, std::string(tmpl) + "/x", "pw", 2, db) == 0;
    vtrKdbClear(&db);
    ok = ok && vtrKdbOpen(ctx, std::string(tmpl) + "/x", "pw", 2, &db) == 0 && db.entries.size() == 15;
    vtrKdbClear(&db);
    unlink((std::string(tmpl) + "/x.kdb").c_str());
    rmdir(tmpl);
    // _exit ends the child without running atexit handlers or gtest's shutdown; only the exit
    // status carries the result.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The child's result counts only if it exited normally with status 0.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
