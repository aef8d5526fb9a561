// Key database: reading and writing K.kdb (DER PKCS#12) and reading K.sth.
#include "keydb.h"

#include "ventrel_idup.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kFail = OXLE_DATABASE_ERROR;

thread_local std::string g_reason;

int fail(const std::string &why) {
  g_reason = why;
  return kFail;
}

// Bytes that are cleansed before they are freed (passwords, files holding them).
struct Secret {
  std::vector<char> bytes;
  ~Secret() {
    if (!bytes.empty())
      OPENSSL_cleanse(bytes.data(), bytes.size());
  }
};

// A password: its text up to the first NUL, stored with a terminating NUL
// because some PKCS#12 calls take no length.
struct Password {
  Secret text;
  void set(const char *p, size_t n) {
    n = strnlen(p, n);
    text.bytes.reserve(n + 1);  // no reallocation leaves a copy behind
    text.bytes.assign(p, p + n);
    text.bytes.push_back('\0');
  }
  const char *get() const { return text.bytes.data(); }
  int len() const { return static_cast<int>(text.bytes.size()) - 1; }
};

// Reads the whole of an open file of the given size, refusing one that holds
// more than max bytes (whatever its size said). False on a read error or when
// the file is too large.
bool readAll(int fd, off_t size, size_t max, Secret *out) {
  if (static_cast<unsigned long long>(size) > max)
    return false;
  out->bytes.reserve(static_cast<size_t>(size) + 1);  // growing would leave uncleansed copies
  char chunk[4096];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      OPENSSL_cleanse(chunk, sizeof chunk);
      return false;
    }
    if (n == 0)
      break;
    if (static_cast<size_t>(n) > max - out->bytes.size()) {
      OPENSSL_cleanse(chunk, sizeof chunk);
      return false;
    }
    out->bytes.insert(out->bytes.end(), chunk, chunk + n);
  }
  OPENSSL_cleanse(chunk, sizeof chunk);
  return true;
}

// Opens path for reading and returns the descriptor with its status, or -1.
// Non-blocking, so that a pipe put in place of the file is refused by the
// caller's regular-file check instead of waiting for a writer.
int openChecked(const std::string &path, struct stat *st) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return -1;
  if (fstat(fd, st) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The stash holds the password on its first line. It must be a regular file of
// the effective user that neither group nor others may access.
int readStash(const std::string &path, Password *password) {
  struct stat st;
  int fd = openChecked(path, &st);
  if (fd < 0)
    return fail("cannot open " + path + ": " + strerror(errno));
  if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    close(fd);
    return fail(path + " must be a regular file of the user with no group or other permissions");
  }
  Secret content;
  bool ok = readAll(fd, st.st_size, kVtrKdbMaxStash, &content);
  close(fd);
  if (!ok)
    return fail("cannot read " + path + " (or it is larger than " + std::to_string(kVtrKdbMaxStash) + " bytes)");
  size_t len = 0;
  while (len < content.bytes.size() && content.bytes[len] != '\n')
    ++len;
  if (len > 0 && content.bytes[len - 1] == '\r')
    --len;
  password->set(content.bytes.data(), len);
  return 0;
}

// The key database must be a regular file that group and others cannot write.
int readDatabaseFile(const std::string &path, Secret *der) {
  struct stat st;
  int fd = openChecked(path, &st);
  if (fd < 0)
    return fail("cannot open " + path + ": " + strerror(errno));
  if (!S_ISREG(st.st_mode) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    close(fd);
    return fail(path + " must be a regular file not writable by group or others");
  }
  bool ok = readAll(fd, st.st_size, SIZE_MAX, der);
  close(fd);
  return ok ? 0 : fail("cannot read " + path);
}

std::string localKeyId(const PKCS12_SAFEBAG *bag) {
  const ASN1_TYPE *t = PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID);
  if (t == nullptr || t->type != V_ASN1_OCTET_STRING)
    return std::string();
  const ASN1_OCTET_STRING *s = t->value.octet_string;
  return std::string(reinterpret_cast<const char *>(ASN1_STRING_get0_data(s)), ASN1_STRING_length(s));
}

// friendlyName of a bag as UTF-8; false when it has none.
bool friendlyName(PKCS12_SAFEBAG *bag, std::string *label) {
  char *name = PKCS12_get_friendlyname(bag);
  if (name == nullptr)
    return false;
  *label = name;
  OPENSSL_free(name);
  return true;
}

