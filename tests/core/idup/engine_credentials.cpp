/*
 * Acquires engine credentials for tests from a key database alone, giving null for any non-zero
 * result. It also sets credential text attributes by handing the toolkit a zero-padded 1024-byte
 * copy of the text.
 */
#include "engine_credentials.h"

SvxodCredentials *engineCredentials(const std::string &kdb, const std::string &label)
{
    SvxodCredentials *c = nullptr;
    return svxodGetCredentials(kdb.c_str(), label.c_str(), nullptr, nullptr, nullptr, nullptr, &c) == 0 ? c
                                                                                                          : nullptr;
}

void releaseEngineCredentials(SvxodCredentials **credentials) { svxodReleaseCredentials(credentials); }

int setTextAttribute(SvxodCredentials *c, int attr, const std::string &text)
{
    // A text of up to 1024 bytes leaves the rest of the field as zeros, so the toolkit always
    // reads a terminated string.
    std::string field(1024, '\0');
    field.replace(0, text.size(), text);
    gss_buffer_desc buffer{field.size(), &field[0]};
    return svxodOxleIdup.vtroxle_cred_set_buf(c->toolkitCredential, attr, &buffer);
}
