// Revocation status of one certificate: OCSP first, then CRLs, as the
// credential's settings switch them on.
#include "revocation.h"

#include <openssl/err.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "attributes.h"
#include "rev_crl.h"
#include "rev_http.h"
#include "rev_ocsp.h"
#include "rev_url.h"
#include "subject_name.h"

namespace {

// Asks one location about cert; UNDETERMINED with the reason in *why.
using AskFn = VtrRevStatus (*)(OSSL_LIB_CTX *ctx, const VtrRevSettings &settings, const VtrHttpUrl &url, X509 *cert,
                               X509 *issuer, std::string *why);

VtrRevStatus askResponder(OSSL_LIB_CTX *ctx, const VtrRevSettings &settings, const VtrHttpUrl &url, X509 *cert,
                          X509 *issuer, std::string *why) {
  VtrOcspRequest request;
  // A nonce size of 0 asks for no nonce when nonce generation is off.
  if (!vtrOcspBuildRequest(ctx, cert, issuer, settings.nonceGeneration ? settings.nonceSize : 0, &request)) {
    *why = "request could not be built";
    return VTR_REV_UNDETERMINED;
  }
  // OCSP uses its own proxy, size cap and timeout, separate from those of the CRL fetches.
  VtrHttpLimits limits{vtrProxyText(settings.ocspProxyHost, settings.ocspProxyPort),
                       static_cast<size_t>(settings.ocspMaxResponse), settings.ocspTimeout};
  std::vector<unsigned char> body, response;
  std::string path = url.path;
  // For GET, the encoded request goes into the path and body stays empty, which makes
  // vtrHttpExchange issue a GET. For POST, the request is the body, sent to the location's own
  // path.
  if (settings.ocspGet)
    path = vtrOcspGetPath(url.path, request.der);
  else
    body = request.der;
  if (!vtrHttpExchange(url, path, body, "application/ocsp-request", "application/ocsp-response", limits, &response,
                       why))
    return VTR_REV_UNDETERMINED;
  // request is still alive here because its nonce and CertID are needed to judge the response.
  return vtrOcspJudge(ctx, request, response.data(), response.size(), issuer, settings.nonceCheck, why);
}

VtrRevStatus askDistributionPoint(OSSL_LIB_CTX *ctx, const VtrRevSettings &settings, const VtrHttpUrl &url, X509 *cert,
                                  X509 *issuer, std::string *why) {
  VtrHttpLimits limits{vtrProxyText(settings.httpProxyHost, settings.httpProxyPort),
                       static_cast<size_t>(settings.httpMaxResponse), settings.httpTimeout};
  std::vector<unsigned char> crl;
  // An empty body and no content types make this a plain GET of the distribution point's path.
  if (!vtrHttpExchange(url, url.path, std::vector<unsigned char>(), nullptr, nullptr, limits, &crl, why))
    return VTR_REV_UNDETERMINED;
  return vtrCrlJudge(ctx, crl.data(), crl.size(), cert, issuer, why);
}

// Asks the locations in turn until one decides; the reasons of those that
// did not are added to *notes as "mechanism: location: reason".
VtrRevStatus askLocations(OSSL_LIB_CTX *ctx, const VtrRevSettings &settings, const char *mechanism,
                          const std::vector<std::string> &locations, AskFn ask, X509 *cert, X509 *issuer,
                          std::vector<std::string> *notes) {
  // Without an issuer neither a CertID nor a CRL signature can be checked, so one note is added
  // and no location is contacted.
  if (issuer == nullptr) {
    notes->push_back(std::string(mechanism) + ": issuer unknown");
    return VTR_REV_UNDETERMINED;
  }
  if (locations.empty()) notes->push_back(std::string(mechanism) + ": no location");
  for (const std::string &location : locations) {
    VtrHttpUrl url;
    // This reason remains when the location does not parse; otherwise ask replaces it.
    std::string why = "not a plain HTTP location";
    VtrRevStatus status = VTR_REV_UNDETERMINED;
    if (vtrParseHttpUrl(location, &url)) status = ask(ctx, settings, url, cert, issuer, &why);
    // The first decisive answer ends the loop and later locations are not asked. Notes look like
    // "OCSP: <location>: nonce mismatch".
    if (status == VTR_REV_GOOD || status == VTR_REV_REVOKED) return status;
    notes->push_back(std::string(mechanism) + ": " + location + ": " + why);
  }
  return VTR_REV_UNDETERMINED;
}

struct Verdict {
  VtrRevStatus status;
  std::string text;  // the validation-log result
};

Verdict decided(VtrRevStatus status, const char *mechanism) {
  // For example "revoked (CRL)". It is called only with GOOD or REVOKED.
  return Verdict{status, std::string(status == VTR_REV_GOOD ? "good" : "revoked") + " (" + mechanism + ")"};
}

Verdict judge(OSSL_LIB_CTX *ctx, const VtrRevSettings &settings, X509 *cert, X509 *issuer) {
  std::vector<std::string> notes;
  bool on = false;
  // A configured OCSP URL both switches OCSP on and replaces the certificate's own responder
  // locations.
  if (!settings.ocspUrl.empty() || settings.ocspEnable) {
    on = true;
    std::vector<std::string> locations =
        settings.ocspUrl.empty() ? vtrOcspLocations(cert) : std::vector<std::string>{settings.ocspUrl};
    VtrRevStatus status = askLocations(ctx, settings, "OCSP", locations, askResponder, cert, issuer, &notes);
    // A decisive OCSP answer skips CRLs. Only an undetermined one falls through, and its notes are
    // kept.
    if (status != VTR_REV_UNDETERMINED) return decided(status, "OCSP");
  }
  if (!settings.cdpDisable) {
    on = true;
    VtrRevStatus status =
        askLocations(ctx, settings, "CRL", vtrCrlLocations(cert), askDistributionPoint, cert, issuer, &notes);
    if (status != VTR_REV_UNDETERMINED) return decided(status, "CRL");
  }
  // LDAP only counts as switched on and adds a note, so this setting alone yields UNDETERMINED,
  // never NOT_CHECKED.
  if (!settings.ldapServer.empty()) {
    on = true;
    notes.push_back("LDAP: not supported");
  }
  if (!on) return Verdict{VTR_REV_NOT_CHECKED, "revocation not checked"};
  std::string text = "undetermined (";
  // Notes are joined with "; ", e.g. "undetermined (OCSP: issuer unknown; CRL: issuer unknown)".
  for (size_t i = 0; i < notes.size(); ++i) text += (i > 0 ? "; " : "") + notes[i];
  return Verdict{VTR_REV_UNDETERMINED, text + ")"};
}

}  // namespace

