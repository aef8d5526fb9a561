// Names, OIDs, buffers, credentials and IDUP credentials: inputs, failures
// and handle checks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "idup_harness.h"

namespace {

// Tests names, OID sets, handles, credential establishment and IDUP credential and environment
// setup, each case checking major status, minor code and whether an output handle was produced.
// OXLEGetOID(7) serves as the IDUP mechanism. Key databases come from the fixture's PKI. The
// expired and EC databases are built in temporary directories with the vtrkdb tool and openssl and
// removed at the end. The release entries are checked on a null pointer, a pointer to null and
// foreign handles.
gss_OID labelType() { return OXLEGetOID(VTR_OID_KDB_LABEL_NAMETYPE); }

TEST(Oids, StaticForOneAndSevenOnly) {
  ASSERT_NE(OXLEGetOID(1), nullptr);
  ASSERT_NE(OXLEGetOID(7), nullptr);
  // The same index yields the same pointer, so the OIDs are static objects.
  EXPECT_EQ(OXLEGetOID(1), OXLEGetOID(1));
  EXPECT_NE(OXLEGetOID(1), OXLEGetOID(7));
  // Neighbouring and negative indexes give null.
  for (int i : {0, 2, 6, 8, -1}) EXPECT_EQ(OXLEGetOID(i), nullptr) << i;
}

TEST(OidSets, CreateAndRelease) {
  OM_uint32 minor = 99;
  gss_OID_set set = GSS_C_NO_OID_SET;
  ASSERT_EQ(gss_create_empty_oid_set(&minor, &set), 0u);
  EXPECT_EQ(minor, 0u);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->count, 0u);
  // A copy kept after release, to show the library refuses a handle it already freed.
  gss_OID_set stale = set;
  EXPECT_EQ(gss_release_oid_set(&minor, &set), 0u);
  EXPECT_EQ(set, GSS_C_NO_OID_SET);
  // A pointer to null and a null pointer both succeed; only the stale handle below is refused.
  EXPECT_EQ(gss_release_oid_set(&minor, &set), 0u);  // pointer to null
  EXPECT_EQ(gss_release_oid_set(&minor, nullptr), 0u);
  EXPECT_EQ(gss_release_oid_set(&minor, &stale), GSS_S_FAILURE);
  EXPECT_EQ(minor, OXLE_INVALID_HANDLE);
  // A missing output pointer is a write error with minor OXLE_BAD_PARAMETER.
  EXPECT_EQ(gss_create_empty_oid_set(&minor, nullptr), GSS_S_CALL_INACCESSIBLE_WRITE);
  EXPECT_EQ(minor, OXLE_BAD_PARAMETER);
}

// nullType passes GSS_C_NO_OID instead of the label type; major and minor are the expected
// results.
struct ImportCase {
  const char *what;
  std::string text;
  bool nullType;
  OM_uint32 major, minor;
};

TEST(ImportName, Cases) {
  // A NUL inside the length ends the text, so "db/alice\nalice\0junk" with length 20 reads as
  // label alice, while "K\n\0label" with length 8 has an empty label; a second LF inside the label
  // is accepted.
  const ImportCase cases[] = {
      {"label", "db/alice\nalice", false, 0, 0},
      {"null name type", "db/alice\nalice", true, 0, 0},
      {"NUL counted in the length", std::string("db/alice\nalice\0junk", 20), false, 0, 0},
      {"label with blanks and LF", "K\nmy label\nsecond", false, 0, 0},
      {"no LF", "db/alice", false, GSS_S_BAD_NAME, OXLE_INVALID_NAME},
      {"empty label", "db/alice\n", false, GSS_S_BAD_NAME, OXLE_INVALID_NAME},
      {"empty label before NUL", std::string("K\n\0label", 8), false, GSS_S_BAD_NAME, OXLE_INVALID_NAME},
      {"length 0", "", false, GSS_S_BAD_NAME, OXLE_INVALID_NAME},
  };
  for (const ImportCase &c : cases) {
    gss_buffer_desc buf = textBuffer(c.text);
    gss_name_t name = GSS_C_NO_NAME;
    // Preset to 99 so the checks show the call also writes minor on success.
    OM_uint32 minor = 99;
    EXPECT_EQ(gss_import_name(&minor, &buf, c.nullType ? GSS_C_NO_OID : labelType(), &name), c.major) << c.what;
    EXPECT_EQ(minor, c.minor) << c.what;
    // A name is produced exactly when the import succeeds.
    EXPECT_EQ(name != GSS_C_NO_NAME, c.major == 0) << c.what;
    // Also succeeds for the GSS_C_NO_NAME left by failed imports.
    EXPECT_EQ(gss_release_name(&minor, &name), 0u);
  }
}