// Bags read from the file before they are paired into entries.
struct LoadedKey {
  std::string id;
  std::string label;
  EVP_PKEY *key;
};
struct LoadedCert {
  std::string id;
  std::string label;
  bool labelled;
  X509 *cert;
};
struct Loaded {
  std::vector<LoadedKey> keys;
  std::vector<LoadedCert> certs;
  ~Loaded() {
    for (LoadedKey &k : keys)
      EVP_PKEY_free(k.key);
    for (LoadedCert &c : certs)
      X509_free(c.cert);
  }
};

// A certificate bound to ctx, so that later checks of it fetch from ctx.
X509 *certFromBag(OSSL_LIB_CTX *ctx, const PKCS12_SAFEBAG *bag) {
  if (PKCS12_SAFEBAG_get_bag_nid(bag) != NID_x509Certificate)
    return nullptr;
  X509 *plain = PKCS12_SAFEBAG_get1_cert(bag);
  unsigned char *der = nullptr;
  int len = plain != nullptr ? i2d_X509(plain, &der) : 0;
  X509_free(plain);
  X509 *cert = len > 0 ? X509_new_ex(ctx, nullptr) : nullptr;
  const unsigned char *p = der;
  if (cert != nullptr && d2i_X509(&cert, &p, len) == nullptr)
    cert = nullptr;  // d2i freed it
  OPENSSL_free(der);
  return cert;
}

int loadBags(OSSL_LIB_CTX *ctx, const STACK_OF(PKCS12_SAFEBAG) *bags, const Password &pw, Loaded *out);

int loadBag(OSSL_LIB_CTX *ctx, PKCS12_SAFEBAG *bag, const Password &pw, Loaded *out) {
  int nid = PKCS12_SAFEBAG_get_nid(bag);
  if (nid == NID_safeContentsBag)
    return loadBags(ctx, PKCS12_SAFEBAG_get0_safes(bag), pw, out);
  if (nid == NID_keyBag || nid == NID_pkcs8ShroudedKeyBag) {
    EVP_PKEY *key = nullptr;
    if (nid == NID_keyBag) {
      key = EVP_PKCS82PKEY_ex(PKCS12_SAFEBAG_get0_p8inf(bag), ctx, nullptr);
    } else {
      PKCS8_PRIV_KEY_INFO *p8 =
          PKCS12_decrypt_skey_ex(bag, pw.get(), pw.len(), ctx, nullptr);
      if (p8 == nullptr)
        return fail("cannot decrypt a private key");
      key = EVP_PKCS82PKEY_ex(p8, ctx, nullptr);
      PKCS8_PRIV_KEY_INFO_free(p8);
    }
    if (key == nullptr)
      return fail("cannot decode a private key");
    out->keys.push_back(LoadedKey{localKeyId(bag), std::string(), key});
    friendlyName(bag, &out->keys.back().label);
    return 0;
  }
  if (nid == NID_certBag) {
    X509 *cert = certFromBag(ctx, bag);
    if (cert == nullptr)
      return fail("cannot decode a certificate");
    out->certs.push_back(LoadedCert{localKeyId(bag), std::string(), false, cert});
    out->certs.back().labelled = friendlyName(bag, &out->certs.back().label);
    return 0;
  }
  return 0;  // CRL, secret and unknown bags carry nothing for us
}

int loadBags(OSSL_LIB_CTX *ctx, const STACK_OF(PKCS12_SAFEBAG) *bags, const Password &pw, Loaded *out) {
  for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
    int rc = loadBag(ctx, sk_PKCS12_SAFEBAG_value(bags, i), pw, out);
    if (rc != 0)
      return rc;
  }
  return 0;
}

