// Parsing of plain-HTTP locations and host names.
#include "rev_url.h"

#include <gtest/gtest.h>

namespace {

// One location, whether vtrParseHttpUrl accepts it, and the parts it must give.
struct UrlCase {
  const char *text;
  bool ok;
  const char *host;
  const char *port;
  const char *path;
};

const UrlCase kUrls[] = {
    {"http://127.0.0.1:8080/ocsp", true, "127.0.0.1", "8080", "/ocsp"},
    {"http://ocsp.example.com", true, "ocsp.example.com", "80", "/"},
    {"HTTP://Host-1.example/", true, "Host-1.example", "80", "/"},
    {"http://[::1]:2560/a/b", true, "[::1]", "2560", "/a/b"},
    {"http://[::1]/", true, "[::1]", "80", "/"},
    {"http://host:1", true, "host", "1", "/"},
    {"http://host:65535/x", true, "host", "65535", "/x"},
    {"http://host:0/", false, "", "", ""},
    {"http://host:65536/", false, "", "", ""},
    {"http://host:/", false, "", "", ""},
    {"http://host:8a/", false, "", "", ""},
    {"https://host/", false, "", "", ""},
    {"ldap://host/", false, "", "", ""},
    {"http:/host/", false, "", "", ""},
    {"http://", false, "", "", ""},
    {"http:///path", false, "", "", ""},
    {"http://user@host/", false, "", "", ""},
    {"http://ho st/", false, "", "", ""},
    {"http://host/a b", false, "", "", ""},
    {"http://host/a?b=c", false, "", "", ""},
    {"http://host/a#frag", false, "", "", ""},
    {"http://host/\x01", false, "", "", ""},
    {"http://host..example/", false, "", "", ""},
    {"http://[::1/", false, "", "", ""},
    {" http://host/", false, "", "", ""},
    {"", false, "", "", ""},
};

TEST(HttpUrlTest, ParsesOnlyPlainHttpLocations) {
  for (const UrlCase &c : kUrls) {
    // The host starts as a marker, so a failed parse is seen to leave the output unwritten.
    VtrHttpUrl url{"untouched", "", ""};
    ASSERT_EQ(vtrParseHttpUrl(c.text, &url), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_EQ(url.host, "untouched") << c.text;
      continue;
    }
    EXPECT_EQ(url.host, c.host) << c.text;
    EXPECT_EQ(url.port, c.port) << c.text;
    EXPECT_EQ(url.path, c.path) << c.text;
  }
}

TEST(HttpUrlTest, HostNames) {
  for (const char *good : {"proxy", "proxy.example.com", "10.0.0.1", "[fe80::1]", "my_proxy-2"})
    EXPECT_TRUE(vtrValidHost(good)) << good;
  for (const char *bad : {"", "a b", "host:80", "http://host", ".host", "a..b", "[zz]", "host/", "h\tost"})
    EXPECT_FALSE(vtrValidHost(bad)) << bad;
}

TEST(HttpUrlTest, ProxyText) {
  // An empty host gives empty text, and port 0 leaves the port off.
  EXPECT_EQ(vtrProxyText("", 8080), "");
  EXPECT_EQ(vtrProxyText("proxy", 0), "proxy");
  EXPECT_EQ(vtrProxyText("proxy", 3128), "proxy:3128");
}

}  // namespace
