// Strict UTF-8 (RFC 3629) decoding into and encoding from code points.
#include "util/dn/svxud.h"

#include <cstring>

namespace {

const uint32_t kByteOrderMark = 0xFEFF;
const uint32_t kMaxCodePoint = 0x10FFFF;

// Length of the sequence that the lead byte starts and the allowed range of
// its second byte; 0 when the byte cannot lead a sequence (80-BF, F8-FF),
// -1 when it leads a sequence no valid text has (C0, C1, F5-F7).
struct Lead {
    int length;
    unsigned char low;
    unsigned char high;
};

Lead leadOf(unsigned char b)
{
    if (b < 0x80) return {1, 0, 0};
    if (b < 0xC0) return {0, 0, 0};
    if (b < 0xC2) return {-1, 0, 0};
    if (b < 0xE0) return {2, 0x80, 0xBF};
    if (b == 0xE0) return {3, 0xA0, 0xBF};
    if (b == 0xED) return {3, 0x80, 0x9F};
    if (b < 0xF0) return {3, 0x80, 0xBF};
    if (b == 0xF0) return {4, 0x90, 0xBF};
    if (b < 0xF4) return {4, 0x80, 0xBF};
    if (b == 0xF4) return {4, 0x80, 0x8F};
    if (b < 0xF8) return {-1, 0, 0};
    return {0, 0, 0};
}

// Decodes the sequence at in[0..avail); result 0 with the code point and its
// length, or the codec's failure.
int decodeOne(const unsigned char *in, size_t avail, uint32_t *cp, size_t *len)
{
    Lead lead = leadOf(in[0]);
    if (lead.length == 0)
        return SVXUD_UTF8_BAD_LEAD;
    if (lead.length < 0 || static_cast<size_t>(lead.length) > avail)
        return SVXUD_UTF8_MALFORMED;
    if (lead.length == 1) {
        *cp = in[0];
        *len = 1;
        return SVXUD_UTF8_OK;
    }
    if (in[1] < lead.low || in[1] > lead.high)
        return SVXUD_UTF8_MALFORMED;
    static const unsigned char leadMask[] = {0, 0, 0x1F, 0x0F, 0x07};
    uint32_t value = in[0] & leadMask[lead.length];
    for (int k = 1; k < lead.length; k++) {
        if ((in[k] & 0xC0) != 0x80)
            return SVXUD_UTF8_MALFORMED;
        value = (value << 6) | (in[k] & 0x3F);
    }
    *cp = value;
    *len = static_cast<size_t>(lead.length);
    return SVXUD_UTF8_OK;
}

void report(size_t *out, size_t value)
{
    if (out != nullptr)
        *out = value;
}

int encodedLength(uint32_t cp)
{
    if (cp < 0x80) return 1;
    if (cp < 0x800) return 2;
    if (cp < 0x10000) return 3;
    return 4;
}

} // namespace

extern "C" int svxudDecodeUtf8(const unsigned char *in, size_t inLen, uint32_t *out,
                               size_t outCap, size_t *consumed, size_t *produced)
{
    size_t used = 0;
    size_t made = 0;
    int result = SVXUD_UTF8_OK;
    if (outCap > 0)
        memset(out, 0, outCap * sizeof(uint32_t));
    if (inLen > 0 && outCap > 0 && in[0] == 0) {
        used = made = 1;
    } else if (inLen > 0 && outCap > 0) {
        for (;;) {
            size_t len = 0;
            result = decodeOne(in + used, inLen - used, &out[made], &len);
            if (result != SVXUD_UTF8_OK)
                break;
            used += len;
            made++;
            if (used == inLen || made == outCap)
                break;
            if (in[used] == 0) {
                used++;
                made++;
                break;
            }
        }
    }
    if (result == SVXUD_UTF8_OK && made > 0 && out[0] == kByteOrderMark) {
        memmove(out, out + 1, (outCap - 1) * sizeof(uint32_t));
        out[outCap - 1] = 0;
        made--;
    }
    report(consumed, used);
    report(produced, made);
    return result;
}

// Surrogates (D800-DFFF) have no UTF-8 form either: encoding them would give
// bytes that no strict decoder, ours included, accepts.
extern "C" int svxudEncodeUtf8(const uint32_t *in, size_t inLen, unsigned char *out,
                               size_t outCap, size_t *consumed, size_t *produced)
{
    size_t taken = 0;
    size_t written = 0;
    int result = SVXUD_UTF8_OK;
    if (outCap > 0)
        memset(out, 0, outCap);
    while (taken < inLen && outCap > 0 && in[taken] != 0 && written < outCap) {
        uint32_t cp = in[taken];
        if (cp > kMaxCodePoint || (cp >= 0xD800 && cp <= 0xDFFF)) {
            result = SVXUD_UTF8_BAD_CODE;
            break;
        }
        int len = encodedLength(cp);
        if (written + static_cast<size_t>(len) > outCap) {
            result = SVXUD_UTF8_NO_ROOM;
            break;
        }
        static const unsigned char leadBits[] = {0, 0x00, 0xC0, 0xE0, 0xF0};
        for (int k = len - 1; k > 0; k--) {
            out[written + static_cast<size_t>(k)] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            cp >>= 6;
        }
        out[written] = static_cast<unsigned char>(leadBits[len] | cp);
        written += static_cast<size_t>(len);
        taken++;
    }
    report(consumed, taken);
    report(produced, written);
    return result;
}