TEST(ImportName, WrongTypeAndMissingArguments) {
  gss_buffer_desc buf = textBuffer("K\nlabel");
  gss_name_t name = GSS_C_NO_NAME;
  OM_uint32 minor = 0;
  // The mechanism OID is not a name type.
  EXPECT_EQ(gss_import_name(&minor, &buf, OXLEGetOID(7), &name), GSS_S_BAD_NAMETYPE);
  EXPECT_EQ(minor, OXLE_BAD_NAMETYPE);
  EXPECT_EQ(gss_import_name(&minor, nullptr, labelType(), &name), GSS_S_CALL_INACCESSIBLE_READ);
  EXPECT_EQ(minor, OXLE_BAD_PARAMETER);
  EXPECT_EQ(gss_import_name(&minor, &buf, labelType(), nullptr), GSS_S_CALL_INACCESSIBLE_WRITE);
  // A missing minor pointer is reported as a write error too.
  EXPECT_EQ(gss_import_name(nullptr, &buf, labelType(), &name), GSS_S_CALL_INACCESSIBLE_WRITE);
  gss_buffer_desc empty{0, nullptr};
  // vtroxle_import_name takes a bare label with no database part; an empty buffer returns
  // OXLE_INVALID_NAME as an int.
  EXPECT_EQ(vtroxle_import_name(&empty, nullptr, &name), static_cast<int>(OXLE_INVALID_NAME));
  gss_buffer_desc label = textBuffer("alice");
  ASSERT_EQ(vtroxle_import_name(&label, nullptr, &name), 0);
  EXPECT_EQ(gss_release_name(&minor, &name), 0u);
}

TEST(Handles, ReleasedOrForeignHandlesGiveMinor11) {
  gss_buffer_desc buf = textBuffer("K\nlabel");
  gss_name_t name = GSS_C_NO_NAME, stale;
  OM_uint32 minor = 0;
  ASSERT_EQ(gss_import_name(&minor, &buf, labelType(), &name), 0u);
  stale = name;
  EXPECT_EQ(gss_release_name(&minor, &name), 0u);
  EXPECT_EQ(name, GSS_C_NO_NAME);
  // Releasing the same handle twice fails with OXLE_INVALID_HANDLE.
  EXPECT_EQ(gss_release_name(&minor, &stale), GSS_S_FAILURE);
  EXPECT_EQ(minor, OXLE_INVALID_HANDLE);
  // A handle of another type is no credential.
  ASSERT_EQ(gss_import_name(&minor, &buf, labelType(), &name), 0u);
  // A name handle presented as a credential is refused by both the abolish and the import below.
  oxle_cred_id_t wrong = reinterpret_cast<oxle_cred_id_t>(name);
  EXPECT_EQ(oxle_abolish_creds(&minor, &wrong), GSS_S_FAILURE);
  EXPECT_EQ(minor, OXLE_INVALID_HANDLE);
  gss_buffer_desc dn = textBuffer("CN=bob,O=Test,C=XX");
  EXPECT_EQ(vtroxle_import_recipient_cert(wrong, &dn, nullptr, nullptr, nullptr, nullptr, &stale),
            static_cast<int>(OXLE_INVALID_HANDLE));
  EXPECT_EQ(gss_release_name(&minor, &name), 0u);
  // A buffer the library did not allocate is left alone.
  char own[4] = "abc";
  gss_buffer_desc foreign{3, own};
  EXPECT_EQ(gss_release_buffer(&minor, &foreign), GSS_S_FAILURE);
  EXPECT_EQ(minor, OXLE_INVALID_HANDLE);
  EXPECT_EQ(foreign.value, own);
}

// One release called with a null pointer, a pointer to null, or a pointer to
// something the library never handed out.
enum ReleaseForm { NULL_POINTER, POINTER_TO_NULL, FOREIGN_HANDLE };
// nulled tells whether the release set the handle to its null value.
struct ReleaseOutcome {
  OM_uint32 major, minor;
  bool nulled;
};

