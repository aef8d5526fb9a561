// The protection engine bound to the build tree's version-8 toolkit, with
// the credentials of the test PKI's alice and bob, for the tests of
// protect and unprotect.
#ifndef ENGINE_FIXTURE_H
#define ENGINE_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/idup/svxodProtect.h"
#include "engine_credentials.h"
#include "pki_env.h"

// The test PKI of the fixture ventrel_pki.
const VtrPkiEnv &pki();

// Binds the toolkit of variantDir(variant), version "8" or "7".
void bindToolkit(const char *variant, const char *version);

struct Protection {
    int rc = -1;
    int32_t compCode = -1, reason = 0;
    std::vector<unsigned char> token;
};

// Options made for info (output flag set), then one protect of data.
Protection protectData(SvxodCredentials *credentials, const SvxodProtectionInfo &info, const std::string &data);

struct Unprotection {
    int rc = -1;
    int32_t compCode = -1, reason = 0;
    std::string clear;
    SvxodProtectionInfo info{};
};

Unprotection unprotectToken(SvxodCredentials *credentials, const std::vector<unsigned char> &token,
                            int32_t flags = 0);

// An info record of a policy.
SvxodProtectionInfo policy(int32_t qop, int32_t signAlg, int32_t encAlg, char **recipients = nullptr);

// The suite's engine with alice and bob, set up once for the suite.
class EngineSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    static SvxodCredentials *alice_, *bob_;
};

#endif
