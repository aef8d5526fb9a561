/*
 * Implements the test harness over the IDUP library. pki() loads the fixture's environment once.
 * openIdentity establishes toolkit credentials, imports the "kdb LF label" name and calls acquire
 * for the IDUP credential and environment; protect and unprotect wrap the single-buffer calls.
 * Each helper stores call status in an Outcome and releases the buffers, names, sets and option
 * blocks it allocated, leaving an Identity's handles to its destructor.
 */
#include "idup_harness.h"

#include <gtest/gtest.h>

#include <cstring>

const VtrPkiEnv &pki() {
  static VtrPkiEnv env;
  // The load runs once per process; later calls reuse the result, but each call repeats the
  // expectation, so every test that uses pki() fails when the PKI is missing.
  static const bool loaded = vtrPkiEnvLoad(&env);
  EXPECT_TRUE(loaded) << "test PKI missing: run the ventrel_pki fixture";
  return env;
}

gss_buffer_desc textBuffer(const std::string &text) {
  // The buffer points into text without copying; const_cast is needed only because gss_buffer_desc
  // holds a non-const pointer.
  return gss_buffer_desc{text.size(), const_cast<char *>(text.data())};
}

gss_buffer_desc textBuffer(const char *text) { return gss_buffer_desc{std::strlen(text), const_cast<char *>(text)}; }

// Releases in reverse order of creation. Each release accepts a pointer to a null handle, so a
// partly opened Identity is torn down the same way.
Identity::~Identity() {
  OM_uint32 minor = 0;
  EXPECT_EQ(idup_abolish_env(&minor, &env), 0u);
  EXPECT_EQ(gss_release_cred(&minor, &idc), 0u);
  EXPECT_EQ(oxle_abolish_creds(&minor, &cred), 0u);
}

bool acquire(gss_name_t name, Identity *id) {
  gss_OID_set mechs = GSS_C_NO_OID_SET;
  gss_buffer_desc info{0, nullptr};
  OM_uint32 timeRec = 0, minor = 0;
  // Usage 0 and an indefinite lifetime; the mechanism set and info buffer are released whether or
  // not the call succeeded.
  id->failed.major = idup_acquire_cred_with_auth(name, id->cred, GSS_C_INDEFINITE, OXLEGetOID(VTR_OID_IDUP_MECH), 0,
                                                 &id->failed.minor, &id->idc, &mechs, &info, &timeRec);
  gss_release_oid_set(&minor, &mechs);
  gss_release_buffer(&minor, &info);
  if (id->failed.major != 0) return false;
  gss_OID_set empty = GSS_C_NO_OID_SET;
  gss_create_empty_oid_set(&minor, &empty);
  // failed.major is overwritten at each step; because the function returns at the first non-zero
  // status, it ends up holding the status of the step that failed, or 0.
  id->failed.major = idup_establish_env(id->idc, GSS_C_NO_OID, nullptr, 3600, nullptr, &id->failed.minor, &id->env,
                                        nullptr, nullptr, nullptr, empty);
  gss_release_oid_set(&minor, &empty);
  return id->failed.major == 0;
}

bool openIdentity(const std::string &kdb, const std::string &label, Identity *id) {
  gss_buffer_desc db = textBuffer(kdb);
  id->failed.major = oxle_establish_creds(&db, GSS_C_NO_BUFFER, OXLEGetOID(VTR_OID_KDB_LABEL_NAMETYPE),
                                          &id->failed.minor, &id->cred);
  if (id->failed.major != 0) return false;
  // gss_import_name takes the key database path and the label, separated by LF, as one name.
  const std::string text = kdb + "\n" + label;
  gss_buffer_desc nameBuf = textBuffer(text);
  gss_name_t name = GSS_C_NO_NAME;
  OM_uint32 minor = 0;
  id->failed.major = gss_import_name(&id->failed.minor, &nameBuf, OXLEGetOID(VTR_OID_KDB_LABEL_NAMETYPE), &name);
  if (id->failed.major != 0) return false;
  const bool ok = acquire(name, id);
  // The imported name is released after acquire whether acquire succeeded or not.
  gss_release_name(&minor, &name);
  return ok;
}