// Instantiated once per release entry with its handle type H; H() is that type's null handle.
template <class H, OM_uint32 (*Release)(OM_uint32 *, H *)>
ReleaseOutcome releaseAs(ReleaseForm form, void *foreign) {
  OM_uint32 minor = 99;
  H handle = form == FOREIGN_HANDLE ? static_cast<H>(foreign) : H();
  // NULL_POINTER passes no handle pointer at all; the other forms pass the address of handle.
  const OM_uint32 major = Release(&minor, form == NULL_POINTER ? nullptr : &handle);
  return {major, minor, handle == H()};
}

TEST(Handles, EveryReleaseTakesNullAndRefusesForeignPointers) {
  const struct {
    const char *entry;
    ReleaseOutcome (*release)(ReleaseForm, void *);
  } releases[] = {
      {"gss_release_name", releaseAs<gss_name_t, gss_release_name>},
      {"gss_release_oid_set", releaseAs<gss_OID_set, gss_release_oid_set>},
      {"oxle_abolish_creds", releaseAs<oxle_cred_id_t, oxle_abolish_creds>},
      {"gss_release_cred", releaseAs<gss_cred_id_t, gss_release_cred>},
      {"idup_abolish_env", releaseAs<idup_env_t, idup_abolish_env>},
      {"idup_se_release_protect_options", releaseAs<idup_se_protect_options *, idup_se_release_protect_options>},
      {"idup_release_target_info", releaseAs<idup_target_info *, idup_release_target_info>},
      {"idup_se_release_pidu_information",
       releaseAs<idup_se_pidu_information *, idup_se_release_pidu_information>},
  };
  // Zeroed stack memory the library never handed out, used as a foreign handle of every type.
  long foreign[8] = {};
  for (const auto &r : releases) {
    for (ReleaseForm form : {NULL_POINTER, POINTER_TO_NULL}) {
      const ReleaseOutcome got = r.release(form, foreign);
      EXPECT_EQ(got.major, GSS_S_COMPLETE) << r.entry << " form " << form;
      EXPECT_EQ(got.minor, 0u) << r.entry << " form " << form;
    }
    // A foreign handle must be refused and left as it was, not set to null.
    const ReleaseOutcome got = r.release(FOREIGN_HANDLE, foreign);
    EXPECT_EQ(got.major, GSS_S_FAILURE) << r.entry;
    EXPECT_EQ(got.minor, OXLE_INVALID_HANDLE) << r.entry;
    EXPECT_FALSE(got.nulled) << r.entry;
  }
}

// An empty kdb passes GSS_C_NO_BUFFER instead of a database; oid defaults to the label type.
OM_uint32 establish(const std::string &kdb, const gss_buffer_t password, oxle_cred_id_t *cred, OM_uint32 *minor,
                    gss_OID oid = labelType()) {
  gss_buffer_desc db = textBuffer(kdb);
  return oxle_establish_creds(kdb.empty() ? GSS_C_NO_BUFFER : &db, password, oid, minor, cred);
}

// Reads the first line of the database's stash file, or "" when it cannot be read.
std::string stashOf(const std::string &kdb) {
  std::ifstream f(kdb + ".sth");
  std::string line;
  std::getline(f, line);
  return line;
}

