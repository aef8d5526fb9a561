// Credentials of the test PKI for the engine's tests and benchmarks.
#ifndef ENGINE_CREDENTIALS_H
#define ENGINE_CREDENTIALS_H

#include <string>

#include "core/idup/svxodProtect.h"

// Credentials from a key database (path without extension) and a label;
// null on failure.
SvxodCredentials *engineCredentials(const std::string &kdb, const std::string &label);
void releaseEngineCredentials(SvxodCredentials **credentials);

// Sets a text attribute of the credential (a 1024-byte field).
int setTextAttribute(SvxodCredentials *credentials, int attr, const std::string &text);

#endif
