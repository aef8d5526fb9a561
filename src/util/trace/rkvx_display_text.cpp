// Text tables of the trace displays: toolkit reasons, protection types,
// put-application types, mapping errors, and the fields of put-message
// records as text.
#include "util/trace/rkvx_display.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

// Pairs a numeric code with its display text, for lookUp.
struct Named {
    long value;
    const char *name;
};

// Indexed directly by reason code, so an entry's position is its code; inserting or removing one
// entry shifts the text of every later code.
const char *const kOxleReasons[] = {
    "SUCCESS",
    "OXLE : Memory allocation failure",
    "OXLE : Name is not mechanism name",
    "OXLE : Name is invalid name",
    "OXLE : Error returned from Ventrel",
    "OXLE : No more name to parse from name object",
    "OXLE : An object was referenced from a set, but the requested object could not be found",
    "OXLE : Bad quality of protection algorithm",
    "OXLE : Bad quality of signing algorithm",
    "OXLE : Bad digest encryption algorithm",
    "OXLE : Bad input parameter",
    "OXLE : Invalid handle",
    "OXLE : No entry with private key in the database",
    "OXLE : Bad database entry type",
    "OXLE : Exception in accessing the database",
    "OXLE : API is not supported",
    "OXLE : Credential still exists",
    "OXLE : Environment still exists",
    "OXLE : Credential expires",
    "OXLE : No signer available in a credential",
    "OXLE : PIDU had invalid content type",
    "OXLE : PIDU had invalid content encryption Algorithm",
    "OXLE : The blob already exists",
    "OXLE : A mechanism-type OID is syntactically invalid",
    "OXLE : The indicated mechanism type is not supported",
    "OXLE : The OID which was asked to be freed is static and may not be freed",
    "OXLE : PIDU had a session key that can't be used to decrypt the data",
    "OXLE : PIDU refers to a cert that can't be used to decrypt the session key",
    "OXLE : PIDU has an unsupported digest algorithm",
    "OXLE : PIDU has an unsupported digest encryption algorithm",
    "OXLE : Environment is not set up to do a signing operation",
    "OXLE : Environment is not set up to do an encryption operation",
    "OXLE : None of the names in specified were found in the database",
    "OXLE : Could not validate any signers while unprotecting a signed pidu",
    "OXLE : Multiple signers in the signed pidu, however, we'll only be returning the first one",
    "OXLE : Called Multi buffer out of order (example: end_unprotect after start_protect)",
    "OXLE : The nametype argument provided is not valid",
    "OXLE : General internal failure; i.e., break, pragmatically \"should not occur case\"",
    "OXLE : The OID provided was syntactically invalid",
    "OXLE : Invalid Crenditial",
    "OXLE : Invalid Environment",
    "OXLE : Environment is not set up to do a verify operation",
    "OXLE : Environment is not set up to do an decryption operation",
    "OXLE : Unable to decrypt PID",
    "OXLE : Invalid PKCS7 message",
    nullptr,
    "OXLE : Message Digest Error",
    "OXLE : Message Encryption Error",
    "OXLE : Message Decryption Error",
    "OXLE : Accelerator not supported",
    "OXLE : PKCS11 token not present",
    "OXLE : PKCS11 token label mismatch",
    "OXLE : PKCS11 token pin is invalid",
    "OXLE : PKCS11 library not loaded",
    "OXLE : Base64 or ASN.1 decoding error",
    "OXLE : Error occurred during the signature process",
    "OXLE : Error occurred during the signature verification process",
    "OXLE : Unable to find recipient's certificate",
    "OXLE : Certificate has no private key",
    "OXLE : Certificate has a bad validity date",
    "OXLE : Certificate is not valid",
    "OXLE : FIPS is not supported",
    "OXLE : Signer certificate is not valid",
    "OXLE : Signer certificate has a bad validity date",
};

// Matched by exact value, so a combination of bits such as 3 finds no entry and gets the fallback
// text.
const Named kProtectTypes[] = {
    {0, "NO PROTECTION"},        {1, "AUTHENTICATION ONLY"}, {2, "DATA PROTECTION ONLY"},
    {4, "INTEGRITY PROTECTION"}, {8, "PRIVACY PROTECTION"},  {16, "CHAINNING PROTECTION"},
};

// Indexed directly by error code, starting from 0.
const char *const kMapErrors[] = {
    "RKVXMAP : SUCCESS",
    "RKVXMAP : MEMORY ALLOCATION FAILURE",
    "RKVXMAP : INVALID PARAMETER",
    "RKVXMAP : MAPPING SERVICE NOT AVAILABLE",
    "RKVXMAP : MAPPING CONFIGURATION NOT FOUND",
    "RKVXMAP : MAPPING CONFIGURATION NOT VALID",
    "RKVXMAP : USER NOT FOUND",
    "RKVXMAP : NO MAPPING FOR THE USER",
    "RKVXMAP : MORE THAN ONE MAPPING FOR THE USER",
    "RKVXMAP : DISTINGUISHED NAME NOT VALID",
    "RKVXMAP : ACCESS DENIED",
    "RKVXMAP : CONNECTION TO THE MAPPING SERVICE FAILED",
    "RKVXMAP : MAPPING SERVICE TIMED OUT",
    "RKVXMAP : MAPPED NAME TOO LONG",
    "RKVXMAP : INTERNAL ERROR",
};

