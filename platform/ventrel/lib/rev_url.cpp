// Parsing of plain-HTTP revocation service locations.
#include "rev_url.h"

#include <cctype>
#include <cstddef>

namespace {

const char kScheme[] = "http://";
// The length of the scheme without its terminating NUL, so both the prefix comparison and the
// start of the authority use exactly the scheme text.
const size_t kSchemeLength = sizeof kScheme - 1;

bool isHostChar(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_'; }

bool isIpv6Char(unsigned char c) { return std::isxdigit(c) || c == ':' || c == '.'; }

// A name of letters, digits, '-', '_' and dots without empty labels.
bool validName(const std::string &host) {
  // A trailing dot is allowed. Dotted IPv4 addresses pass here as names, since only characters and
  // labels are checked.
  if (host.empty() || host.size() > 255 || host.front() == '.' || host.find("..") != std::string::npos) return false;
  for (unsigned char c : host)
    if (!isHostChar(c)) return false;
  return true;
}

bool validIpv6Literal(const std::string &host) {
  // "[::]" is the shortest accepted literal, and the part inside the brackets must hold at least
  // one ':'.
  if (host.size() < 4 || host.front() != '[' || host.back() != ']') return false;
  for (size_t i = 1; i + 1 < host.size(); ++i)
    if (!isIpv6Char(static_cast<unsigned char>(host[i]))) return false;
  return host.find(':') != std::string::npos;
}

bool validPort(const std::string &port) {
  // At most five digits, so value cannot overflow. Leading zeros are allowed, so "00080" reads as
  // 80, while "0" and "65536" fail the range test.
  if (port.empty() || port.size() > 5) return false;
  long value = 0;
  for (unsigned char c : port) {
    if (!std::isdigit(c)) return false;
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= 65535;
}

bool validPath(const std::string &path) {
  for (unsigned char c : path)
    if (c <= 0x20 || c >= 0x7f || c == '?' || c == '#') return false;
  return true;
}

bool hasHttpScheme(const std::string &text) {
  if (text.size() < kSchemeLength) return false;
  for (size_t i = 0; i < kSchemeLength; ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != kScheme[i]) return false;
  return true;
}

}  // namespace

bool vtrValidHost(const std::string &host) { return validName(host) || validIpv6Literal(host); }

bool vtrParseHttpUrl(const std::string &text, VtrHttpUrl *out) {
  if (!hasHttpScheme(text)) return false;
  size_t slash = text.find('/', kSchemeLength);
  std::string authority = text.substr(kSchemeLength, slash == std::string::npos ? std::string::npos : slash - kSchemeLength);
  std::string path = slash == std::string::npos ? "/" : text.substr(slash);
  size_t colon = authority.rfind(':');
  // A ']' after the last colon means that colon lies inside a bracketed IPv6 address: "[::1]" gets
  // no port, while "[::1]:8080" gives port 8080.
  if (colon != std::string::npos && authority.find(']', colon) != std::string::npos) colon = std::string::npos;
  std::string host = authority.substr(0, colon);
  std::string port = colon == std::string::npos ? "80" : authority.substr(colon + 1);
  // An empty host or user info fails here, since '@' is not a host character. out is written only
  // after every part is valid.
  if (!vtrValidHost(host) || !validPort(port) || !validPath(path)) return false;
  out->host = host;
  out->port = port;
  out->path = path;
  return true;
}

std::string vtrProxyText(const std::string &host, int port) {
  if (host.empty()) return "";
  // A port of 0 or below gives the host alone.
  return port > 0 ? host + ":" + std::to_string(port) : host;
}
