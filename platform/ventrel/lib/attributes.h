// Credential attributes: the revocation settings stored in a toolkit
// credential (vtroxle_cred_set_* / _get_*) and the results of the calling
// thread's last validating operation (attributes 248, 224 and 235).
//
// A credential owns one VtrAttrs. Settings are kept under the store's mutex;
// the last-operation results are kept per thread and per credential, so many
// threads unprotecting on one credential each read back their own results
// without any lock held by the caller.
//
// Build: attributes.cpp and the revocation sources are added to ventrel_obj by
// rev.cmake. The six vtroxle_cred_* entry points are defined in
// cred_attributes.cpp (they find the store through the credential's handle).
#ifndef VENTREL_ATTRIBUTES_H
#define VENTREL_ATTRIBUTES_H

#include <cstddef>
#include <cstdint>
#include <string>

struct VtrAttrs;

// A store with every attribute at its default; null on memory failure.
VtrAttrs *vtrAttrsNew();
// Frees the store (null is fine). Other threads' last-operation records of it
// are dropped lazily by those threads.
void vtrAttrsFree(VtrAttrs *attrs);

// Stored settings. Each returns 0, or OXLE_BAD_PARAMETER (10) for an unknown
// attribute number, the wrong kind, a value out of range or an invalid text;
// a refused value leaves the earlier setting in place.
int vtrAttrsSetInt(VtrAttrs *attrs, int attr, int32_t value);
int vtrAttrsSetBool(VtrAttrs *attrs, int attr, int value);  // value 0 or 1
// The text is the bytes up to the first NUL among the `length` bytes.
int vtrAttrsSetText(VtrAttrs *attrs, int attr, const void *bytes, size_t length);
int vtrAttrsGetInt(VtrAttrs *attrs, int attr, int32_t *value);
int vtrAttrsGetBool(VtrAttrs *attrs, int attr, int *value);
// A copy of a stored text ("" when not set); for 248, 224 and 235 the calling
// thread's last operation on this credential. LDAP_USER_PW is never read (10).
int vtrAttrsGetText(VtrAttrs *attrs, int attr, std::string *text);

// Revocation settings, copied under the store's mutex for one check.
struct VtrRevSettings {
  bool ocspEnable;             // OCSP_ENABLE (426), default false
  std::string ocspUrl;         // OCSP_URL (221), "" = none
  std::string ocspProxyHost;   // OCSP_PROXY_SERVER_NAME (223)
  int32_t ocspProxyPort;       // OCSP_PROXY_SERVER_PORT (312), 0 = none
  bool nonceGeneration;        // OCSP_NONCE_GENERATION_ENABLE (428), default true
  bool nonceCheck;             // OCSP_NONCE_CHECK_ENABLE (427), default true
  int32_t nonceSize;           // OCSP_NONCE_SIZE (324), default 16
  bool ocspGet;                // OCSP_RETRIEVE_VIA_GET (435), default false
  int32_t ocspMaxResponse;     // OCSP_MAX_RESPONSE_SIZE (315), default 100 KiB
  int32_t ocspTimeout;         // OCSP_TIMEOUT (318), seconds, default 10
  bool cdpDisable;             // URI_CDP_DISABLE (429), default true (no CRLs)
  std::string ldapServer;      // LDAP_SERVER (209): stored, never contacted
  std::string httpProxyHost;   // HTTP_PROXY_SERVER_NAME (225)
  int32_t httpProxyPort;       // HTTP_PROXY_SERVER_PORT (317), 0 = none
  int32_t httpMaxResponse;     // HTTP_CDP_MAX_RESPONSE_SIZE (316), default 10 MiB
  int32_t httpTimeout;         // HTTP_CDP_TIMEOUT (319), seconds, default 10
};
void vtrAttrsRevSettings(VtrAttrs *attrs, VtrRevSettings *out);

// ---- Last operation of the calling thread on this credential ----------------
// The validating operations (unprotect, recipient import) call vtrLastOpReset
// first. vtrCheckRevocation (revocation.h) records its own 248 line and, when
// undetermined, the 224 line for each certificate it is asked about; callers
// record a certificate they reject without it (for example for its dates,
// before revocation is looked at) with vtrLastOpRejected, and one that
// revocation rejected with vtrLastOpFailed.
void vtrLastOpReset(VtrAttrs *attrs);
// Adds the 248 line "subject: result".
void vtrLastOpChecked(VtrAttrs *attrs, const std::string &subject, const std::string &result);
// Adds the 224 line "subject".
void vtrLastOpUndetermined(VtrAttrs *attrs, const std::string &subject);
// Sets 235 to "subject (reason)" unless a failure was already recorded.
void vtrLastOpFailed(VtrAttrs *attrs, const std::string &subject, const std::string &reason);
// A certificate rejected without a revocation check (path, dates, subject):
// adds the 248 line "subject: reason" and sets 235 as vtrLastOpFailed does.
void vtrLastOpRejected(VtrAttrs *attrs, const std::string &subject, const std::string &reason);

#endif  // VENTREL_ATTRIBUTES_H