// Stringizes the constant's name, so each entry's text is the constant as spelled here; VXAT_UNIX
// shows as "VXAT_UNIX".
#define APPL_TYPE(name) {name, #name}
const Named kApplTypes[] = {
    APPL_TYPE(VXAT_UNKNOWN),          APPL_TYPE(VXAT_NO_CONTEXT),
    APPL_TYPE(VXAT_TXN_MONITOR),      APPL_TYPE(VXAT_MAINFRAME),
    APPL_TYPE(VXAT_MAINFRAME_TXN),    APPL_TYPE(VXAT_OS2),
    APPL_TYPE(VXAT_DOS),              APPL_TYPE(VXAT_UNIX),
    APPL_TYPE(VXAT_QMGR),             APPL_TYPE(VXAT_MIDRANGE),
    APPL_TYPE(VXAT_WINDOWS),          APPL_TYPE(VXAT_TXN_MONITOR_VSE),
    APPL_TYPE(VXAT_WINDOWS_NT),       APPL_TYPE(VXAT_VMS),
    APPL_TYPE(VXAT_NSK),              APPL_TYPE(VXAT_VOS),
    APPL_TYPE(VXAT_TXN_BRIDGE),       APPL_TYPE(VXAT_XCF),
    APPL_TYPE(VXAT_MAINFRAME_BRIDGE), APPL_TYPE(VXAT_NOTES_AGENT),
    APPL_TYPE(VXAT_BROKER),           APPL_TYPE(VXAT_JAVA),
    APPL_TYPE(VXAT_DQM),
};
#undef APPL_TYPE

// Scans the table in order and returns the first entry with an equal value, so with duplicate
// values the earlier entry wins; with no match it returns otherwise.
template <size_t N>
const char *lookUp(const Named (&table)[N], long value, const char *otherwise)
{
    for (const Named &n : table)
        if (n.value == value)
            return n.name;
    return otherwise;
}

// True when out has room for the longest text of a field's kind; else out
// holds an empty text.
bool hasRoom(char *out, size_t size, size_t needed)
{
    if (size >= needed)
        return true;
    // With a size of 0, out cannot take even a terminator, so it is left untouched.
    if (size > 0)
        out[0] = '\0';
    return false;
}

size_t fixedBytes(char *out, size_t size, const VXBYTE *field, size_t length)
{
    // Needs two digits per byte plus a terminator: 49 chars for 24 bytes, 65 for 32.
    return hasRoom(out, size, 2 * length + 1) ? pmr_format_vxbyte(out, field, length) : 0;
}

} // namespace

extern "C" const char *rkvx_display_oxle_reason(unsigned long reason)
{
    // reason is unsigned, so only the upper bound needs a check; any code at or past the table's
    // end gets the fallback text.
    if (reason >= sizeof kOxleReasons / sizeof kOxleReasons[0])
        return "Unknown OXLE reason code ";
    return kOxleReasons[reason];
}

extern "C" const char *rkvx_protect_type_string(long type)
{
    return lookUp(kProtectTypes, type, "UNKNOWN PROTECTION");
}

extern "C" const char *strApplType(long type)
{
    return lookUp(kApplTypes, type, "UNKNOW APPL TYPE");
}

extern "C" const char *rkvx_display_map_error(long error)
{
    // The code is signed, so both negative values and values past the end get the fallback text.
    if (error < 0 || error >= long(sizeof kMapErrors / sizeof kMapErrors[0]))
        return "RKVXMAP : UNKNOWN ERROR";
    return kMapErrors[error];
}

// Writes two upper-case hex digits per byte, high nibble first, then a terminator, so out needs
// 2*length+1 chars; byte 0x3C gives "3C". This function does no room check of its own, and it
// returns the digit count without the terminator.
extern "C" size_t pmr_format_vxbyte(char *out, const VXBYTE *bytes, size_t length)
{
    static const char digits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < length; i++) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 15];
    }
    out[2 * length] = '\0';
    return 2 * length;
}

extern "C" size_t pmr_format_vxbyte24(char *out, size_t size, const VXBYTE *field)
{
    return fixedBytes(out, size, field, 24);
}

extern "C" size_t pmr_format_vxbyte32(char *out, size_t size, const VXBYTE *field)
{
    return fixedBytes(out, size, field, 32);
}

extern "C" size_t pmr_format_vxlong(char *out, size_t size, const VXBYTE *field)
{
    // The value is formatted only when out can hold the longest text of a VXLONG.
    if (!hasRoom(out, size, PMR_VXLONG_TEXT))
        return 0;
    VXLONG value;
    // The value is copied out so the field need not be aligned.
    memcpy(&value, field, sizeof value);
    // Returns the count of characters written, without the terminator.
    return size_t(snprintf(out, size, "%ld", static_cast<long>(value)));
}
