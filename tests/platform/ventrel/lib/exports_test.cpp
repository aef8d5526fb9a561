// Every variant exports exactly its entry points.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Loads each toolkit variant's library with dlopen. It checks that each entry point in kAll
// resolves unless the variant lists it as missing. It also checks that each internal name in
// kHidden stays unresolved unless the variant lists it as extra. kAttributeCalls is the group of
// six credential attribute calls that the v7 library lacks.
const char *const kAll[] = {
    "OXLEGetOID", "gss_import_name", "vtroxle_import_name", "gss_release_name", "gss_create_empty_oid_set",
    "gss_release_oid_set", "gss_release_buffer", "oxle_establish_creds", "oxle_abolish_creds",
    "vtroxle_open_pkcs11token", "vtroxle_add_pkcs11token_to_creds", "vtroxle_close_pkcs11token",
    "idup_acquire_cred_with_auth", "gss_release_cred", "idup_establish_env", "idup_abolish_env",
    "vtroxle_add_pkcs11token_algorithm", "idup_se_alloc_protect_options", "idup_se_release_protect_options",
    "idup_alloc_target_info", "idup_release_target_info", "vtroxle_import_recipient_cert",
    "idup_add_name_set_member", "idup_se_singlebuffer_protect", "idup_se_alloc_pidu_information",
    "idup_se_release_pidu_information", "idup_se_singlebuffer_unprotect", "vtroxle_cred_get_int",
    "vtroxle_cred_set_int", "vtroxle_cred_get_bool", "vtroxle_cred_set_bool", "vtroxle_cred_get_buf",
    "vtroxle_cred_set_buf"};
const char *const kAttributeCalls[] = {"vtroxle_cred_get_int",  "vtroxle_cred_set_int", "vtroxle_cred_get_bool",
                                       "vtroxle_cred_set_bool", "vtroxle_cred_get_buf", "vtroxle_cred_set_buf"};
// Internal names that must stay hidden.
const char *const kHidden[] = {"vtr_faults_live_objects", "_Z9vtrLibCtxv", "_Z14vtrSubjectNamePK12X509_name_st",
                               "vtrAttrsNew", "_Z11vtrAttrsNewv"};

// dir is the variant directory under VENTREL_TOOLKITS_DIR and file the library in its lib64;
// missing lists entry points that must not resolve, extra lists hidden names that must.
struct Variant {
  const char *dir, *file;
  std::vector<std::string> missing;
  std::vector<std::string> extra;
};

TEST(Exports, EachVariantExportsItsEntryPoints) {
  // The v7 library lacks the attribute calls both in its own directory and under v8; each no-*
  // variant lacks exactly one entry point, and the faults variant also exports its live object
  // counter.
  const Variant variants[] = {
      {"v8", "libvtr8oxleidup_64.so", {}, {}},
      {"v7", "libvtr7oxleidup_64.so", {std::begin(kAttributeCalls), std::end(kAttributeCalls)}, {}},
      {"v8", "libvtr7oxleidup_64.so", {std::begin(kAttributeCalls), std::end(kAttributeCalls)}, {}},
      {"no-set-buf", "libvtr8oxleidup_64.so", {"vtroxle_cred_set_buf"}, {}},
      {"no-get-buf", "libvtr8oxleidup_64.so", {"vtroxle_cred_get_buf"}, {}},
      {"no-unprotect", "libvtr8oxleidup_64.so", {"idup_se_singlebuffer_unprotect"}, {}},
      {"faults", "libvtr8oxleidup_64.so", {}, {"vtr_faults_live_objects"}},
  };
  for (const Variant &v : variants) {
    const std::string path = std::string(VENTREL_TOOLKITS_DIR) + "/" + v.dir + "/lib64/" + v.file;
    // RTLD_NOW resolves every undefined symbol at load, so a library with an unresolved reference
    // fails here rather than at first call.
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << path << ": " << dlerror();
    for (const char *sym : kAll) {
      // An entry point is expected to resolve exactly when it is not listed in missing.
      const bool want = std::find(v.missing.begin(), v.missing.end(), sym) == v.missing.end();
      EXPECT_EQ(dlsym(h, sym) != nullptr, want) << path << " " << sym;
    }
    for (const char *sym : kHidden) {
      // A hidden name is expected to resolve only when the variant lists it in extra.
      const bool want = std::find(v.extra.begin(), v.extra.end(), sym) != v.extra.end();
      EXPECT_EQ(dlsym(h, sym) != nullptr, want) << path << " " << sym;
    }
    dlclose(h);
  }
}

}  // namespace