// Verifies the MAC and reads every bag of every safe.
int loadFile(OSSL_LIB_CTX *ctx, const unsigned char *der, size_t len, const Password &pw, Loaded *out) {
  // Decoding into an object made with ctx keeps ctx for the MAC and the safes.
  PKCS12 *p12 = PKCS12_init_ex(NID_pkcs7_data, ctx, nullptr);
  const unsigned char *p = der;
  if (p12 == nullptr || len > LONG_MAX || d2i_PKCS12(&p12, &p, static_cast<long>(len)) == nullptr)
    return fail("not a PKCS#12 file");
  int rc = 0;
  const char *pass = pw.get();
  int passlen = pw.len();
  if (!PKCS12_mac_present(p12) || !PKCS12_verify_mac(p12, pass, passlen))
    rc = fail("wrong password or damaged file");
  STACK_OF(PKCS7) *safes = rc == 0 ? PKCS12_unpack_authsafes(p12) : nullptr;
  if (rc == 0 && safes == nullptr)
    rc = fail("damaged file");
  for (int i = 0; rc == 0 && i < sk_PKCS7_num(safes); ++i) {
    PKCS7 *safe = sk_PKCS7_value(safes, i);
    int type = OBJ_obj2nid(safe->type);
    STACK_OF(PKCS12_SAFEBAG) *bags = type == NID_pkcs7_data        ? PKCS12_unpack_p7data(safe)
                                     : type == NID_pkcs7_encrypted ? PKCS12_unpack_p7encdata(safe, pass, passlen)
                                                                   : nullptr;
    if (bags == nullptr)
      rc = fail("cannot read a safe of the file");
    else
      rc = loadBags(ctx, bags, pw, out);
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
  }
  sk_PKCS7_pop_free(safes, PKCS7_free);
  PKCS12_free(p12);
  return rc;
}

// Pairs keys with their certificates by localKeyID and builds the entries.
int buildEntries(Loaded *loaded, VtrKdb *db) {
  for (LoadedCert &c : loaded->certs) {
    if (!c.labelled)
      return fail("a certificate has no label");
    EVP_PKEY *key = nullptr;
    if (!c.id.empty()) {
      for (LoadedKey &k : loaded->keys) {
        if (k.key != nullptr && k.id == c.id) {
          key = k.key;
          k.key = nullptr;
        }
      }
    }
    int rc = vtrKdbAdd(db, c.label, c.cert, key);
    EVP_PKEY_free(key);
    if (rc != 0)
      return rc;
  }
  for (const LoadedKey &k : loaded->keys) {
    if (k.key != nullptr)
      return fail("a private key has no certificate");
  }
  return 0;
}

// Adds the safe bags of one entry: a certificate bag, and for a personal entry
// a shrouded key bag, both labelled and sharing a localKeyID.
int addEntryBags(OSSL_LIB_CTX *ctx, const VtrKdbEntry &e, const Password &pw, STACK_OF(PKCS12_SAFEBAG) *certBags,
                 STACK_OF(PKCS12_SAFEBAG) *keyBags) {
  PKCS12_SAFEBAG *cb = PKCS12_SAFEBAG_create_cert(e.cert);
  if (cb == nullptr || !sk_PKCS12_SAFEBAG_push(certBags, cb)) {
    PKCS12_SAFEBAG_free(cb);
    return fail("cannot encode a certificate");
  }
  if (!PKCS12_add_friendlyname_utf8(cb, e.label.data(), static_cast<int>(e.label.size())))
    return fail("cannot encode a label");
  if (e.key == nullptr)
    return 0;
  unsigned char id[EVP_MAX_MD_SIZE];
  size_t idlen = 0;
  unsigned char *der = nullptr;
  int derlen = i2d_X509(e.cert, &der);
  bool ok = derlen > 0 && EVP_Q_digest(ctx, "SHA1", nullptr, der, static_cast<size_t>(derlen), id, &idlen);
  OPENSSL_free(der);
  if (!ok || !PKCS12_add_localkeyid(cb, id, static_cast<int>(idlen)))
    return fail("cannot encode a key identifier");
  PKCS8_PRIV_KEY_INFO *p8 = EVP_PKEY2PKCS8(e.key);
  PKCS12_SAFEBAG *kb = p8 == nullptr ? nullptr
                                     : PKCS12_SAFEBAG_create_pkcs8_encrypt_ex(
                                           NID_aes_256_cbc, pw.get(), pw.len(), nullptr,
                                           0, PKCS12_DEFAULT_ITER, p8, ctx, nullptr);
  PKCS8_PRIV_KEY_INFO_free(p8);
  if (kb == nullptr || !sk_PKCS12_SAFEBAG_push(keyBags, kb)) {
    PKCS12_SAFEBAG_free(kb);
    return fail("cannot encrypt a private key");
  }
  if (!PKCS12_add_localkeyid(kb, id, static_cast<int>(idlen)) ||
      !PKCS12_add_friendlyname_utf8(kb, e.label.data(), static_cast<int>(e.label.size())))
    return fail("cannot encode a key's attributes");
  return 0;
}

