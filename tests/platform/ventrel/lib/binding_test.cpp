// Loads the installed toolkit the way the engine does (global symbols, entry
// points bound into a table of the header's pointer types) and runs a round
// trip through the table. This program defines an OXLEGetOID of its own: the
// library must still call its own (-Bsymbolic).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <qguard_paths.h>

#include <cstring>
#include <string>

#include "pki_env.h"
#include "ventrel_idup.h"

// Exported by this executable; returns no OID at all.
extern "C" gss_OID OXLEGetOID(int) { return GSS_C_NO_OID; }

namespace {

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
};

template <class F>
void bind(void *lib, const char *name, F *slot) {
  *slot = reinterpret_cast<F>(dlsym(lib, name));
  ASSERT_NE(*slot, nullptr) << name;
}

void bindAll(void *lib, Table *t) {
  bind(lib, "OXLEGetOID", &t->getOid);
  bind(lib, "oxle_establish_creds", &t->establish);
  bind(lib, "oxle_abolish_creds", &t->abolish);
  bind(lib, "gss_import_name", &t->importName);
  bind(lib, "gss_release_name", &t->releaseName);
  bind(lib, "idup_acquire_cred_with_auth", &t->acquire);
  bind(lib, "gss_release_cred", &t->releaseCred);
  bind(lib, "idup_establish_env", &t->establishEnv);
  bind(lib, "idup_abolish_env", &t->abolishEnv);
  bind(lib, "idup_se_alloc_protect_options", &t->allocOptions);
  bind(lib, "idup_se_release_protect_options", &t->releaseOptions);
  bind(lib, "idup_se_singlebuffer_protect", &t->protect);
  bind(lib, "idup_se_alloc_pidu_information", &t->allocPidu);
  bind(lib, "idup_se_release_pidu_information", &t->releasePidu);
  bind(lib, "idup_se_singlebuffer_unprotect", &t->unprotect);
  bind(lib, "gss_release_buffer", &t->releaseBuffer);
}

class Binding : public ::testing::TestWithParam<const char *> {};

TEST_P(Binding, RoundTripThroughTheTable) {
  VtrPkiEnv pki;
  ASSERT_TRUE(vtrPkiEnvLoad(&pki));
  const std::string path = std::string(QG_VENTREL_V8_DIR) + "/lib64/" + GetParam();
  void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  Table t{};
  bindAll(lib, &t);
  if (HasFatalFailure()) return;

  OM_uint32 minor = 0;
  const std::string kdb = pki.get("VTR_PKI_KDB_ALICE"), label = kdb + "\nalice";
  gss_buffer_desc db{kdb.size(), const_cast<char *>(kdb.data())};
  gss_buffer_desc nameText{label.size() + 1, const_cast<char *>(label.c_str())};  // NUL counted
  oxle_cred_id_t cred = nullptr;
  ASSERT_EQ(t.establish(&db, GSS_C_NO_BUFFER, t.getOid(1), &minor, &cred), 0u) << minor;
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
  ASSERT_EQ(t.protect(env, opts, nullptr, &in, &minor, &token, &ignored), 0u) << minor;
  idup_se_pidu_information *pidu = t.allocPidu(&minor);
  ASSERT_EQ(t.unprotect(env, &token, nullptr, &minor, &clear, pidu), 0u) << minor;
  EXPECT_EQ(std::string(static_cast<char *>(clear.value), clear.length), data);
  EXPECT_EQ(std::string(static_cast<char *>(pidu->originator_name->value), pidu->originator_name->length),
            "CN=alice,O=Test,C=XX");

  EXPECT_EQ(t.releaseBuffer(&minor, &clear), 0u);
  EXPECT_EQ(t.releaseBuffer(&minor, &token), 0u);
  EXPECT_EQ(t.releasePidu(&minor, &pidu), 0u);
  EXPECT_EQ(t.releaseOptions(&minor, &opts), 0u);
  EXPECT_EQ(t.abolishEnv(&minor, &env), 0u);
  EXPECT_EQ(t.releaseCred(&minor, &idc), 0u);
  EXPECT_EQ(t.abolish(&minor, &cred), 0u);
  // Stays mapped after dlclose: threads may still be inside at process end.
  dlclose(lib);
  EXPECT_EQ(t.getOid(7), t.getOid(7));
  EXPECT_NE(t.getOid(7), nullptr);
}

INSTANTIATE_TEST_SUITE_P(InstalledVersions, Binding,
                         ::testing::Values("libvtr8oxleidup_64.so", "libvtr7oxleidup_64.so"),
                         [](const ::testing::TestParamInfo<const char *> &i) {
                           return std::string(i.param).substr(3, 4);
                         });

}  // namespace
