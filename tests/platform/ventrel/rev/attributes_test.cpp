// The credential attribute store: the setters' validation table, defaults,
// refused values, texts, and the per-thread last-operation results.
#include "attributes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ventrel_idup.h"

namespace {

class AttrsTest : public ::testing::Test {
 protected:
  // Each test gets a fresh store, freed after the test even when an assertion returned early.
  void SetUp() override { attrs_ = vtrAttrsNew(); ASSERT_NE(attrs_, nullptr); }
  void TearDown() override { vtrAttrsFree(attrs_); }
  VtrAttrs *attrs_ = nullptr;
};

// Chooses which setter and getter family a table row goes through.
enum Kind { BOOL, INT };

struct NumberCase {
  Kind kind;
  int attr;
  int32_t value;
  int expected;  // 0 or OXLE_BAD_PARAMETER
};

const int BAD = OXLE_BAD_PARAMETER;

// Each row sets one attribute on a fresh store and pins a range edge: ports 1..65535, nonce size
// 1..32, LDAP version 2 or 3, timeouts and response caps at least 1, cache sizes at least 0. Also
// refused are setting through the other kind, text attributes, read-only results and unknown
// numbers.
const NumberCase kNumbers[] = {
    {BOOL, OCSP_ENABLE, 1, 0},
    {BOOL, OCSP_ENABLE, 0, 0},
    {BOOL, OCSP_ENABLE, 2, BAD},
    {BOOL, OCSP_ENABLE, -1, BAD},
    {INT, OCSP_ENABLE, 1, BAD},  // wrong kind
    {BOOL, OCSP_NONCE_GENERATION_ENABLE, 0, 0},
    {BOOL, OCSP_NONCE_CHECK_ENABLE, 0, 0},
    {BOOL, OCSP_RETRIEVE_VIA_GET, 1, 0},
    {BOOL, URI_CDP_DISABLE, 0, 0},
    {INT, OCSP_PROXY_SERVER_PORT, 1, 0},
    {INT, OCSP_PROXY_SERVER_PORT, 65535, 0},
    {INT, OCSP_PROXY_SERVER_PORT, 0, BAD},
    {INT, OCSP_PROXY_SERVER_PORT, 65536, BAD},
    {INT, HTTP_PROXY_SERVER_PORT, 3128, 0},
    {INT, HTTP_PROXY_SERVER_PORT, -1, BAD},
    {INT, LDAP_SERVER_PORT, 389, 0},
    {INT, LDAP_SERVER_PORT, 70000, BAD},
    {INT, OCSP_NONCE_SIZE, 1, 0},
    {INT, OCSP_NONCE_SIZE, 32, 0},
    {INT, OCSP_NONCE_SIZE, 0, BAD},
    {INT, OCSP_NONCE_SIZE, 33, BAD},
    {INT, OCSP_MAX_RESPONSE_SIZE, 1, 0},
    {INT, OCSP_MAX_RESPONSE_SIZE, 0, BAD},
    {INT, HTTP_CDP_MAX_RESPONSE_SIZE, INT32_MAX, 0},
    {INT, HTTP_CDP_MAX_RESPONSE_SIZE, -5, BAD},
    {INT, OCSP_TIMEOUT, 1, 0},
    {INT, OCSP_TIMEOUT, 0, BAD},
    {INT, HTTP_CDP_TIMEOUT, 0, BAD},
    {INT, OCSP_CLIENT_CACHE_SIZE, 0, 0},
    {INT, OCSP_CLIENT_CACHE_SIZE, -1, BAD},
    {INT, CRL_CACHE_SIZE, 100, 0},
    {INT, CRL_CACHE_ENTRY_LIFETIME, 0, 0},
    {INT, HTTP_CRL_CACHE_SIZE, -1, BAD},
    {INT, LDAP_SERVER_VERSION, 2, 0},
    {INT, LDAP_SERVER_VERSION, 3, 0},
    {INT, LDAP_SERVER_VERSION, 1, BAD},
    {INT, LDAP_SERVER_VERSION, 4, BAD},
    {BOOL, LDAP_SERVER_VERSION, 1, BAD},  // wrong kind
    {INT, OCSP_URL, 1, BAD},              // a text
    {BOOL, VALIDATION_LOG, 1, BAD},       // read only
    {INT, UNKNOWNREVOCATIONSTATUS_SUBJECT, 1, BAD},
    {INT, 0, 1, BAD},                     // unknown numbers
    {BOOL, 999, 1, BAD},
    {INT, -221, 1, BAD},
};

int setNumber(VtrAttrs *attrs, Kind kind, int attr, int32_t value) {
  // Boolean attributes only take vtrAttrsSetBool and numeric ones only vtrAttrsSetInt; a mismatch
  // must return BAD.
  return kind == BOOL ? vtrAttrsSetBool(attrs, attr, value) : vtrAttrsSetInt(attrs, attr, value);
}

int getNumber(VtrAttrs *attrs, Kind kind, int attr, int32_t *value) {
  if (kind == INT) return vtrAttrsGetInt(attrs, attr, value);
  // -7 marks an untouched output; copying the int into *value lets both kinds share one
  // comparison.
  int b = -7;
  int rc = vtrAttrsGetBool(attrs, attr, &b);
  *value = b;
  return rc;
}

TEST_F(AttrsTest, NumberSettersCheckNumberKindAndRange) {
  for (const NumberCase &c : kNumbers) {
    // A fresh store per row, so a value set by an earlier row is never read as the before value.
    VtrAttrs *fresh = vtrAttrsNew();
    int32_t before = -7, after = -7;
    // Rows whose getter refuses the attribute (texts, the wrong kind, unknown numbers) skip the
    // read-back.
    bool readable = getNumber(fresh, c.kind, c.attr, &before) == 0;
    EXPECT_EQ(setNumber(fresh, c.kind, c.attr, c.value), c.expected) << c.attr << " = " << c.value;
    if (readable) {
      ASSERT_EQ(getNumber(fresh, c.kind, c.attr, &after), 0);
      // A refused value leaves the stored one unchanged: OCSP_NONCE_SIZE 33 is BAD, so after stays
      // at the default 16 read into before.
      EXPECT_EQ(after, c.expected == 0 ? c.value : before) << c.attr << " = " << c.value;
    }
    vtrAttrsFree(fresh);
  }
}

struct DefaultCase {
  Kind kind;
  int attr;
  int32_t value;
};

TEST_F(AttrsTest, Defaults) {
  // OCSP is off by default while nonces are generated and checked; the response caps are 100 *
  // 1024 = 102400 bytes for OCSP and 10 * 1024 * 1024 = 10485760 for CDP downloads.
  const DefaultCase defaults[] = {
      {BOOL, OCSP_ENABLE, 0},
      {BOOL, OCSP_NONCE_GENERATION_ENABLE, 1},
      {BOOL, OCSP_NONCE_CHECK_ENABLE, 1},
      {BOOL, OCSP_RETRIEVE_VIA_GET, 0},
      {BOOL, URI_CDP_DISABLE, 1},
      {INT, OCSP_NONCE_SIZE, 16},
      {INT, OCSP_MAX_RESPONSE_SIZE, 100 * 1024},
      {INT, HTTP_CDP_MAX_RESPONSE_SIZE, 10 * 1024 * 1024},
      {INT, OCSP_TIMEOUT, 10},
      {INT, HTTP_CDP_TIMEOUT, 10},
      {INT, OCSP_CLIENT_CACHE_SIZE, 0},
      {INT, OCSP_PROXY_SERVER_PORT, 0},
  };
  for (const DefaultCase &d : defaults) {
    int32_t value = -7;
    ASSERT_EQ(getNumber(attrs_, d.kind, d.attr, &value), 0) << d.attr;
    EXPECT_EQ(value, d.value) << d.attr;
  }
  // Every readable text, the three last-operation results included, starts empty.
  for (int attr : {OCSP_URL, OCSP_PROXY_SERVER_NAME, LDAP_SERVER, LDAP_USER, LDAP_DRIVER_PATH, HTTP_PROXY_SERVER_NAME,
                   VALIDATION_LOG, UNKNOWNREVOCATIONSTATUS_SUBJECT, VALIDATIONFAIL_SUBJECT}) {
    // Starting from "x" shows that the getter writes the output rather than leaving it.
    std::string text = "x";
    ASSERT_EQ(vtrAttrsGetText(attrs_, attr, &text), 0) << attr;
    EXPECT_EQ(text, "") << attr;
  }
}

TEST_F(AttrsTest, GettersRefuseUnknownNumbersAndWrongKinds) {
  int32_t i = 0;
  int b = 0;
  std::string text;
  // An unknown number, a getter of the wrong kind and a null output all give BAD.
  EXPECT_EQ(vtrAttrsGetInt(attrs_, 12345, &i), BAD);
  EXPECT_EQ(vtrAttrsGetInt(attrs_, OCSP_ENABLE, &i), BAD);
  EXPECT_EQ(vtrAttrsGetBool(attrs_, OCSP_TIMEOUT, &b), BAD);
  EXPECT_EQ(vtrAttrsGetBool(attrs_, OCSP_URL, &b), BAD);
  EXPECT_EQ(vtrAttrsGetText(attrs_, OCSP_TIMEOUT, &text), BAD);
  EXPECT_EQ(vtrAttrsGetText(attrs_, 12345, &text), BAD);
  EXPECT_EQ(vtrAttrsGetInt(attrs_, OCSP_TIMEOUT, nullptr), BAD);
  EXPECT_EQ(vtrAttrsGetBool(attrs_, OCSP_ENABLE, nullptr), BAD);
}

// A text as the engine passes it: the whole fixed field, text then NULs.
std::vector<char> field(const std::string &text, size_t size) {
  // Shorter text is padded with NULs; longer text is cut to size and carries no NUL.
  std::vector<char> bytes(size, '\0');
  std::memcpy(bytes.data(), text.data(), std::min(text.size(), size));
  return bytes;
}

struct TextCase {
  int attr;
  std::string text;
  size_t fieldSize;  // 0: exactly the text, no NUL
  int expected;
};

TEST_F(AttrsTest, TextSettersCheckTheTextUpToTheFirstNul) {
  // Rows with fieldSize 0 pass the text with no NUL, so the setter must stop at the given length
  // too. URLs must be http with a host and fit the 1024-byte field (9 + 1020 = 1029 bytes is too
  // long); proxy and LDAP server names are bare hosts, without port, space or scheme.
  const TextCase cases[] = {
      {OCSP_URL, "http://127.0.0.1:2560/", 1024, 0},
      {OCSP_URL, "http://ocsp.example.com", 0, 0},
      {OCSP_URL, "https://ocsp.example.com/", 1024, BAD},
      {OCSP_URL, "127.0.0.1:2560", 1024, BAD},
      {OCSP_URL, "", 1024, BAD},
      {OCSP_URL, "http://h/" + std::string(1020, 'a'), 0, BAD},  // longer than the 1024-byte field
      {OCSP_PROXY_SERVER_NAME, "proxy.example.com", 256, 0},
      {OCSP_PROXY_SERVER_NAME, "proxy:8080", 256, BAD},
      {OCSP_PROXY_SERVER_NAME, "bad host", 256, BAD},
      {HTTP_PROXY_SERVER_NAME, "10.1.2.3", 256, 0},
      {LDAP_SERVER, "ldap.example.com", 256, 0},
      {LDAP_SERVER, "ldap://ldap.example.com", 256, BAD},
      {LDAP_USER, "cn=reader, o=Test", 1024, 0},
      {LDAP_USER_PW, "secret", 256, 0},
      {LDAP_DRIVER_PATH, "/usr/lib/libldap.so", 8192, 0},
      {VALIDATION_LOG, "x", 16, BAD},
      {VALIDATIONFAIL_SUBJECT, "x", 16, BAD},
      {12345, "x", 16, BAD},
  };
  for (const TextCase &c : cases) {
    VtrAttrs *fresh = vtrAttrsNew();
    std::vector<char> bytes = c.fieldSize == 0 ? std::vector<char>(c.text.begin(), c.text.end())
                                               : field(c.text, c.fieldSize);
    EXPECT_EQ(vtrAttrsSetText(fresh, c.attr, bytes.data(), bytes.size()), c.expected) << c.attr << " " << c.text;
    std::string back;
    // LDAP_USER_PW is never readable, so its read-back is skipped.
    if (c.expected == 0 && c.attr != LDAP_USER_PW) {
      ASSERT_EQ(vtrAttrsGetText(fresh, c.attr, &back), 0);
      EXPECT_EQ(back, c.text);
    }
    vtrAttrsFree(fresh);
  }
  // A null pointer with a nonzero length is refused.
  EXPECT_EQ(vtrAttrsSetText(attrs_, OCSP_URL, nullptr, 10), BAD);
  EXPECT_EQ(vtrAttrsSetInt(attrs_, OCSP_URL, 1), BAD);
}

TEST_F(AttrsTest, PasswordIsStoredButNeverReadBack) {
  std::vector<char> pw = field("secret", 256);
  ASSERT_EQ(vtrAttrsSetText(attrs_, LDAP_USER_PW, pw.data(), pw.size()), 0);
  std::string text;
  // The refused read leaves text as it was, so no part of the password reaches the caller.
  EXPECT_EQ(vtrAttrsGetText(attrs_, LDAP_USER_PW, &text), BAD);
  EXPECT_EQ(text, "");
}

TEST_F(AttrsTest, RefusedValueKeepsTheEarlierSetting) {
  std::vector<char> url = field("http://127.0.0.1:2560/", 1024);
  std::vector<char> bad = field("ftp://127.0.0.1/", 1024);
  ASSERT_EQ(vtrAttrsSetText(attrs_, OCSP_URL, url.data(), url.size()), 0);
  // An ftp scheme is refused, like https in the setter table.
  ASSERT_EQ(vtrAttrsSetText(attrs_, OCSP_URL, bad.data(), bad.size()), BAD);
  ASSERT_EQ(vtrAttrsSetInt(attrs_, OCSP_NONCE_SIZE, 8), 0);
  ASSERT_EQ(vtrAttrsSetInt(attrs_, OCSP_NONCE_SIZE, 64), BAD);
  VtrRevSettings s;
  // Both refused values left the earlier settings, so the snapshot shows the URL and the nonce
  // size 8.
  vtrAttrsRevSettings(attrs_, &s);
  EXPECT_EQ(s.ocspUrl, "http://127.0.0.1:2560/");
  EXPECT_EQ(s.nonceSize, 8);
}

TEST_F(AttrsTest, RevocationSettingsReflectTheStore) {
  std::vector<char> proxy = field("proxy", 256);
  ASSERT_EQ(vtrAttrsSetBool(attrs_, OCSP_ENABLE, 1), 0);
  ASSERT_EQ(vtrAttrsSetBool(attrs_, URI_CDP_DISABLE, 0), 0);
  ASSERT_EQ(vtrAttrsSetBool(attrs_, OCSP_RETRIEVE_VIA_GET, 1), 0);
  ASSERT_EQ(vtrAttrsSetText(attrs_, HTTP_PROXY_SERVER_NAME, proxy.data(), proxy.size()), 0);
  ASSERT_EQ(vtrAttrsSetInt(attrs_, HTTP_PROXY_SERVER_PORT, 3128), 0);
  ASSERT_EQ(vtrAttrsSetInt(attrs_, HTTP_CDP_TIMEOUT, 3), 0);
  VtrRevSettings s;
  vtrAttrsRevSettings(attrs_, &s);
  // Fields not set above keep their defaults: both nonce flags true, OCSP timeout 10, no OCSP
  // proxy.
  EXPECT_TRUE(s.ocspEnable);
  EXPECT_FALSE(s.cdpDisable);
  EXPECT_TRUE(s.ocspGet);
  EXPECT_TRUE(s.nonceGeneration);
  EXPECT_TRUE(s.nonceCheck);
  EXPECT_EQ(s.httpProxyHost, "proxy");
  EXPECT_EQ(s.httpProxyPort, 3128);
  EXPECT_EQ(s.httpTimeout, 3);
  EXPECT_EQ(s.ocspTimeout, 10);
  EXPECT_EQ(s.ocspProxyHost, "");
}

// Every last-operation read is expected to succeed; a failed read returns an empty text.
std::string lastOp(VtrAttrs *attrs, int attr) {
  std::string text;
  EXPECT_EQ(vtrAttrsGetText(attrs, attr, &text), 0);
  return text;
}

TEST_F(AttrsTest, LastOperationLinesAndFirstFailure) {
  vtrLastOpReset(attrs_);
  // Checked lines join VALIDATION_LOG in call order with "\n"; only the first undetermined and the
  // first failed subject are kept, the failure with its reason in parentheses, so the later
  // "expired" for CN=Test CA is dropped.
  vtrLastOpChecked(attrs_, "CN=alice,O=Test,C=XX", "undetermined (OCSP: no location)");
  vtrLastOpUndetermined(attrs_, "CN=alice,O=Test,C=XX");
  vtrLastOpChecked(attrs_, "CN=Test CA,O=Test,C=XX", "good (CRL)");
  vtrLastOpFailed(attrs_, "CN=alice,O=Test,C=XX", "revoked");
  vtrLastOpFailed(attrs_, "CN=Test CA,O=Test,C=XX", "expired");
  EXPECT_EQ(lastOp(attrs_, VALIDATION_LOG),
            "CN=alice,O=Test,C=XX: undetermined (OCSP: no location)\nCN=Test CA,O=Test,C=XX: good (CRL)");
  EXPECT_EQ(lastOp(attrs_, UNKNOWNREVOCATIONSTATUS_SUBJECT), "CN=alice,O=Test,C=XX");
  EXPECT_EQ(lastOp(attrs_, VALIDATIONFAIL_SUBJECT), "CN=alice,O=Test,C=XX (revoked)");
  // Reset must clear all three results.
  vtrLastOpReset(attrs_);
  for (int attr : {VALIDATION_LOG, UNKNOWNREVOCATIONSTATUS_SUBJECT, VALIDATIONFAIL_SUBJECT})
    EXPECT_EQ(lastOp(attrs_, attr), "") << attr;
}

TEST_F(AttrsTest, LastOperationIsPerCredential) {
  VtrAttrs *other = vtrAttrsNew();
  vtrLastOpReset(attrs_);
  vtrLastOpReset(other);
  // Two credentials in one thread must keep separate results.
  vtrLastOpUndetermined(attrs_, "CN=a");
  vtrLastOpUndetermined(other, "CN=b");
  EXPECT_EQ(lastOp(attrs_, UNKNOWNREVOCATIONSTATUS_SUBJECT), "CN=a");
  EXPECT_EQ(lastOp(other, UNKNOWNREVOCATIONSTATUS_SUBJECT), "CN=b");
  vtrAttrsFree(other);
}

// A store made after another was freed (possibly at the same address) starts
// without the old store's results.
TEST_F(AttrsTest, FreedStoreLeavesNoResultsBehind) {
  // Fifty rounds make it likely that a new store reuses the freed one's address; its first read
  // must still be empty.
  for (int i = 0; i < 50; ++i) {
    VtrAttrs *a = vtrAttrsNew();
    EXPECT_EQ(lastOp(a, VALIDATIONFAIL_SUBJECT), "") << i;
    vtrLastOpFailed(a, "CN=old", "expired");
    vtrAttrsFree(a);
  }
}

// Many threads on one credential each read back exactly their own results,
// while another thread keeps changing settings.
TEST_F(AttrsTest, LastOperationIsPerThread) {
  const int kThreads = 8, kRounds = 300;
  std::atomic<int> mismatches{0};
  std::atomic<bool> stop{false};
  std::thread setter([&] {
    // n cycles over 1..32, every valid nonce size (n % 32 + 1 turns 32 into 1), so settings change
    // on every store while the workers run.
    for (int32_t n = 1; !stop.load(); n = n % 32 + 1) vtrAttrsSetInt(attrs_, OCSP_NONCE_SIZE, n);
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        // Subjects differ per thread and round, so any result from another thread or round is
        // caught.
        std::string subject = "CN=t" + std::to_string(t) + "r" + std::to_string(r);
        vtrLastOpReset(attrs_);
        vtrLastOpChecked(attrs_, subject, "undetermined");
        vtrLastOpUndetermined(attrs_, subject);
        // Only even rounds record a failure; an odd round must read none, which shows that this
        // thread's Reset cleared the last round.
        if (r % 2 == 0) vtrLastOpFailed(attrs_, subject, "revoked");
        std::this_thread::yield();
        // The count is atomic because gtest assertions are not used inside the worker threads.
        if (lastOp(attrs_, UNKNOWNREVOCATIONSTATUS_SUBJECT) != subject ||
            lastOp(attrs_, VALIDATION_LOG) != subject + ": undetermined" ||
            lastOp(attrs_, VALIDATIONFAIL_SUBJECT) != (r % 2 == 0 ? subject + " (revoked)" : ""))
          ++mismatches;
        VtrRevSettings s;
        // Snapshots are read while the setter thread keeps writing the nonce size.
        vtrAttrsRevSettings(attrs_, &s);
      }
    });
  }
  for (std::thread &t : threads) t.join();
  // The setter stops only after every worker has joined, so it runs through every round.
  stop = true;
  setter.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