// Encodes db as DER PKCS#12 the way OpenSSL 3 protects files by default:
// certificates in a PBES2/AES-256-CBC encrypted safe, keys shrouded the same
// way, an HMAC-SHA-256 MAC over everything.
int encode(OSSL_LIB_CTX *ctx, const VtrKdb &db, const Password &pw, Secret *der) {
  STACK_OF(PKCS12_SAFEBAG) *certBags = sk_PKCS12_SAFEBAG_new_null();
  STACK_OF(PKCS12_SAFEBAG) *keyBags = sk_PKCS12_SAFEBAG_new_null();
  STACK_OF(PKCS7) *safes = sk_PKCS7_new_null();
  PKCS12 *p12 = nullptr;
  int rc = certBags == nullptr || keyBags == nullptr || safes == nullptr ? fail("out of memory") : 0;
  for (size_t i = 0; rc == 0 && i < db.entries.size(); ++i)
    rc = addEntryBags(ctx, db.entries[i], pw, certBags, keyBags);
  const char *pass = pw.get();
  int passlen = pw.len();
  if (rc == 0 && sk_PKCS12_SAFEBAG_num(certBags) > 0 &&
      !PKCS12_add_safe_ex(&safes, certBags, NID_aes_256_cbc, PKCS12_DEFAULT_ITER, pass, ctx, nullptr))
    rc = fail("cannot encrypt the certificates");
  if (rc == 0 && sk_PKCS12_SAFEBAG_num(keyBags) > 0 &&
      !PKCS12_add_safe_ex(&safes, keyBags, -1, 0, pass, ctx, nullptr))
    rc = fail("cannot encode the keys");
  if (rc == 0)
    p12 = PKCS12_add_safes_ex(safes, 0, ctx, nullptr);
  if (rc == 0 && (p12 == nullptr || !PKCS12_set_mac(p12, pass, passlen, nullptr, 0, PKCS12_DEFAULT_ITER, EVP_sha256())))
    rc = fail("cannot protect the file");
  unsigned char *out = nullptr;
  int len = rc == 0 ? i2d_PKCS12(p12, &out) : 0;
  if (rc == 0 && len <= 0)
    rc = fail("cannot encode the file");
  if (rc == 0)
    der->bytes.assign(out, out + len);
  if (out != nullptr)
    OPENSSL_clear_free(out, static_cast<size_t>(len));
  PKCS12_free(p12);
  sk_PKCS7_pop_free(safes, PKCS7_free);
  sk_PKCS12_SAFEBAG_pop_free(certBags, PKCS12_SAFEBAG_free);
  sk_PKCS12_SAFEBAG_pop_free(keyBags, PKCS12_SAFEBAG_free);
  return rc;
}

// Replaces path with data through a temporary file beside it, keeping the mode
// of the file it replaces (0600 for a new one).
int replaceFile(const std::string &path, const Secret &data) {
  mode_t mode = 0600;
  struct stat st;
  if (stat(path.c_str(), &st) == 0)
    mode = st.st_mode & 07777;
  std::vector<char> tmp(path.begin(), path.end());
  const char suffix[] = ".tmpXXXXXX";
  tmp.insert(tmp.end(), suffix, suffix + sizeof suffix);
  int fd = mkstemp(tmp.data());
  if (fd < 0)
    return fail("cannot create a temporary file beside " + path + ": " + strerror(errno));
  bool ok = vtrKdbWriteFile(fd, mode, data.bytes.data(), data.bytes.size());
  ok = close(fd) == 0 && ok;
  if (ok && rename(tmp.data(), path.c_str()) == 0)
    return 0;
  int err = errno;
  unlink(tmp.data());
  return fail("cannot write " + path + ": " + strerror(err));
}

// Reads the file's entries into out, which is left empty on failure.
int decode(OSSL_LIB_CTX *ctx, const unsigned char *der, size_t len, const Password &pw, VtrKdb *out) {
  Loaded loaded;
  int rc = loadFile(ctx, der, len, pw, &loaded);
  if (rc == 0)
    rc = buildEntries(&loaded, out);
  if (rc != 0)
    vtrKdbClear(out);
  return rc;
}

}  // namespace

int vtrKdbReadStash(const std::string &base, std::vector<char> *password) {
  Password pw;
  int rc = readStash(base + ".sth", &pw);
  if (rc == 0)
    password->assign(pw.get(), pw.get() + pw.len());
  return rc;
}

const char *vtrKdbLastReason() {
  return g_reason.c_str();
}