VtrRevStatus vtrCheckRevocation(OSSL_LIB_CTX *ctx, VtrAttrs *attrs, X509 *cert, X509 *issuer) {
  // Settings are read from attrs here for a single certificate; the other overload takes them
  // already read.
  if (attrs == nullptr || cert == nullptr) return VTR_REV_NOT_CHECKED;
  VtrRevSettings settings;
  vtrAttrsRevSettings(attrs, &settings);
  return vtrCheckRevocation(ctx, attrs, settings, cert, issuer);
}

VtrRevStatus vtrCheckRevocation(OSSL_LIB_CTX *ctx, VtrAttrs *attrs, const VtrRevSettings &settings, X509 *cert,
                                X509 *issuer) {
  // Checked again because this overload may be called directly.
  if (attrs == nullptr || cert == nullptr) return VTR_REV_NOT_CHECKED;
  // OpenSSL errors raised while checking are discarded back to the mark, so the caller's error
  // queue is left as it was.
  ERR_set_mark();
  Verdict verdict = judge(ctx, settings, cert, issuer);
  ERR_pop_to_mark();
  std::string subject = vtrSubjectName(X509_get_subject_name(cert));
  // Recorded for every outcome, including "revocation not checked".
  vtrLastOpChecked(attrs, subject, verdict.text);
  if (verdict.status == VTR_REV_UNDETERMINED) vtrLastOpUndetermined(attrs, subject);
  return verdict.status;
}
