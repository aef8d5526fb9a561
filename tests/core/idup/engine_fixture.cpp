/*
 * Drives protect and unprotect tests. The engine is bound to a chosen toolkit version, and one
 * protect or unprotect is run with its return code, completion code, reason and output collected
 * into plain structs. Policy records are also built here. EngineSuite binds version 8 and acquires
 * alice's and bob's credentials once for the suite. Its teardown releases both before
 * svxodDestroy.
 */
#include "engine_fixture.h"

#include <stdlib.h>

#include "toolkit_test_env.h"
#include "util/rkvxsvc/rk_svc.h"

const VtrPkiEnv &pki()
{
    static VtrPkiEnv env;
    static const bool loaded = vtrPkiEnvLoad(&env);
    EXPECT_TRUE(loaded) << "test PKI missing: run the ventrel_pki fixture";
    return env;
}

void bindToolkit(const char *variant, const char *version)
{
    uint32_t status = 0;
    rk_svc_init(0, &status);
    setenv("VXZSP_VENTREL_LOCATION", variantDir(variant).c_str(), 1);
    setenv("VXZSP_VENTREL_VERSION", version, 1);
    ASSERT_EQ(svxodInitialize(SVXOD_MODE_IEP, nullptr, nullptr), 0);
}

Protection protectData(SvxodCredentials *credentials, const SvxodProtectionInfo &info, const std::string &data)
{
    Protection p;
    SvxodProtectionOptions *options = nullptr;
    // If the settings cannot be made, the result keeps that rc with an empty token and no protect
    // is attempted.
    p.rc = svxodInitializeProtectionSettings(&info, credentials, &options, 1);
    if (p.rc != 0)
        return p;
    unsigned char *token = nullptr;
    int32_t length = 0;
    p.rc = svxodProtectMessage(credentials, &info, options, data.data(), static_cast<int32_t>(data.size()), &token,
                               &length, &p.compCode, &p.reason);
    // The token is copied only on success. free runs either way, and free(nullptr) does nothing
    // when no token was produced.
    if (p.rc == 0)
        p.token.assign(token, token + length);
    free(token);
    // The options made above are released on both the success and the failure path of the protect.
    svxodReleaseOptions(&options);
    return p;
}

Unprotection unprotectToken(SvxodCredentials *credentials, const std::vector<unsigned char> &token, int32_t flags)
{
    Unprotection u;
    unsigned char *clear = nullptr;
    int32_t length = 0;
    u.rc = svxodUnProtectMessage(credentials, token.data(), static_cast<int32_t>(token.size()), &clear, &length,
                                 flags, &u.info, &u.compCode, &u.reason);
    if (u.rc == 0)
        u.clear.assign(reinterpret_cast<char *>(clear), static_cast<size_t>(length));
    free(clear);
    return u;
}

SvxodProtectionInfo policy(int32_t qop, int32_t signAlg, int32_t encAlg, char **recipients)
{
    // Value-initialised, so every field not named here is zero.
    SvxodProtectionInfo info{};
    info.qop = qop;
    info.signAlg = signAlg;
    info.encAlg = encAlg;
    info.recipients = recipients;
    return info;
}

// These are shared by every test of the suite and exist only between SetUpTestSuite and
// TearDownTestSuite.
SvxodCredentials *EngineSuite::alice_ = nullptr;
SvxodCredentials *EngineSuite::bob_ = nullptr;

void EngineSuite::SetUpTestSuite()
{
    bindToolkit("v8", "8");
    alice_ = engineCredentials(pki().get("VTR_PKI_KDB_ALICE"), "alice");
    bob_ = engineCredentials(pki().get("VTR_PKI_KDB_BOB"), "bob");
    ASSERT_NE(alice_, nullptr);
    ASSERT_NE(bob_, nullptr);
}

void EngineSuite::TearDownTestSuite()
{
    // The addresses are passed because releasing sets the pointer to null, which leaves the
    // statics empty after teardown.
    releaseEngineCredentials(&alice_);
    releaseEngineCredentials(&bob_);
    svxodDestroy();
}