bool vtrKdbWriteFile(int fd, unsigned int mode, const char *data, size_t len) {
  if (fchmod(fd, static_cast<mode_t>(mode)) != 0)
    return false;
  while (len > 0) {
    ssize_t n = write(fd, data, len);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    data += n;
    len -= static_cast<size_t>(n);
  }
  return fsync(fd) == 0;
}

int vtrKdbOpen(OSSL_LIB_CTX *ctx, const std::string &base, const char *password, size_t pwlen, VtrKdb *out) {
  vtrKdbClear(out);
  Password pw;
  int rc = 0;
  if (password != nullptr)
    pw.set(password, pwlen);
  else
    rc = readStash(base + ".sth", &pw);
  Secret der;
  if (rc == 0)
    rc = readDatabaseFile(base + ".kdb", &der);
  if (rc == 0)
    rc = decode(ctx, reinterpret_cast<const unsigned char *>(der.bytes.data()), der.bytes.size(), pw, out);
  return rc;
}

int vtrKdbDecode(OSSL_LIB_CTX *ctx, const unsigned char *der, size_t len, const char *password, size_t pwlen,
                 VtrKdb *out) {
  vtrKdbClear(out);
  if (password == nullptr)
    return fail("no password");
  Password pw;
  pw.set(password, pwlen);
  return decode(ctx, der, len, pw, out);
}

int vtrKdbSave(OSSL_LIB_CTX *ctx, const std::string &base, const char *password, size_t pwlen, const VtrKdb &db) {
  if (password == nullptr)
    return fail("no password");
  Password pw;
  pw.set(password, pwlen);
  Secret der;
  int rc = encode(ctx, db, pw, &der);
  return rc == 0 ? replaceFile(base + ".kdb", der) : rc;
}

void vtrKdbClear(VtrKdb *db) {
  for (VtrKdbEntry &e : db->entries) {
    X509_free(e.cert);
    EVP_PKEY_free(e.key);
  }
  db->entries.clear();
}

VtrKdbKind vtrKdbEntryKind(const VtrKdbEntry &entry) {
  if (entry.key != nullptr)
    return VTR_KDB_PERSONAL;
  if (X509_check_ca(entry.cert) == 0)
    return VTR_KDB_PEER;
  return (X509_get_extension_flags(entry.cert) & EXFLAG_SS) != 0 ? VTR_KDB_ANCHOR : VTR_KDB_INTERMEDIATE;
}

const char *vtrKdbKindName(VtrKdbKind kind) {
  switch (kind) {
  case VTR_KDB_ANCHOR:
    return "anchor";
  case VTR_KDB_INTERMEDIATE:
    return "intermediate";
  case VTR_KDB_PEER:
    return "peer";
  case VTR_KDB_PERSONAL:
    return "personal";
  }
  return "unknown";
}

const VtrKdbEntry *vtrKdbFind(const VtrKdb &db, const std::string &label) {
  for (const VtrKdbEntry &e : db.entries) {
    if (e.label == label)
      return &e;
  }
  return nullptr;
}

bool vtrKdbLabelValid(const std::string &label) {
  return !label.empty() && label.size() <= kVtrKdbMaxLabel && label.find('\n') == std::string::npos &&
         label.find('\0') == std::string::npos;
}

int vtrKdbAdd(VtrKdb *db, const std::string &label, X509 *cert, EVP_PKEY *key) {
  if (!vtrKdbLabelValid(label))
    return fail("invalid label");
  if (vtrKdbFind(*db, label) != nullptr)
    return fail("label \"" + label + "\" is already in use");
  if (key != nullptr && X509_check_private_key(cert, key) != 1)
    return fail("the key does not belong to the certificate of \"" + label + "\"");
  if (!X509_up_ref(cert))
    return fail("out of memory");
  if (key != nullptr && !EVP_PKEY_up_ref(key)) {
    X509_free(cert);
    return fail("out of memory");
  }
  db->entries.push_back(VtrKdbEntry{label, cert, key});
  return 0;
}

int vtrKdbRemove(VtrKdb *db, const std::string &label) {
  for (auto it = db->entries.begin(); it != db->entries.end(); ++it) {
    if (it->label == label) {
      X509_free(it->cert);
      EVP_PKEY_free(it->key);
      db->entries.erase(it);
      return 0;
    }
  }
  return fail("no entry labelled \"" + label + "\"");
}
