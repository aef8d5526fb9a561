// One bounded HTTP exchange with a revocation service (OpenSSL HTTP client).
#ifndef VENTREL_REV_HTTP_H
#define VENTREL_REV_HTTP_H

#include <cstddef>
#include <string>
#include <vector>

#include "rev_url.h"

struct VtrHttpLimits {
  std::string proxy;   // "host[:port]" or "" for a direct connection
  size_t maxResponse;  // bytes
  int timeout;         // seconds for the whole exchange
};

// POSTs body to server (GET of `path` when body is empty) and returns the
// DER response body. The environment's proxy settings are not used.
// Returns false with a short reason in *why.
bool vtrHttpExchange(const VtrHttpUrl &server, const std::string &path, const std::vector<unsigned char> &body,
                     const char *contentType, const char *expectedType, const VtrHttpLimits &limits,
                     std::vector<unsigned char> *response, std::string *why);

#endif  // VENTREL_REV_HTTP_H
