// Policy records for tests: built from a short description, owning their
// DN arrays like records the store fills.
#ifndef POLICY_RECORDS_H
#define POLICY_RECORDS_H

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/policy/svxop.h"

namespace policytest {

inline char **dnArray(const std::vector<std::string> &dns)
{
    // calloc zeroes the extra slot, which ends the array; each DN is a strdup copy, so the array
    // and its strings are heap memory like the arrays the store fills.
    char **array = static_cast<char **>(calloc(dns.size() + 1, sizeof(char *)));
    for (size_t i = 0; i < dns.size(); i++)
        array[i] = strdup(dns[i].c_str());
    return array;
}

inline std::vector<std::string> dnList(char *const *array)
{
    std::vector<std::string> out;
    // A null array reads as an empty list; otherwise entries are taken up to the null slot.
    for (char *const *dn = array; dn != nullptr && *dn != nullptr; dn++)
        out.push_back(*dn);
    return out;
}

// A record that frees its DN arrays.
struct Policy : SvxopPolicy {
    Policy(const std::string &name, VXLONG sign, VXLONG enc,
           const std::vector<std::string> &signers = {},
           const std::vector<std::string> &recipients = {}, VXLONG tolerate = 0,
           VXLONG audit = 0)
    {
        // The record starts clean; qop is derived from the two algorithms rather than passed in,
        // and an empty DN list is stored as null, not as an empty array.
        svxopCreateCleanPolicy(this);
        strncpy(policyName, name.c_str(), SVXOP_NAME_LENGTH);
        signAlg = sign;
        encAlg = enc;
        qop = svxopDeriveQop(sign, enc);
        signerDNs = signers.empty() ? nullptr : dnArray(signers);
        recipientDNs = recipients.empty() ? nullptr : dnArray(recipients);
        this->tolerate = tolerate;
        auditSetting = audit;
    }
    Policy() { svxopCreateCleanPolicy(this); }
    ~Policy() { svxopFreePolicy(this); }
    // Copies are deleted because a copy would share the DN arrays, which the destructor frees.
    Policy(const Policy &) = delete;
    Policy &operator=(const Policy &) = delete;
};

} // namespace policytest

#endif