TEST(EstablishCreds, KeyDatabaseAndStashCases) {
  struct Case {
    const char *what;
    std::string kdb;
    OM_uint32 major, minor;
  } cases[] = {
      {"stash", pki().get("VTR_PKI_KDB_ALICE"), 0, 0},
      {"no database", "", 0, 0},
      {"stash readable by others", pki().get("VTR_PKI_KDB_STASH_MODE"), GSS_S_FAILURE, OXLE_DATABASE_ERROR},
      {"no stash", pki().get("VTR_PKI_KDB_NO_STASH"), GSS_S_FAILURE, OXLE_DATABASE_ERROR},
      {"wrong stash", pki().get("VTR_PKI_KDB_WRONG_PASSWORD"), GSS_S_FAILURE, OXLE_DATABASE_ERROR},
      {"extension given", pki().get("VTR_PKI_KDB_ALICE") + ".kdb", GSS_S_FAILURE, OXLE_DATABASE_ERROR},
      {"no such file", pki().get("VTR_PKI_DIR") + "/db/nobody", GSS_S_FAILURE, OXLE_DATABASE_ERROR},
  };
  for (const Case &c : cases) {
    oxle_cred_id_t cred = nullptr;
    OM_uint32 minor = 99;
    // The database path is given without extension: adding ".kdb" fails, and with no database at
    // all the call still succeeds.
    EXPECT_EQ(establish(c.kdb, GSS_C_NO_BUFFER, &cred, &minor), c.major) << c.what;
    EXPECT_EQ(minor, c.minor) << c.what;
    EXPECT_EQ(cred != nullptr, c.major == 0) << c.what;
    // Succeeds also when a failed case left cred null.
    EXPECT_EQ(oxle_abolish_creds(&minor, &cred), 0u);
    EXPECT_EQ(cred, nullptr);
  }
}

TEST(EstablishCreds, PasswordReplacesStash) {
  const std::string alice = pki().get("VTR_PKI_KDB_ALICE");
  const std::string pw = stashOf(alice);
  ASSERT_FALSE(pw.empty());
  // A password whose length counts a trailing NUL is still accepted.
  const std::string withNul = pw + std::string(1, '\0');
  struct Case {
    const char *what;
    std::string kdb, password;
    OM_uint32 major;
  } cases[] = {
      {"right password, no stash", pki().get("VTR_PKI_KDB_NO_STASH"), pw, 0},
      {"password with its NUL", pki().get("VTR_PKI_KDB_NO_STASH"), withNul, 0},
      {"right password, wrong stash", pki().get("VTR_PKI_KDB_WRONG_PASSWORD"), pw, 0},
      {"wrong password, right stash", alice, "not-the-password", GSS_S_FAILURE},
  };
  for (const Case &c : cases) {
    gss_buffer_desc password = textBuffer(c.password);
    oxle_cred_id_t cred = nullptr;
    OM_uint32 minor = 0;
    EXPECT_EQ(establish(c.kdb, &password, &cred, &minor), c.major) << c.what;
    EXPECT_EQ(minor, c.major == 0 ? 0u : OXLE_DATABASE_ERROR) << c.what;
    // The result is not checked; cred may be null after the failing case.
    oxle_abolish_creds(&minor, &cred);
  }
}

TEST(EstablishCreds, OnlyTheLabelOid) {
  // Both the mechanism OID and no OID are refused; only the label type establishes credentials.
  for (gss_OID oid : {OXLEGetOID(7), static_cast<gss_OID>(GSS_C_NO_OID)}) {
    oxle_cred_id_t cred = nullptr;
    OM_uint32 minor = 0;
    EXPECT_EQ(establish(pki().get("VTR_PKI_KDB_ALICE"), GSS_C_NO_BUFFER, &cred, &minor, oid), GSS_S_BAD_MECH);
    EXPECT_EQ(minor, OXLE_MECH_NOT_SUPPORTED);
    EXPECT_EQ(cred, nullptr);
  }
}

// A key database in a fresh directory holding both CAs and one personal
// entry, made with vtrkdb.
std::string databaseWith(const std::string &label, const std::string &cert, const std::string &key) {
  // mkdtemp replaces the X's in dir itself; base is the new directory plus the label, which
  // removeDir later strips back off.
  char dir[] = "/tmp/vtrlib-kdb-XXXXXX";
  EXPECT_NE(mkdtemp(dir), nullptr);
  const std::string base = std::string(dir) + "/" + label;
  const std::string tool = "'" + pki().get("VTR_PKI_VTRKDB") + "'";
  // Each path is single-quoted for the shell, and the steps are chained with && so the first
  // failing step stops the chain and makes the exit status non-zero: create, add both CAs, then
  // the personal entry with its key.
  const std::string cmd = tool + " create -db '" + base + "' && " + tool + " add -db '" + base +
                          "' -label root-ca -cert '" + pki().get("VTR_PKI_ROOT_CERT") + "' && " + tool +
                          " add -db '" + base + "' -label issuing-ca -cert '" + pki().get("VTR_PKI_ISSUING_CERT") +
                          "' && " + tool + " add -db '" + base + "' -label '" + label + "' -cert '" + cert +
                          "' -key '" + key + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  return base;
}

