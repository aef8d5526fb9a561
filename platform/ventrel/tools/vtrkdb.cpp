// vtrkdb: creates and edits key databases (K.kdb with its stash K.sth).
//
//   vtrkdb create -db K
//   vtrkdb add    -db K -label L -cert F [-key F] [-chain F]
//   vtrkdb list   -db K
//   vtrkdb remove -db K -label L
//
// Exit status 0 on success, 1 for a usage error, 2 for a failure (message on
// standard error). The password stays in K.sth and is never printed.
#include "keydb.h"
#include "subject_name.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Exit statuses from main: success, a bad command line, and any failure after parsing.
constexpr int kOk = 0;
constexpr int kUsage = 1;
constexpr int kFailed = 2;

const char kUsageText[] =
    "usage: vtrkdb create -db K\n"
    "       vtrkdb add -db K -label L -cert F [-key F] [-chain F]\n"
    "       vtrkdb list -db K\n"
    "       vtrkdb remove -db K -label L\n";

// Prints to standard error and yields kFailed, so callers can return its result directly.
int failed(const std::string &what) {
  fprintf(stderr, "vtrkdb: %s\n", what.c_str());
  return kFailed;
}

// Appends the key database library's reason for its last failure.
int kdbFailed(const std::string &what) {
  return failed(what + ": " + vtrKdbLastReason());
}

// The stash password, cleansed when it goes.
struct Password {
  std::vector<char> bytes;
  // Zeroes the password bytes before the vector releases them.
  ~Password() {
    if (!bytes.empty())
      OPENSSL_cleanse(bytes.data(), bytes.size());
  }
};

// Keys and certificates are never read with a passphrase prompt.
int noPassphrase(char *, int, int, void *) {
  // Returning -1 makes an encrypted PEM fail to read instead of prompting.
  return -1;
}

// Every certificate in a PEM or DER file.
bool readCerts(OSSL_LIB_CTX *ctx, const std::string &path, std::vector<X509 *> *out) {
  BIO *bio = BIO_new_file(path.c_str(), "rb");
  if (bio == nullptr)
    return false;
  // PEM certificates are read until the first failed read; the object of that failed read is
  // freed.
  for (;;) {
    X509 *cert = X509_new_ex(ctx, nullptr);
    if (cert == nullptr || PEM_read_bio_X509(bio, &cert, noPassphrase, nullptr) == nullptr) {
      X509_free(cert);
      break;
    }
    out->push_back(cert);
  }
  // Only when no PEM certificate was found is the file rewound and read as a single DER
  // certificate.
  if (out->empty() && BIO_reset(bio) == 0) {
    X509 *cert = X509_new_ex(ctx, nullptr);
    if (cert != nullptr && d2i_X509_bio(bio, &cert) != nullptr)
      out->push_back(cert);
    else
      X509_free(cert);
  }
  BIO_free(bio);
  // Errors left by the failed PEM or DER attempts are dropped, so they do not show up in later
  // OpenSSL error reports.
  ERR_clear_error();
  return !out->empty();
}

EVP_PKEY *readKey(OSSL_LIB_CTX *ctx, const std::string &path) {
  BIO *bio = BIO_new_file(path.c_str(), "rb");
  if (bio == nullptr)
    return nullptr;
  EVP_PKEY *key = PEM_read_bio_PrivateKey_ex(bio, nullptr, noPassphrase, nullptr, ctx, nullptr);
  // A key that is not PEM is retried as DER after rewinding.
  if (key == nullptr && BIO_reset(bio) == 0)
    key = d2i_PrivateKey_ex_bio(bio, nullptr, ctx, nullptr);
  BIO_free(bio);
  ERR_clear_error();
  return key;
}

void freeCerts(std::vector<X509 *> *certs) {
  for (X509 *c : *certs)
    X509_free(c);
  certs->clear();
}

std::string timeText(const ASN1_TIME *t) {
  struct tm tm;
  char text[32];
  // A time that cannot be converted or formatted prints as "?".
  if (!ASN1_TIME_to_tm(t, &tm) || strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm) == 0)
    return "?";
  return text;
}

// A new random password as 48 hexadecimal digits.
bool newPassword(OSSL_LIB_CTX *ctx, Password *pw) {
  // Each of the 24 random bytes becomes two hex digits, high nibble first; for example 0x3a gives
  // '3' then 'a'.
  unsigned char raw[24];
  if (RAND_bytes_ex(ctx, raw, sizeof raw, 0) != 1)
    return false;
  static const char digits[] = "0123456789abcdef";
  pw->bytes.reserve(2 * sizeof raw + 1);  // room for the line end: no copy left behind
  for (unsigned char b : raw) {
    pw->bytes.push_back(digits[b >> 4]);
    pw->bytes.push_back(digits[b & 15]);
  }
  OPENSSL_cleanse(raw, sizeof raw);
  return true;
}

