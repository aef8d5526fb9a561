// Protected messages made the way the put side lays them out: clear
// headers, the RKVX header and the token, protected through the engine
// with the process credentials (alice of the test PKI).
#ifndef PROTECTED_MSG_H
#define PROTECTED_MSG_H

#include <string>
#include <vector>

#include "core/idup/svxodProtect.h"
#include "core/intercpt/svxi.h"

namespace protected_msg {

// Binds the toolkit and acquires the process credentials from a
// keystore.conf for alice in a directory of its own (VXS_KEYSTORE_CONF
// names it for child processes too); false when that fails.
bool setUpCredentials();

// A policy record of a queue: quality 0/1/2, policy algorithm codes.
SvxiObject object(VXLONG qop, VXLONG signAlg = SVXOP_SIGN_SHA256,
                  VXLONG encAlg = SVXOP_ENC_NONE);

// The RKVX header for data of that length and format, as the put side
// builds it for the object.
std::string header(const SvxiObject &object, size_t dataLength,
                   const std::string &format);

// The token of data protected with the quality and policy algorithm codes
// (privacy for alice), signed with the process credentials or those given;
// empty on failure.
std::string token(VXLONG qop, VXLONG signAlg, VXLONG encAlg,
                  const std::string &data, SvxodCredentials *signer = nullptr);

// headers + RKVX header + token of data (for empty data, of the header).
std::string message(const SvxiObject &object, const std::string &data,
                    const std::string &format = "VXSTR   ",
                    const std::string &headers = "", SvxodCredentials *signer = nullptr);

// A 36-byte RFH2 header naming format (8 characters) for what follows, its
// integers big-endian (encoding 273) or little-endian (546).
std::string rfh2(const std::string &format, VXLONG encoding, VXLONG ccsid);

// The bytes in upper-case hexadecimal, as vxmadm browse shows data.
std::string hex(const std::string &bytes);

} // namespace protected_msg

#endif
