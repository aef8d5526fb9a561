// The six credential-attribute entry points of the version-8 library as the
// engine calls them: handles, fixed text fields, returned text buffers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ventrel_idup.h"

namespace {

class CredAttributesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OM_uint32 minor = 99;
    ASSERT_EQ(oxle_establish_creds(GSS_C_NO_BUFFER, GSS_C_NO_BUFFER, OXLEGetOID(1), &minor, &cred_), GSS_S_COMPLETE);
    ASSERT_EQ(minor, 0u);
  }
  void TearDown() override {
    OM_uint32 minor = 0;
    oxle_abolish_creds(&minor, &cred_);
  }
  // A text in a fixed field of the given size, as the engine passes it.
  int setField(int attr, const std::string &text, size_t size) {
    std::vector<char> field(size, '\0');
    std::memcpy(field.data(), text.data(), std::min(text.size(), size));
    gss_buffer_desc buf = {field.size(), field.data()};
    return vtroxle_cred_set_buf(cred_, attr, &buf);
  }
  oxle_cred_id_t cred_ = nullptr;
};

// Returned texts count their NUL (the engine overwrites the last byte); no
// text is length 0 with a null value.
TEST_F(CredAttributesTest, TextBuffersCountTheirNul) {
  ASSERT_EQ(setField(OCSP_URL, "http://127.0.0.1:2560/", 1024), 0);
  gss_buffer_desc out = {77, reinterpret_cast<void *>(1)};
  ASSERT_EQ(vtroxle_cred_get_buf(cred_, OCSP_URL, &out), 0);
  ASSERT_EQ(out.length, sizeof "http://127.0.0.1:2560/");
  EXPECT_STREQ(static_cast<char *>(out.value), "http://127.0.0.1:2560/");
  static_cast<char *>(out.value)[out.length - 1] = '\0';  // writable
  OM_uint32 minor = 9;
  EXPECT_EQ(gss_release_buffer(&minor, &out), GSS_S_COMPLETE);
  EXPECT_EQ(minor, 0u);

  for (int attr : {OCSP_PROXY_SERVER_NAME, VALIDATION_LOG, UNKNOWNREVOCATIONSTATUS_SUBJECT, VALIDATIONFAIL_SUBJECT}) {
    gss_buffer_desc none = {77, reinterpret_cast<void *>(1)};
    ASSERT_EQ(vtroxle_cred_get_buf(cred_, attr, &none), 0) << attr;
    EXPECT_EQ(none.length, 0u) << attr;
    EXPECT_EQ(none.value, nullptr) << attr;
  }
}

TEST_F(CredAttributesTest, SettersAndGettersThroughTheEntryPoints) {
  int32_t i = 0;
  int b = 0;
  EXPECT_EQ(vtroxle_cred_set_bool(cred_, OCSP_ENABLE, 1), 0);
  EXPECT_EQ(vtroxle_cred_get_bool(cred_, OCSP_ENABLE, &b), 0);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(vtroxle_cred_set_int(cred_, OCSP_TIMEOUT, 3), 0);
  EXPECT_EQ(vtroxle_cred_get_int(cred_, OCSP_TIMEOUT, &i), 0);
  EXPECT_EQ(i, 3);
  EXPECT_EQ(vtroxle_cred_set_int(cred_, OCSP_ENABLE, 1), OXLE_BAD_PARAMETER);
  EXPECT_EQ(vtroxle_cred_set_bool(cred_, OCSP_TIMEOUT, 1), OXLE_BAD_PARAMETER);
  EXPECT_EQ(vtroxle_cred_set_int(cred_, OCSP_NONCE_SIZE, 33), OXLE_BAD_PARAMETER);
  EXPECT_EQ(vtroxle_cred_set_int(cred_, 4711, 1), OXLE_BAD_PARAMETER);
  EXPECT_EQ(setField(OCSP_URL, "ftp://127.0.0.1/", 1024), OXLE_BAD_PARAMETER);
  EXPECT_EQ(setField(LDAP_SERVER, "ldap.example.com", 256), 0);
  EXPECT_EQ(setField(LDAP_USER_PW, "secret", 256), 0);
  gss_buffer_desc out = {0, nullptr};
  EXPECT_EQ(vtroxle_cred_get_buf(cred_, LDAP_USER_PW, &out), OXLE_BAD_PARAMETER);
  EXPECT_EQ(out.value, nullptr);
  EXPECT_EQ(vtroxle_cred_get_buf(cred_, OCSP_TIMEOUT, &out), OXLE_BAD_PARAMETER);
}