// A database whose personal entry has an EC key issued by the test CA.
std::string ecDatabase() {
  char dir[] = "/tmp/vtrlib-ec-XXXXXX";
  EXPECT_NE(mkdtemp(dir), nullptr);
  const std::string d = dir;
  // Generates a P-256 key and a request for C=XX, O=Test, CN=ec, and signs it with the issuing CA
  // for two days.
  const std::string cmd = "cd '" + d + "' && openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes " +
                          "-keyout ec.key -subj /C=XX/O=Test/CN=ec -out ec.csr 2>/dev/null && " +
                          "openssl x509 -req -in ec.csr -CA '" + pki().get("VTR_PKI_ISSUING_CERT") + "' -CAkey '" +
                          pki().get("VTR_PKI_ISSUING_KEY") + "' -CAserial ec.srl -CAcreateserial -days 2 -out ec.pem 2>/dev/null";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  const std::string base = databaseWith("ec", d + "/ec.pem", d + "/ec.key");
  // The scratch directory is removed once databaseWith has run.
  std::system(("rm -rf '" + d + "'").c_str());
  return base;
}

// Removes the directory part of base; for "/tmp/vtrlib-kdb-Ab12Cd/expired" that is
// /tmp/vtrlib-kdb-Ab12Cd.
void removeDir(const std::string &base) { std::system(("rm -rf '" + base.substr(0, base.rfind('/')) + "'").c_str()); }

TEST(AcquireCred, Cases) {
  const std::string alice = pki().get("VTR_PKI_KDB_ALICE");
  const std::string expired =
      databaseWith("expired", pki().get("VTR_PKI_EXPIRED_CERT"), pki().get("VTR_PKI_EXPIRED_KEY"));
  const std::string ec = ecDatabase();
  struct Case {
    const char *what;
    std::string kdb, name;
    int usage;
    gss_OID mech;
    OM_uint32 major, minor;
  } cases[] = {
      {"personal entry", alice, alice + "\nalice", 0, OXLEGetOID(7), 0, 0},
      {"unknown label", alice, alice + "\nnobody", 0, OXLEGetOID(7), GSS_S_NO_CRED, OXLE_NAME_NOT_FOUND},
      {"label differs in case", alice, alice + "\nAlice", 0, OXLEGetOID(7), GSS_S_NO_CRED, OXLE_NAME_NOT_FOUND},
      {"other database", alice, pki().get("VTR_PKI_KDB_BOB") + "\nbob", 0, OXLEGetOID(7), GSS_S_NO_CRED,
       OXLE_NAME_NOT_FOUND},
      {"peer entry without key", alice, alice + "\nbob", 0, OXLEGetOID(7), GSS_S_FAILURE, OXLE_NO_PRIVATE_KEY_ENTRY},
      {"anchor without key", alice, alice + "\nroot-ca", 0, OXLEGetOID(7), GSS_S_FAILURE, OXLE_NO_PRIVATE_KEY_ENTRY},
      {"usage 1", alice, alice + "\nalice", 1, OXLEGetOID(7), GSS_S_FAILURE, OXLE_BAD_PARAMETER},
      {"label OID as mechanism", alice, alice + "\nalice", 0, OXLEGetOID(1), GSS_S_BAD_MECH, OXLE_MECH_NOT_SUPPORTED},
      {"expired certificate", expired, expired + "\nexpired", 0, OXLEGetOID(7), GSS_S_FAILURE, OXLE_CERT_BAD_DATE},
      {"no database", "", alice + "\nalice", 0, OXLEGetOID(7), GSS_S_NO_CRED, OXLE_NAME_NOT_FOUND},
      {"EC key", ec, ec + "\nec", 0, OXLEGetOID(7), GSS_S_FAILURE, OXLE_BAD_ENTRY_TYPE},
  };
  for (const Case &c : cases) {
    oxle_cred_id_t cred = nullptr;
    OM_uint32 minor = 0;
    // Establishing must succeed for every case, including the one with no database, so the failure
    // seen comes from the acquire call.
    ASSERT_EQ(establish(c.kdb, GSS_C_NO_BUFFER, &cred, &minor), 0u) << c.what;
    gss_buffer_desc text = textBuffer(c.name);
    gss_name_t name = GSS_C_NO_NAME;
    ASSERT_EQ(gss_import_name(&minor, &text, labelType(), &name), 0u);
    gss_cred_id_t idc = GSS_C_NO_CREDENTIAL;
    gss_OID_set mechs = GSS_C_NO_OID_SET;
    // Preset to a non-zero length so a success shows the call wrote an empty info buffer.
    gss_buffer_desc info{7, nullptr};
    OM_uint32 timeRec = 0;
    EXPECT_EQ(idup_acquire_cred_with_auth(name, cred, 3600, c.mech, c.usage, &minor, &idc, &mechs, &info, &timeRec),
              c.major)
        << c.what;
    EXPECT_EQ(minor, c.minor) << c.what;
    // On success exactly one mechanism, equal byte for byte to OXLEGetOID(7), and an indefinite
    // lifetime even though 3600 was asked.
    if (c.major == 0) {
      ASSERT_NE(mechs, nullptr);
      ASSERT_EQ(mechs->count, 1u);
      EXPECT_EQ(mechs->elements[0].length, OXLEGetOID(7)->length);
      EXPECT_EQ(std::memcmp(mechs->elements[0].elements, OXLEGetOID(7)->elements, mechs->elements[0].length), 0);
      EXPECT_EQ(info.length, 0u);
      EXPECT_EQ(timeRec, GSS_C_INDEFINITE);
    }
    // The outputs are released after failures as well.
    EXPECT_EQ(gss_release_oid_set(&minor, &mechs), 0u);
    EXPECT_EQ(gss_release_buffer(&minor, &info), 0u);
    EXPECT_EQ(gss_release_name(&minor, &name), 0u);
    // Releases in the engine's order and in the reverse one.
    if (c.major == 0 && std::string(c.what) == "personal entry") {
      EXPECT_EQ(oxle_abolish_creds(&minor, &cred), 0u);
      EXPECT_EQ(gss_release_cred(&minor, &idc), 0u);
    } else {
      EXPECT_EQ(gss_release_cred(&minor, &idc), 0u);
      EXPECT_EQ(oxle_abolish_creds(&minor, &cred), 0u);
    }
  }
  removeDir(expired);
  removeDir(ec);
}

