// Key database: K.kdb, a DER PKCS#12 file, and its password stash K.sth.
//
// A personal entry is a shrouded key bag plus a certificate bag sharing one
// localKeyID, the label as friendlyName of both; every other certificate is a
// labelled certificate bag. Labels are unique, case-sensitive, without LF and
// at most 1023 bytes. The kind of an entry follows from its content.
//
// Build: keydb.cpp is added to ventrel_obj by keydb.cmake; the vtrkdb tool
// compiles the same source again (it needs nothing else of the library).
#ifndef VENTREL_KEYDB_H
#define VENTREL_KEYDB_H

#include <openssl/types.h>

#include <cstddef>
#include <string>
#include <vector>

struct VtrKdbEntry {
  std::string label;
  X509 *cert;     // never null
  EVP_PKEY *key;  // null for a certificate-only entry
};

// Owns the certificates and keys of its entries (vtrKdbClear frees them).
struct VtrKdb {
  std::vector<VtrKdbEntry> entries;
};

enum VtrKdbKind {
  VTR_KDB_ANCHOR,        // self-signed CA certificate
  VTR_KDB_INTERMEDIATE,  // CA certificate issued by another
  VTR_KDB_PEER,          // end entity without key (a recipient)
  VTR_KDB_PERSONAL       // certificate with its private key
};

constexpr size_t kVtrKdbMaxLabel = 1023;

// A stash file larger than this is refused unread: it holds one password line.
constexpr size_t kVtrKdbMaxStash = 4096;

// Opens "<base>.kdb" (base is used as given, no extension stripped or added).
// password null: the password is the first line of "<base>.sth", which must be
// a regular file of the effective user without group or other permission bits
// and of at most kVtrKdbMaxStash bytes;
// "<base>.kdb" must be a regular file not writable by group or others.
// Returns 0, or OXLE_DATABASE_ERROR (14) for any failure; *out is then empty.
int vtrKdbOpen(OSSL_LIB_CTX *ctx, const std::string &base, const char *password, size_t pwlen, VtrKdb *out);

// Reads a key database from memory (the contents of a K.kdb) with the given
// password. Returns 0, or 14 for anything it cannot read; *out is then empty.
int vtrKdbDecode(OSSL_LIB_CTX *ctx, const unsigned char *der, size_t len, const char *password, size_t pwlen,
                 VtrKdb *out);

// Writes db to "<base>.kdb" through a temporary file and rename, keeping the
// mode of an existing file (0600 for a new one). Returns 0 or 14.
int vtrKdbSave(OSSL_LIB_CTX *ctx, const std::string &base, const char *password, size_t pwlen, const VtrKdb &db);

// Reads the password from the first line of "<base>.sth" after the checks of
// vtrKdbOpen. The caller cleanses *password after use. Returns 0 or 14.
int vtrKdbReadStash(const std::string &base, std::vector<char> *password);

// Gives an open key-database or stash file the mode, writes all of data to it
// and syncs it to disk. False on any failure.
bool vtrKdbWriteFile(int fd, unsigned int mode, const char *data, size_t len);

// Frees every certificate and key and empties the database.
void vtrKdbClear(VtrKdb *db);

VtrKdbKind vtrKdbEntryKind(const VtrKdbEntry &entry);
const char *vtrKdbKindName(VtrKdbKind kind);  // "anchor", "intermediate", "peer", "personal"

// The entry with exactly this label, or null.
const VtrKdbEntry *vtrKdbFind(const VtrKdb &db, const std::string &label);

// True for a label that may be stored: 1..1023 bytes, no LF, no NUL.
bool vtrKdbLabelValid(const std::string &label);

// Adds an entry, taking one reference of cert and key (the caller keeps its
// own). Returns 0, or 14 for an invalid or duplicate label or a key that does
// not belong to the certificate.
int vtrKdbAdd(VtrKdb *db, const std::string &label, X509 *cert, EVP_PKEY *key);

// Removes and frees the entry with this label. Returns 0, or 14 if none.
int vtrKdbRemove(VtrKdb *db, const std::string &label);

// Why the last failing call of this thread failed, for tools' messages (never
// contains a password).
const char *vtrKdbLastReason();

#endif