TEST_F(CredAttributesTest, NullOutputsAndBuffersAreBadParameters) {
  EXPECT_EQ(vtroxle_cred_get_int(cred_, OCSP_TIMEOUT, nullptr), OXLE_BAD_PARAMETER);
  EXPECT_EQ(vtroxle_cred_get_bool(cred_, OCSP_ENABLE, nullptr), OXLE_BAD_PARAMETER);
  EXPECT_EQ(vtroxle_cred_get_buf(cred_, OCSP_URL, nullptr), OXLE_BAD_PARAMETER);
  EXPECT_EQ(vtroxle_cred_set_buf(cred_, OCSP_URL, nullptr), OXLE_BAD_PARAMETER);
  gss_buffer_desc noValue = {1024, nullptr};
  EXPECT_EQ(vtroxle_cred_set_buf(cred_, OCSP_URL, &noValue), OXLE_BAD_PARAMETER);
}

// A null, foreign or released handle is minor 11 for all six.
TEST_F(CredAttributesTest, BadHandles) {
  oxle_cred_id_t released = nullptr;
  OM_uint32 minor = 0;
  ASSERT_EQ(oxle_establish_creds(GSS_C_NO_BUFFER, GSS_C_NO_BUFFER, OXLEGetOID(1), &minor, &released), 0u);
  oxle_cred_id_t copy = released;
  ASSERT_EQ(oxle_abolish_creds(&minor, &released), 0u);
  alignas(16) unsigned char foreign[64] = {};
  char url[] = "http://127.0.0.1/";
  gss_buffer_desc buf = {sizeof url, url};
  for (oxle_cred_id_t bad : {static_cast<oxle_cred_id_t>(nullptr), copy, reinterpret_cast<oxle_cred_id_t>(foreign)}) {
    int32_t i = 0;
    int b = 0;
    gss_buffer_desc out = {0, nullptr};
    EXPECT_EQ(vtroxle_cred_get_int(bad, OCSP_TIMEOUT, &i), OXLE_INVALID_HANDLE);
    EXPECT_EQ(vtroxle_cred_set_int(bad, OCSP_TIMEOUT, 5), OXLE_INVALID_HANDLE);
    EXPECT_EQ(vtroxle_cred_get_bool(bad, OCSP_ENABLE, &b), OXLE_INVALID_HANDLE);
    EXPECT_EQ(vtroxle_cred_set_bool(bad, OCSP_ENABLE, 1), OXLE_INVALID_HANDLE);
    EXPECT_EQ(vtroxle_cred_get_buf(bad, OCSP_URL, &out), OXLE_INVALID_HANDLE);
    EXPECT_EQ(vtroxle_cred_set_buf(bad, OCSP_URL, &buf), OXLE_INVALID_HANDLE);
  }
}

// The engine abolishes the credential at process end while other threads may
// still be inside an attribute call: the call keeps the credential alive (its
// result is 0, or 11 once the handle is gone), it never reads freed memory.
TEST(CredAttributesRace, AbolishedWhileInUse) {
  std::atomic<oxle_cred_id_t> current{nullptr};
  std::atomic<bool> done{false};
  std::thread user([&] {
    std::string url = "http://127.0.0.1:2560/";
    gss_buffer_desc buf = {url.size(), &url[0]};
    while (!done) {
      oxle_cred_id_t c = current.load();
      if (c == nullptr) continue;
      const int rc = vtroxle_cred_set_buf(c, OCSP_URL, &buf);
      if (rc != 0 && rc != static_cast<int>(OXLE_INVALID_HANDLE)) ADD_FAILURE() << rc;
    }
  });
  for (int i = 0; i < 20000; ++i) {
    OM_uint32 minor = 0;
    oxle_cred_id_t c = nullptr;
    ASSERT_EQ(oxle_establish_creds(GSS_C_NO_BUFFER, GSS_C_NO_BUFFER, OXLEGetOID(1), &minor, &c), GSS_S_COMPLETE);
    current = c;
    std::this_thread::yield();
    EXPECT_EQ(oxle_abolish_creds(&minor, &c), GSS_S_COMPLETE);
  }
  done = true;
  user.join();
}

}  // namespace
