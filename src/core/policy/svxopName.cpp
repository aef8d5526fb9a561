// The characters, length and padding of a policy name, which is the name
// of its queue: one rule for the policy store, the policy commands and the
// command server.
#include "core/policy/svxop.h"

extern "C" int svxopIsNameCharacter(char c)
{
    // Letters and digits of ASCII only, whatever the process locale says.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '.' || c == '-';
}

extern "C" int svxopIsValidPolicyName(const char *name, size_t length)
{
    if (length == 0 || length > SVXOP_NAME_LENGTH)
        return 0;
    for (size_t i = 0; i < length; i++)
        if (!svxopIsNameCharacter(name[i]))
            return 0;
    return 1;
}

extern "C" size_t svxopUnpaddedLength(const char *name, size_t length)
{
    // A fixed field is padded with blanks, or with zero bytes by a sender
    // that fills it as a C string; either way the padding only ends it.
    while (length > 0 && (name[length - 1] == ' ' || name[length - 1] == '\0'))
        length--;
    return length;
}
