// Parsing of a UTF-8 DN string into RDNs of trimmed type and value pairs.
#include "util/dn/svxud.h"

#include "util/dn/svxudTree.h"
#include "util/rkvxsvc/rk_svc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

// Writes the debug text of a syntax failure and fails with reason 13.
#define SVXUD_SYNTAX_ERROR(text)                                        \
    do {                                                                \
        RK_TRACE(vxu_svc_handle, RK_VXU_VXDN, 1, " %s\n", text);        \
        return SVXUD_R_SYNTAX;                                          \
    } while (0)

namespace {

const char kHexValueText[] = "Improper hexstring -- a character not being hex digit found in the sequence.";
const char kHexEscapeText[] = "Error parsing hexadecimal number.";

bool isWhitespace(uint32_t c)
{
    return c == 9 || c == 10 || c == 11 || c == 12 || c == 13 || c == 32;
}

bool isEscapable(uint32_t c)
{
    return c != 0 && c < 128 && strchr(",=+<>#;\\\"", static_cast<int>(c)) != nullptr;
}

bool isDigit(uint32_t c) { return c >= '0' && c <= '9'; }
bool isLetter(uint32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isHex(uint32_t c) { return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

unsigned hexDigit(uint32_t c)
{
    return isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
}

int memoryFailure()
{
    RK_MESSAGE(vxm_svc_handle, 0, KLVDM1001E);
    return SVXUD_R_NO_MEMORY;
}

// Decodes bytes given as hex digits; the text must be whole: every byte
// consumed and no U+0000, which would end the value early and let a longer
// DN compare equal to a shorter one. False when it is not. A U+FEFF that
// the bytes begin with is part of the value, as it is when written plainly;
// the decoder drops it as a byte-order mark, so it is put back.
bool decodeHexBytes(const std::vector<unsigned char> &bytes, std::vector<uint32_t> *out)
{
    out->assign(bytes.size() + 1, 0);
    size_t consumed = 0;
    size_t produced = 0;
    if (svxudDecodeUtf8(bytes.data(), bytes.size(), out->data(), out->size(), &consumed,
                        &produced) != SVXUD_UTF8_OK || consumed != bytes.size())
        return false;
    out->resize(produced);
    static const unsigned char kEncodedFeff[] = {0xEF, 0xBB, 0xBF};
    if (bytes.size() >= sizeof kEncodedFeff &&
        std::equal(kEncodedFeff, kEncodedFeff + sizeof kEncodedFeff, bytes.begin()))
        out->insert(out->begin(), 0xFEFF);
    for (uint32_t c : *out)
        if (c == 0)
            return false;
    return true;
}

class Parser {
public:
    Parser(const uint32_t *cp, size_t n) : cp_(cp), n_(n), token_(n + 1, 0) {}
    ~Parser()
    {
        svxudFreePair(pair_);
        svxudFreeRdn(rdn_);
        svxudDestroyDN(&dn_);
    }
    Parser(const Parser &) = delete;
    Parser &operator=(const Parser &) = delete;

    int run();
    SvxudDn *release()
    {
        SvxudDn *dn = dn_;
        dn_ = nullptr;
        return dn;
    }

private:
    int start();
    int step(size_t *i);
    int checkType(size_t i) const;
    int hexValue(size_t i, size_t *resume);
    int escaped(size_t *i);
    int separator(uint32_t c);
    int finish();
    int takeToken(uint32_t **out);
    int endPair();
    int endRdn();
    void append(uint32_t c) { token_[tokLen_++] = c; }

    const uint32_t *cp_;
    size_t n_;
    std::vector<uint32_t> token_;
    size_t tokLen_ = 0;
    bool escape_ = false;
    bool quote_ = false;
    bool readingType_ = true;
    SvxudPair *pair_ = nullptr;
    SvxuList *rdn_ = nullptr;
    SvxudDn *dn_ = nullptr;
};

int Parser::start()
{
    pair_ = static_cast<SvxudPair *>(calloc(1, sizeof(SvxudPair)));
    dn_ = SvxuListCreate();
    rdn_ = SvxuListCreate();
    if (pair_ == nullptr || dn_ == nullptr || rdn_ == nullptr)
        return memoryFailure();
    return SVXUD_R_OK;
}

int Parser::run()
{
    int reason = start();
    for (size_t i = 0; reason == SVXUD_R_OK && i < n_;)
        reason = step(&i);
    return reason != SVXUD_R_OK ? reason : finish();
}

int Parser::step(size_t *i)
{
    uint32_t c = cp_[*i];
    if (!escape_ && (c == '\\' || c == '"')) {
        if (c == '\\')
            escape_ = true;
        else
            quote_ = !quote_;
        (*i)++;
        return SVXUD_R_OK;
    }
    if (tokLen_ == 0 && readingType_) {
        int reason = checkType(*i);
        if (reason != SVXUD_R_OK)
            return reason;
    }
    // An escaped number sign is text, never the start of a hex value.
    if (tokLen_ == 0 && !readingType_ && !escape_) {
        size_t resume = 0;
        int reason = hexValue(*i, &resume);
        if (reason != SVXUD_R_OK || resume != 0) {
            *i = resume;
            return reason;
        }
    }
    if (escape_)
        return escaped(i);
    (*i)++;
    if (quote_) {
        append(c);
        return SVXUD_R_OK;
    }
    switch (c) {
    case ';': case ',': case '+':
        return separator(c);
    case '=':
        if (!readingType_)
            SVXUD_SYNTAX_ERROR("Equals sign occured while reading attribute value.");
        readingType_ = false;
        return takeToken(&pair_->type);
    case '<': case '>': case '#':
        return SVXUD_R_UNACCEPTABLE;
    default:
        append(c);
        return SVXUD_R_OK;
    }
}

// An attribute type starts at i: an OID (digits and single dots) or a name
// (a letter, then letters and digits), then optional whitespace and '='.
int Parser::checkType(size_t i) const
{
    size_t j = i;
    while (j < n_ && isWhitespace(cp_[j]))
        j++;
    bool oid = j < n_ && isDigit(cp_[j]);
    if (oid) {
        for (; j < n_ && !isWhitespace(cp_[j]) && cp_[j] != '='; j++)
            if (!(isDigit(cp_[j]) || (cp_[j] == '.' && cp_[j - 1] != '.')))
                SVXUD_SYNTAX_ERROR("Attribute type starts with a number but is not an OID.");
    } else {
        if (j >= n_ || !isLetter(cp_[j]))
            SVXUD_SYNTAX_ERROR("Attribute type has invalid name.");
        for (; j < n_ && !isWhitespace(cp_[j]) && cp_[j] != '='; j++)
            if (!isLetter(cp_[j]) && !isDigit(cp_[j]))
                SVXUD_SYNTAX_ERROR("Attribute type has invalid name.");
    }
    while (j < n_ && isWhitespace(cp_[j]))
        j++;
    if (j >= n_ || cp_[j] != '=') {
        if (oid)
            SVXUD_SYNTAX_ERROR("Attribute type starts with a number but is not an OID.");
        SVXUD_SYNTAX_ERROR("Attribute type has invalid name.");
    }
    return SVXUD_R_OK;
}

// A value written as '#' and hex pairs. Sets *resume past the last hex
// digit when the value was taken; leaves it 0 when the value is no hex value.
int Parser::hexValue(size_t i, size_t *resume)
{
    size_t j = i;
    while (j < n_ && isWhitespace(cp_[j]))
        j++;
    if (j < n_ && cp_[j] != '#')
        return SVXUD_R_OK;
    std::vector<unsigned char> bytes;
    size_t k = j + 1;
    for (; k + 1 < n_ && isHex(cp_[k]) && isHex(cp_[k + 1]); k += 2)
        bytes.push_back(static_cast<unsigned char>(hexDigit(cp_[k]) << 4 | hexDigit(cp_[k + 1])));
    size_t m = k;
    while (m < n_ && isWhitespace(cp_[m]))
        m++;
    if (j >= n_ || bytes.empty() || (m < n_ && cp_[m] != ';' && cp_[m] != ',' && cp_[m] != '+'))
        SVXUD_SYNTAX_ERROR(kHexValueText);
    std::vector<uint32_t> decoded;
    if (!decodeHexBytes(bytes, &decoded))
        SVXUD_SYNTAX_ERROR(kHexValueText);
    if (decoded.empty())
        return SVXUD_R_OK;
    for (uint32_t c : decoded)
        append(c);
    *resume = k;
    return SVXUD_R_OK;
}

// The code point after a backslash: an escapable character, or the start of
// a run of \XX bytes.
int Parser::escaped(size_t *i)
{
    uint32_t c = cp_[*i];
    escape_ = false;
    if (readingType_)
        SVXUD_SYNTAX_ERROR("Escaped characted in attribute type.");
    if (isEscapable(c)) {
        append(c);
        (*i)++;
        return SVXUD_R_OK;
    }
    if (!isHex(c))
        SVXUD_SYNTAX_ERROR("Invalid character or sequence escaped.");
    size_t j = *i - 1;
    if (j + 2 >= n_ || !isHex(cp_[j + 2]))
        SVXUD_SYNTAX_ERROR(kHexEscapeText);
    std::vector<unsigned char> bytes;
    for (; j + 2 < n_ && cp_[j] == '\\' && isHex(cp_[j + 1]) && isHex(cp_[j + 2]); j += 3)
        bytes.push_back(static_cast<unsigned char>(hexDigit(cp_[j + 1]) << 4 | hexDigit(cp_[j + 2])));
    std::vector<uint32_t> decoded;
    if (!decodeHexBytes(bytes, &decoded))
        SVXUD_SYNTAX_ERROR(kHexEscapeText);
    for (uint32_t d : decoded)
        append(d);
    *i = j;
    return SVXUD_R_OK;
}

int Parser::separator(uint32_t c)
{
    if (readingType_)
        SVXUD_SYNTAX_ERROR("Comma, semicolon or plus occured while reading attribute value.");
    int reason = endPair();
    if (reason == SVXUD_R_OK && c != '+')
        reason = endRdn();
    return reason;
}

int Parser::finish()
{
    if (escape_)
        SVXUD_SYNTAX_ERROR("DN string ends with escaping backslash.");
    if (quote_)
        SVXUD_SYNTAX_ERROR("Unmatched quote in the DN string.");
    if (readingType_)
        SVXUD_SYNTAX_ERROR("DN string ended with attribute type.");
    int reason = endPair();
    if (reason != SVXUD_R_OK)
        return reason;
    if (dn_->listPushBack(dn_, rdn_) == nullptr)
        return memoryFailure();
    rdn_ = nullptr;
    return SVXUD_R_OK;
}

// The token, trimmed of whitespace, as a new code-point string; the token
// is cleared.
int Parser::takeToken(uint32_t **out)
{
    size_t begin = 0;
    size_t end = tokLen_;
    while (begin < end && isWhitespace(token_[begin]))
        begin++;
    while (end > begin && isWhitespace(token_[end - 1]))
        end--;
    tokLen_ = 0;
    uint32_t *s = static_cast<uint32_t *>(calloc(end - begin + 1, sizeof(uint32_t)));
    if (s == nullptr)
        return memoryFailure();
    memcpy(s, &token_[begin], (end - begin) * sizeof(uint32_t));
    free(*out);
    *out = s;
    return SVXUD_R_OK;
}

// The token becomes the value; the pair joins the RDN and a new one starts.
int Parser::endPair()
{
    int reason = takeToken(&pair_->value);
    if (reason != SVXUD_R_OK)
        return reason;
    readingType_ = true;
    if (rdn_->listPushBack(rdn_, pair_) == nullptr)
        return memoryFailure();
    pair_ = static_cast<SvxudPair *>(calloc(1, sizeof(SvxudPair)));
    return pair_ == nullptr ? memoryFailure() : SVXUD_R_OK;
}

int Parser::endRdn()
{
    if (dn_->listPushBack(dn_, rdn_) == nullptr)
        return memoryFailure();
    rdn_ = SvxuListCreate();
    return rdn_ == nullptr ? memoryFailure() : SVXUD_R_OK;
}

void setResult(int *status, int *reasonOut, int reason)
{
    if (status != nullptr)
        *status = reason == SVXUD_R_OK ? 0 : 2;
    if (reasonOut != nullptr)
        *reasonOut = reason;
}

} // namespace

extern "C" SvxudDn *svxudProcessDN(const char *dn, int *status, int *reasonOut)
{
    if (dn == nullptr) {
        setResult(status, reasonOut, SVXUD_R_SYNTAX);
        return nullptr;
    }
    try {
        size_t len = strlen(dn);
        std::vector<uint32_t> cp(len + 1, 0);
        size_t produced = 0;
        if (svxudDecodeUtf8(reinterpret_cast<const unsigned char *>(dn), len, cp.data(),
                            cp.size(), nullptr, &produced) != SVXUD_UTF8_OK) {
            setResult(status, reasonOut, SVXUD_R_NOT_UTF8);
            return nullptr;
        }
        Parser parser(cp.data(), produced);
        int reason = parser.run();
        setResult(status, reasonOut, reason);
        return reason == SVXUD_R_OK ? parser.release() : nullptr;
    } catch (const std::bad_alloc &) {
        setResult(status, reasonOut, memoryFailure());
        return nullptr;
    }
}