int cmdCreate(OSSL_LIB_CTX *ctx, const std::string &db) {
  std::string kdb = db + ".kdb", sth = db + ".sth";
  // Claim both names first so that nothing existing is ever overwritten.
  int kfd = open(kdb.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (kfd < 0)
    return failed("cannot create " + kdb + ": " + strerror(errno));
  // The .kdb file only needs to exist for now; vtrKdbSave writes its content later.
  close(kfd);
  int sfd = open(sth.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (sfd < 0) {
    int err = errno;
    // The .kdb name is released again, so a failed create leaves neither file behind.
    unlink(kdb.c_str());
    return failed("cannot create " + sth + ": " + strerror(err));
  }
  Password pw;
  bool ok = newPassword(ctx, &pw);
  if (ok) {
    // The stash gets a trailing newline, which is removed again so the database is keyed with the
    // 48 digits alone.
    pw.bytes.push_back('\n');
    ok = vtrKdbWriteFile(sfd, 0600, pw.bytes.data(), pw.bytes.size());
    pw.bytes.pop_back();
  }
  // close runs even after a failed write, and a failed write still counts as failure.
  ok = close(sfd) == 0 && ok;
  VtrKdb empty;
  if (ok && vtrKdbSave(ctx, db, pw.bytes.data(), pw.bytes.size(), empty) == 0)
    return kOk;
  // Any failure after both names were claimed removes both files.
  unlink(kdb.c_str());
  unlink(sth.c_str());
  // If ok is still true here, the stash was written and the database save failed, so the library's
  // reason is added.
  return ok ? kdbFailed("cannot write " + kdb) : failed("cannot write " + sth);
}

// Opens db with its stash for a change that is saved afterwards.
int openForChange(OSSL_LIB_CTX *ctx, const std::string &db, Password *pw, VtrKdb *kdb) {
  // The password read from the stash opens the database; the same Password is later passed to
  // save, so the database is rewritten under the same password.
  if (vtrKdbReadStash(db, &pw->bytes) != 0 || vtrKdbOpen(ctx, db, pw->bytes.data(), pw->bytes.size(), kdb) != 0)
    return kdbFailed("cannot open " + db + ".kdb");
  return kOk;
}

int save(OSSL_LIB_CTX *ctx, const std::string &db, const Password &pw, const VtrKdb &kdb) {
  if (vtrKdbSave(ctx, db, pw.bytes.data(), pw.bytes.size(), kdb) != 0)
    return kdbFailed("cannot write " + db + ".kdb");
  return kOk;
}

// Chain certificates are stored under their subject as label; one already in
// the database under that label is kept.
int addChain(VtrKdb *kdb, const std::vector<X509 *> &chain) {
  // A chain certificate is skipped only when its label already holds an identical certificate;
  // otherwise vtrKdbAdd decides what happens under that label.
  for (X509 *c : chain) {
    std::string label = vtrSubjectName(X509_get_subject_name(c));
    const VtrKdbEntry *have = vtrKdbFind(*kdb, label);
    if (have != nullptr && X509_cmp(have->cert, c) == 0)
      continue;
    if (vtrKdbAdd(kdb, label, c, nullptr) != 0)
      return kdbFailed("cannot add chain certificate " + label);
  }
  return kOk;
}

int addEntry(OSSL_LIB_CTX *ctx, VtrKdb *kdb, const std::map<std::string, std::string> &opt) {
  std::vector<X509 *> certs, chain;
  EVP_PKEY *key = nullptr;
  int rc = kOk;
  // Steps run in order and stop at the first failure. Only the first certificate of -cert is
  // stored, with the key if one is given, then the chain; certs[0] exists because readCerts
  // succeeded only with at least one certificate.
  if (!readCerts(ctx, opt.at("-cert"), &certs))
    rc = failed("cannot read a certificate from " + opt.at("-cert"));
  else if (opt.count("-key") && (key = readKey(ctx, opt.at("-key"))) == nullptr)
    rc = failed("cannot read an unencrypted private key from " + opt.at("-key"));
  else if (opt.count("-chain") && !readCerts(ctx, opt.at("-chain"), &chain))
    rc = failed("cannot read certificates from " + opt.at("-chain"));
  else if (vtrKdbAdd(kdb, opt.at("-label"), certs[0], key) != 0)
    rc = kdbFailed("cannot add " + opt.at("-label"));
  else
    rc = addChain(kdb, chain);
  // Everything read is freed on every path, whether the add succeeded or not.
  EVP_PKEY_free(key);
  freeCerts(&certs);
  freeCerts(&chain);
  return rc;
}

int cmdAdd(OSSL_LIB_CTX *ctx, const std::string &db, const std::map<std::string, std::string> &opt) {
  Password pw;
  VtrKdb kdb;
  int rc = openForChange(ctx, db, &pw, &kdb);
  // Each step runs only after the previous one succeeded, so nothing is saved unless the change
  // was applied.
  if (rc == kOk)
    rc = addEntry(ctx, &kdb, opt);
  if (rc == kOk)
    rc = save(ctx, db, pw, kdb);
  // The in-memory database is cleared whether or not it was saved.
  vtrKdbClear(&kdb);
  return rc;
}

int cmdRemove(OSSL_LIB_CTX *ctx, const std::string &db, const std::string &label) {
  Password pw;
  VtrKdb kdb;
  int rc = openForChange(ctx, db, &pw, &kdb);
  if (rc == kOk && vtrKdbRemove(&kdb, label) != 0)
    rc = kdbFailed("cannot remove " + label);
  if (rc == kOk)
    rc = save(ctx, db, pw, kdb);
  vtrKdbClear(&kdb);
  return rc;
}

// One line per entry: label, kind, subject, not before, not after (tab-separated).
int cmdList(OSSL_LIB_CTX *ctx, const std::string &db) {
  VtrKdb kdb;
  // Listing opens with a null, zero-length password and never reads the stash.
  if (vtrKdbOpen(ctx, db, nullptr, 0, &kdb) != 0)
    return kdbFailed("cannot open " + db + ".kdb");
  for (const VtrKdbEntry &e : kdb.entries) {
    printf("%s\t%s\t%s\t%s\t%s\n", e.label.c_str(), vtrKdbKindName(vtrKdbEntryKind(e)),
           vtrSubjectName(X509_get_subject_name(e.cert)).c_str(), timeText(X509_get0_notBefore(e.cert)).c_str(),
           timeText(X509_get0_notAfter(e.cert)).c_str());
  }
  vtrKdbClear(&kdb);
  // A failed flush of standard output, for example on a closed pipe, turns into a failure exit.
  return fflush(stdout) == 0 ? kOk : failed("cannot write the list");
}

// Options of each command: required ones, then optional ones.
struct Command {
  const char *name;
  std::vector<std::string> required;
  std::vector<std::string> optional;
};

// findCommand and parseOptions accept only these names and options, so run can dispatch on the
// name alone.
const Command kCommands[] = {
    {"create", {"-db"}, {}},
    {"add", {"-db", "-label", "-cert"}, {"-key", "-chain"}},
    {"list", {"-db"}, {}},
    {"remove", {"-db", "-label"}, {}},
};

const Command *findCommand(const char *name) {
  for (const Command &c : kCommands) {
    if (strcmp(c.name, name) == 0)
      return &c;
  }
  return nullptr;
}

bool parseOptions(const Command &cmd, int argc, char **argv, std::map<std::string, std::string> *opt) {
  // Arguments after the command come in name/value pairs from argv[2]; an unknown name, a missing
  // value or a repeated name is a usage error.
  for (int i = 2; i < argc; i += 2) {
    std::string name = argv[i];
    bool known = false;
    for (const std::vector<std::string> *list : {&cmd.required, &cmd.optional}) {
      for (const std::string &o : *list)
        known = known || o == name;
    }
    if (!known || i + 1 >= argc || opt->count(name))
      return false;
    (*opt)[name] = argv[i + 1];
  }
  // Required options must be present and non-empty; for example an empty -db value is rejected.
  for (const std::string &o : cmd.required) {
    if (!opt->count(o) || (*opt)[o].empty())
      return false;
  }
  return true;
}

int run(OSSL_LIB_CTX *ctx, const Command &cmd, const std::map<std::string, std::string> &opt) {
  const std::string &db = opt.at("-db");
  if (strcmp(cmd.name, "create") == 0)
    return cmdCreate(ctx, db);
  if (strcmp(cmd.name, "add") == 0)
    return cmdAdd(ctx, db, opt);
  if (strcmp(cmd.name, "list") == 0)
    return cmdList(ctx, db);
  // Only remove is left, since findCommand admits just the four names of kCommands.
  return cmdRemove(ctx, db, opt.at("-label"));
}

}  // namespace

int main(int argc, char **argv) {
  // argv[1] selects the command; with no command at all the usage text is printed.
  const Command *cmd = argc >= 2 ? findCommand(argv[1]) : nullptr;
  std::map<std::string, std::string> opt;
  if (cmd == nullptr || !parseOptions(*cmd, argc, argv, &opt)) {
    fputs(kUsageText, stderr);
    return kUsage;
  }
  // Every command runs in a private library context with the default provider loaded; if either
  // cannot be had, no command runs.
  OSSL_LIB_CTX *ctx = OSSL_LIB_CTX_new();
  OSSL_PROVIDER *prov = ctx != nullptr ? OSSL_PROVIDER_load(ctx, "default") : nullptr;
  int rc = prov != nullptr ? run(ctx, *cmd, opt) : failed("cannot initialise OpenSSL");
  OSSL_PROVIDER_unload(prov);
  OSSL_LIB_CTX_free(ctx);
  return rc;
}
