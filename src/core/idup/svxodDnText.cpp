// Distinguished names in the text form the toolkit reads when it looks a
// recipient's certificate up.
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>

#include "core/idup/svxodProtect.h"
#include "core/idup/svxodTrace.h"
#include "util/dn/svxud.h"

namespace {

// The code points as UTF-8; false when they have no UTF-8 form.
bool toUtf8(const uint32_t *cp, std::string *out)
{
    size_t n = svxudStrlen(cp), cap = 4 * n + 1;
    std::string buffer(cap, '\0');
    size_t produced = 0;
    if (svxudEncodeUtf8(cp, n, reinterpret_cast<unsigned char *>(&buffer[0]), cap, nullptr, &produced) !=
        SVXUD_UTF8_OK) {
        SVXOD_TRACE(9, "\nBuffer too short\n");
        return false;
    }
    out->assign(buffer, 0, produced);
    return true;
}

// True when the value, written as it is, would change the DN's structure or
// lose blanks.
bool needsQuotes(const std::string &v)
{
    return v.find_first_of(",+=;<>\"\\") != std::string::npos ||
           (!v.empty() && (v[0] == '#' || v[0] == ' ' || v.back() == ' '));
}

std::string quoted(const std::string &v)
{
    std::string q = "\"";
    for (char c : v) {
        if (c == '"' || c == '\\')
            q += '\\';
        q += c;
    }
    return q + '"';
}

// The text of one attribute, "type=value"; false when it cannot be written.
bool attributeText(const SvxudPair *pair, std::string *out)
{
    std::string type, value;
    if (pair == nullptr || pair->type == nullptr || pair->value == nullptr || !toUtf8(pair->type, &type) ||
        !toUtf8(pair->value, &value))
        return false;
    *out = type + "=" + (needsQuotes(value) ? quoted(value) : value);
    return true;
}

// Appends piece while the text, the piece and a NUL stay below size.
bool append(std::string *text, const std::string &piece, size_t size)
{
    if (text->size() + piece.size() + 1 >= size) {
        SVXOD_TRACE(9, "\nBuffer too short\n");
        return false;
    }
    *text += piece;
    return true;
}

bool dnText(const SvxudDn *dn, size_t size, std::string *text)
{
    if (dn->head == nullptr)
        return false;
    for (const SvxuListNode *r = dn->head; r != nullptr; r = r->next) {
        const SvxuList *rdn = static_cast<const SvxuList *>(r->element);
        if (rdn == nullptr || rdn->head == nullptr)
            return false;
        if (r != dn->head && !append(text, ",", size))
            return false;
        for (const SvxuListNode *a = rdn->head; a != nullptr; a = a->next) {
            std::string attribute;
            if (!attributeText(static_cast<const SvxudPair *>(a->element), &attribute) ||
                (a != rdn->head && !append(text, "+", size)) || !append(text, attribute, size))
                return false;
        }
    }
    return true;
}

} // namespace

extern "C" int normaliseDNString(char *out, const char *dn, size_t size)
{
    SVXOD_TRACE_ENTRY(8);
    int rc = -1;
    if (out != nullptr && dn != nullptr && dn[0] != '\0') {
        int status = 0, reason = 0;
        SvxudDn *parsed = svxudProcessDN(dn, &status, &reason);
        std::string text;
        if (parsed == nullptr) {
            SVXOD_TRACE(9, "\nSource DN can't be normalised as it is invalid: %s\n", dn);
        } else if (dnText(parsed, size, &text)) {
            memset(out, 0, size);
            memcpy(out, text.data(), text.size());
            rc = 0;
        }
        svxudDestroyDN(&parsed);
    }
    if (rc != 0)
        SVXOD_TRACE(1, "\nError normalising DN: %s\n", dn != nullptr ? dn : "");
    SVXOD_TRACE_EXIT_STATUS(8, rc);
    return rc;
}