TEST(Environment, OutputsAndReleaseOrder) {
  Identity alice;
  ASSERT_TRUE(openIdentity(pki().get("VTR_PKI_KDB_ALICE"), "alice", &alice));
  idup_env_t env = nullptr;
  gss_OID mech = GSS_C_NO_OID;
  // A non-null sentinel, so the check below shows the call set services to GSS_C_NO_OID_SET.
  gss_OID_set services = reinterpret_cast<gss_OID_set>(1);
  OM_uint32 minor = 0, timeRec = 0;
  ASSERT_EQ(idup_establish_env(alice.idc, OXLEGetOID(7), nullptr, 3600, nullptr, &minor, &env, &mech, &timeRec,
                               &services, GSS_C_NO_OID_SET),
            0u);
  // The mechanism comes back as the same static OID pointer.
  EXPECT_EQ(mech, OXLEGetOID(7));
  EXPECT_EQ(timeRec, GSS_C_INDEFINITE);
  EXPECT_EQ(services, GSS_C_NO_OID_SET);
  // Only this second environment is abolished; alice.env stays open for the protect below.
  EXPECT_EQ(idup_abolish_env(&minor, &env), 0u);
  // The IDUP credential may go first: the environment keeps what it needs.
  EXPECT_EQ(gss_release_cred(&minor, &alice.idc), 0u);
  // Signing still works through alice.env with the IDUP credential gone.
  Protected p = protect(alice, VTR_PROTECT_SIGN, VTR_QOP_SIGN_SHA256, 0, {}, "after release");
  EXPECT_TRUE(p.outcome.ok()) << p.outcome.major << "/" << p.outcome.minor;
  // alice.idc is now null, so establishing another environment from it fails as an unreadable
  // input.
  EXPECT_EQ(idup_establish_env(alice.idc, GSS_C_NO_OID, nullptr, 3600, nullptr, &minor, &env, nullptr, nullptr,
                               nullptr, GSS_C_NO_OID_SET),
            GSS_S_CALL_INACCESSIBLE_READ);
}

}  // namespace
