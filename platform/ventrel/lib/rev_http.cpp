// HTTP exchanges with OCSP responders and CRL distribution points.
#include "rev_http.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/http.h>

namespace {

std::string lastErrorText() {
  // The last queued OpenSSL error names the failure; an empty queue means the transfer produced
  // nothing.
  unsigned long code = ERR_peek_last_error();
  if (code == 0) return "no response";
  const char *reason = ERR_reason_error_string(code);
  return reason != nullptr ? reason : "HTTP failure";
}

bool readAll(BIO *bio, size_t limit, std::vector<unsigned char> *out) {
  unsigned char chunk[4096];
  int n;
  out->clear();
  while ((n = BIO_read(bio, chunk, sizeof chunk)) > 0) {
    out->insert(out->end(), chunk, chunk + n);
    // Checked after each chunk, so at most one 4096-byte chunk beyond the limit is read before
    // giving up.
    if (out->size() > limit) return false;
  }
  // An empty body counts as a failure.
  return !out->empty();
}

}  // namespace

bool vtrHttpExchange(const VtrHttpUrl &server, const std::string &path, const std::vector<unsigned char> &body,
                     const char *contentType, const char *expectedType, const VtrHttpLimits &limits,
                     std::vector<unsigned char> *response, std::string *why) {
  // The mark lets this exchange's errors be dropped at the end, after their reason has been copied
  // into why.
  ERR_set_mark();
  BIO *request = nullptr;
  // With an empty body no request BIO is made and the transfer sends a GET; otherwise it posts
  // body with contentType.
  if (!body.empty()) request = BIO_new_mem_buf(body.data(), static_cast<int>(body.size()));
  // "" (not null) for proxy and no_proxy keeps http_proxy / no_proxy of the
  // environment out: only the credential's settings decide.
  BIO *reply = (body.empty() || request != nullptr)
                   ? OSSL_HTTP_transfer(nullptr, server.host.c_str(), server.port.c_str(), path.c_str(), 0,
                                        limits.proxy.c_str(), "", nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                                        body.empty() ? nullptr : contentType, request, expectedType, 1,
                                        limits.maxResponse, limits.timeout, 0)
                   : nullptr;
  // The transfer is given the same response limit, and readAll enforces it again on what it
  // actually reads.
  bool ok = reply != nullptr && readAll(reply, limits.maxResponse, response);
  if (!ok) *why = reply == nullptr ? lastErrorText() : "response too large or empty";
  BIO_free(reply);
  BIO_free(request);
  ERR_pop_to_mark();
  return ok;
}