int importRecipient(const Identity &id, const std::string &dn, gss_name_t *name) {
  gss_buffer_desc buf = textBuffer(dn);
  gss_name_t own = GSS_C_NO_NAME;
  // When the caller wants no name, the output goes to own and is released below; releasing
  // GSS_C_NO_NAME is accepted.
  int rc = vtroxle_import_recipient_cert(id.cred, &buf, nullptr, nullptr, nullptr, nullptr, name ? name : &own);
  OM_uint32 minor = 0;
  gss_release_name(&minor, &own);
  return rc;
}

Protected protect(const Identity &id, OM_uint32 type, OM_uint32 signQop, OM_uint32 encQop,
                  const std::vector<std::string> &recipients, const std::string &data) {
  Protected p;
  OM_uint32 minor = 0;
  idup_se_protect_options *opts = idup_se_alloc_protect_options(&minor);
  idup_target_info *target = idup_alloc_target_info(&minor);
  opts->protect_operation = type;
  opts->sign_qop_alg = signQop;
  opts->enc_qop_alg = encQop;
  for (const std::string &dn : recipients) {
    gss_name_t name = GSS_C_NO_NAME;
    int rc = importRecipient(id, dn, &name);
    EXPECT_EQ(rc, 0) << "import of " << dn;
    OM_uint32 count = 0;
    if (rc == 0) {
      // Only successfully imported names join the target set; a failed import is reported by the
      // expectation above.
      EXPECT_EQ(idup_add_name_set_member(target->targ_names, name, &minor, &count), 0u);
    }
    gss_release_name(&minor, &name);
  }
  gss_buffer_desc in = textBuffer(data), out{0, nullptr};
  // Starts at 1 so that a protect call that never writes the flag fails the check below.
  OM_uint32 ignored = 1;
  // Signing alone passes no target info; the other types pass the recipient set.
  p.outcome.major = idup_se_singlebuffer_protect(id.env, opts, type == VTR_PROTECT_SIGN ? nullptr : target, &in,
                                                 &p.outcome.minor, &out, &ignored);
  if (p.outcome.major == 0) {
    EXPECT_EQ(ignored, 0u);
    // The library is expected to place a NUL just past the token's length.
    EXPECT_EQ(static_cast<char *>(out.value)[out.length], '\0');
    p.token.assign(static_cast<unsigned char *>(out.value), static_cast<unsigned char *>(out.value) + out.length);
  }
  // Released on failure too: out starts as {0, nullptr}.
  EXPECT_EQ(gss_release_buffer(&minor, &out), 0u);
  EXPECT_EQ(idup_release_target_info(&minor, &target), 0u);
  EXPECT_EQ(idup_se_release_protect_options(&minor, &opts), 0u);
  return p;
}

Unprotected unprotect(const Identity &id, const std::vector<unsigned char> &token) {
  Unprotected u;
  OM_uint32 minor = 0;
  idup_se_pidu_information *pidu = idup_se_alloc_pidu_information(&minor);
  gss_buffer_desc in{token.size(), const_cast<unsigned char *>(token.data())}, out{0, nullptr};
  u.outcome.major = idup_se_singlebuffer_unprotect(id.env, &in, nullptr, &u.outcome.minor, &out, pidu);
  if (u.outcome.major == 0) {
    u.clear.assign(static_cast<char *>(out.value), out.length);
    // The pidu fields are read only after a successful unprotect has filled them.
    u.type = pidu->protect_options->protect_operation;
    u.signQop = pidu->protect_options->sign_qop_alg;
    u.encQop = pidu->protect_options->enc_qop_alg;
    u.originator.assign(static_cast<char *>(pidu->originator_name->value), pidu->originator_name->length);
    u.signingTime = pidu->signing_time;
  }
  EXPECT_EQ(gss_release_buffer(&minor, &out), 0u);
  EXPECT_EQ(idup_se_release_pidu_information(&minor, &pidu), 0u);
  return u;
}
