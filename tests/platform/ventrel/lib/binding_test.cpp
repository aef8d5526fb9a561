// Loads the installed toolkits and the build-tree variants that lack an entry
// point the way the engine does (global symbols, entry points bound into a
// table of the header's pointer types): the missing entry is absent, the
// rest run a round trip through the table. This program defines an
// OXLEGetOID of its own: the library must still call its own (-Bsymbolic).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <qguard_paths.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pki_env.h"
#include "ventrel_idup.h"

// Exported by this executable; returns no OID at all.
extern "C" gss_OID OXLEGetOID(int) { return GSS_C_NO_OID; }

namespace {

// One slot per entry point, in the order bindAll fills them, each with the header's function
// pointer type. Table{} starts every slot as null.
struct Table {
  OXLEGetOID_fn getOid;
  oxle_establish_creds_fn establish;
  oxle_abolish_creds_fn abolish;
  gss_import_name_fn importName;
  gss_release_name_fn releaseName;
  idup_acquire_cred_with_auth_fn acquire;
  gss_release_cred_fn releaseCred;
  idup_establish_env_fn establishEnv;
  idup_abolish_env_fn abolishEnv;
  idup_se_alloc_protect_options_fn allocOptions;
  idup_se_release_protect_options_fn releaseOptions;
  idup_se_singlebuffer_protect_fn protect;
  idup_se_alloc_pidu_information_fn allocPidu;
  idup_se_release_pidu_information_fn releasePidu;
  idup_se_singlebuffer_unprotect_fn unprotect;
  gss_release_buffer_fn releaseBuffer;
  vtroxle_cred_get_int_fn getInt;
  vtroxle_cred_set_int_fn setInt;
  vtroxle_cred_get_bool_fn getBool;
  vtroxle_cred_set_bool_fn setBool;
  vtroxle_cred_get_buf_fn getBuf;
  vtroxle_cred_set_buf_fn setBuf;
};

// The six credential attribute calls, none of which the vtr7 library has.
const char *const kAttributeCalls[] = {"vtroxle_cred_get_int",  "vtroxle_cred_set_int", "vtroxle_cred_get_bool",
                                       "vtroxle_cred_set_bool", "vtroxle_cred_get_buf", "vtroxle_cred_set_buf"};

// A library to load, and the entry points it lacks.
struct Library {
  // Used as the gtest parameter name.
  const char *name;  // test name
  std::string path;
  std::vector<std::string> missing;
};

// Makes gtest print a parameter as its path.
void PrintTo(const Library &l, std::ostream *os) { *os << l.path; }

// Binds name into slot: present unless the library is meant to lack it.
template <class F>
void bind(void *lib, const Library &l, const char *name, F *slot) {
  *slot = reinterpret_cast<F>(dlsym(lib, name));
  // The slot must be null exactly when the name is in the library's missing list; any mismatch is
  // a test failure.
  const bool lacking = std::find(l.missing.begin(), l.missing.end(), name) != l.missing.end();
  EXPECT_EQ(*slot == nullptr, lacking) << l.path << " " << name;
}

void bindAll(void *lib, const Library &l, Table *t) {
  bind(lib, l, "OXLEGetOID", &t->getOid);
  bind(lib, l, "oxle_establish_creds", &t->establish);
  bind(lib, l, "oxle_abolish_creds", &t->abolish);
  bind(lib, l, "gss_import_name", &t->importName);
  bind(lib, l, "gss_release_name", &t->releaseName);
  bind(lib, l, "idup_acquire_cred_with_auth", &t->acquire);
  bind(lib, l, "gss_release_cred", &t->releaseCred);
  bind(lib, l, "idup_establish_env", &t->establishEnv);
  bind(lib, l, "idup_abolish_env", &t->abolishEnv);
  bind(lib, l, "idup_se_alloc_protect_options", &t->allocOptions);
  bind(lib, l, "idup_se_release_protect_options", &t->releaseOptions);
  bind(lib, l, "idup_se_singlebuffer_protect", &t->protect);
  bind(lib, l, "idup_se_alloc_pidu_information", &t->allocPidu);
  bind(lib, l, "idup_se_release_pidu_information", &t->releasePidu);
  bind(lib, l, "idup_se_singlebuffer_unprotect", &t->unprotect);
  bind(lib, l, "gss_release_buffer", &t->releaseBuffer);
  bind(lib, l, "vtroxle_cred_get_int", &t->getInt);
  bind(lib, l, "vtroxle_cred_set_int", &t->setInt);
  bind(lib, l, "vtroxle_cred_get_bool", &t->getBool);
  bind(lib, l, "vtroxle_cred_set_bool", &t->setBool);
  bind(lib, l, "vtroxle_cred_get_buf", &t->getBuf);
  bind(lib, l, "vtroxle_cred_set_buf", &t->setBuf);
}

// The attribute calls the library has work on the credential (attributes
// that switch no revocation checking on).
void useAttributes(const Table &t, oxle_cred_id_t cred) {
  // Each attribute call is made only if it is bound. A getter with no matching setter must return
  // the default: 10 for OCSP_TIMEOUT, false for OCSP_RETRIEVE_VIA_GET, and an empty buffer for
  // LDAP_USER.
  if (t.setInt != nullptr) {
    EXPECT_EQ(t.setInt(cred, OCSP_TIMEOUT, 7), 0);
  }
  if (t.getInt != nullptr) {
    int32_t timeout = 0;
    EXPECT_EQ(t.getInt(cred, OCSP_TIMEOUT, &timeout), 0);
    EXPECT_EQ(timeout, t.setInt != nullptr ? 7 : 10);
  }
  if (t.setBool != nullptr) {
    EXPECT_EQ(t.setBool(cred, OCSP_RETRIEVE_VIA_GET, 1), 0);
  }
  if (t.getBool != nullptr) {
    int get = -1;
    EXPECT_EQ(t.getBool(cred, OCSP_RETRIEVE_VIA_GET, &get), 0);
    EXPECT_EQ(get, t.setBool != nullptr ? 1 : 0);
  }
  std::string user = "cn=reader";
  // field points into user, which stays alive for the whole function.
  gss_buffer_desc field{user.size(), &user[0]}, got{0, nullptr};
  if (t.setBuf != nullptr) {
    EXPECT_EQ(t.setBuf(cred, LDAP_USER, &field), 0);
  }
  if (t.getBuf != nullptr) {
    ASSERT_EQ(t.getBuf(cred, LDAP_USER, &got), 0);
    // The value read back includes a terminating NUL in its length, so "cn=reader" comes back as
    // 10 bytes.
    const std::string want = t.setBuf != nullptr ? user + '\0' : std::string();
    EXPECT_EQ(std::string(static_cast<char *>(got.value), got.length), want);
    OM_uint32 minor = 0;
    // The returned buffer is released through the library's own gss_release_buffer.
    EXPECT_EQ(t.releaseBuffer(&minor, &got), 0u);
  }
}

class Binding : public ::testing::TestWithParam<Library> {};

TEST_P(Binding, RoundTripThroughTheTable) {
  VtrPkiEnv pki;
  ASSERT_TRUE(vtrPkiEnvLoad(&pki));
  const Library &l = GetParam();
  // RTLD_GLOBAL loads the library the way the engine does, with its symbols global next to this
  // program's OXLEGetOID. The getOid checks below pass only if the library calls its own version.
  void *lib = dlopen(l.path.c_str(), RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  Table t{};
  bindAll(lib, l, &t);
  // Stops before any slot that should be bound, but is null, gets called.
  if (HasFailure()) return;

  OM_uint32 minor = 0;
  // The name to import is the database base path, a newline, and the label alice.
  const std::string kdb = pki.get("VTR_PKI_KDB_ALICE"), label = kdb + "\nalice";
  gss_buffer_desc db{kdb.size(), const_cast<char *>(kdb.data())};
  gss_buffer_desc nameText{label.size() + 1, const_cast<char *>(label.c_str())};  // NUL counted
  oxle_cred_id_t cred = nullptr;
  // This is the OID from the library's OXLEGetOID; the program's version would return
  // GSS_C_NO_OID.
  ASSERT_EQ(t.establish(&db, GSS_C_NO_BUFFER, t.getOid(1), &minor, &cred), 0u) << minor;
  useAttributes(t, cred);
  gss_name_t name = GSS_C_NO_NAME;
  ASSERT_EQ(t.importName(&minor, &nameText, t.getOid(1), &name), 0u);
  gss_cred_id_t idc = GSS_C_NO_CREDENTIAL;
  ASSERT_EQ(t.acquire(name, cred, GSS_C_INDEFINITE, t.getOid(7), 0, &minor, &idc, nullptr, nullptr, nullptr), 0u)
      << minor;
  EXPECT_EQ(t.releaseName(&minor, &name), 0u);
  idup_env_t env = nullptr;
  ASSERT_EQ(t.establishEnv(idc, nullptr, nullptr, 3600, nullptr, &minor, &env, nullptr, nullptr, nullptr, nullptr), 0u);

  idup_se_protect_options *opts = t.allocOptions(&minor);
  ASSERT_NE(opts, nullptr);
  opts->protect_operation = VTR_PROTECT_SIGN;
  opts->sign_qop_alg = VTR_QOP_SIGN_SHA1;
  const std::string data = "through the table";
  gss_buffer_desc in{data.size(), const_cast<char *>(data.data())}, token{0, nullptr}, clear{0, nullptr};
  OM_uint32 ignored = 1;
  // Signing runs in every library, including the variant that has no unprotect.
  ASSERT_EQ(t.protect(env, opts, nullptr, &in, &minor, &token, &ignored), 0u) << minor;
  EXPECT_GT(token.length, 0u);
  idup_se_pidu_information *pidu = t.allocPidu(&minor);
  ASSERT_NE(pidu, nullptr);
  // When unprotect exists, the round trip must restore the data and name alice's subject as the
  // originator.
  if (t.unprotect != nullptr) {
    ASSERT_EQ(t.unprotect(env, &token, nullptr, &minor, &clear, pidu), 0u) << minor;
    EXPECT_EQ(std::string(static_cast<char *>(clear.value), clear.length), data);
    EXPECT_EQ(std::string(static_cast<char *>(pidu->originator_name->value), pidu->originator_name->length),
              "CN=alice,O=Test,C=XX");
  }

  // clear stays empty when unprotect is missing, and releasing it must still return 0.
  EXPECT_EQ(t.releaseBuffer(&minor, &clear), 0u);
  EXPECT_EQ(t.releaseBuffer(&minor, &token), 0u);
  EXPECT_EQ(t.releasePidu(&minor, &pidu), 0u);
  EXPECT_EQ(t.releaseOptions(&minor, &opts), 0u);
  EXPECT_EQ(t.abolishEnv(&minor, &env), 0u);
  EXPECT_EQ(t.releaseCred(&minor, &idc), 0u);
  EXPECT_EQ(t.abolish(&minor, &cred), 0u);
  // Stays mapped after dlclose: threads may still be inside at process end.
  dlclose(lib);
  // These calls after dlclose work only because the library stays mapped. Two calls with the same
  // index must return the same non-null OID.
  EXPECT_EQ(t.getOid(7), t.getOid(7));
  EXPECT_NE(t.getOid(7), nullptr);
}

// Paths of the installed toolkit libraries and of the build-tree variants, each variant in its own
// directory.
std::string installed(const char *file) { return std::string(QG_VENTREL_V8_DIR) + "/lib64/" + file; }
std::string variant(const char *dir) { return std::string(VENTREL_TOOLKITS_DIR) + "/" + dir + "/lib64/libvtr8oxleidup_64.so"; }

// Five libraries: the full vtr8, vtr7 without the six attribute calls, and three build-tree
// variants that each lack one entry point.
INSTANTIATE_TEST_SUITE_P(
    Libraries, Binding,
    ::testing::Values(Library{"vtr8", installed("libvtr8oxleidup_64.so"), {}},
                      Library{"vtr7", installed("libvtr7oxleidup_64.so"),
                              {std::begin(kAttributeCalls), std::end(kAttributeCalls)}},
                      Library{"no_set_buf", variant("no-set-buf"), {"vtroxle_cred_set_buf"}},
                      Library{"no_get_buf", variant("no-get-buf"), {"vtroxle_cred_get_buf"}},
                      Library{"no_unprotect", variant("no-unprotect"), {"idup_se_singlebuffer_unprotect"}}),
    [](const ::testing::TestParamInfo<Library> &i) { return std::string(i.param.name); });

}  // namespace
