// Plain-HTTP locations of revocation services: "http://host[:port][/path]".
#ifndef VENTREL_REV_URL_H
#define VENTREL_REV_URL_H

#include <string>

struct VtrHttpUrl {
  std::string host;  // name, dotted IPv4 address or bracketed IPv6 address
  std::string port;  // decimal 1-65535; "80" when not given
  std::string path;  // starts with '/'; "/" when not given
};

// True for a host name, a dotted IPv4 address or a bracketed IPv6 address.
bool vtrValidHost(const std::string &host);

// Parses "http://host[:port][/path]" (scheme in any case). The path holds
// visible ASCII only and no query or fragment. False, with *out untouched,
// for anything else (other schemes, user info, blanks, control characters).
bool vtrParseHttpUrl(const std::string &text, VtrHttpUrl *out);

// "host:port" as a proxy for the HTTP client, "" when host is empty.
std::string vtrProxyText(const std::string &host, int port);

#endif  // VENTREL_REV_URL_H
