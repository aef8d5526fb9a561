// The re-entrant conversions: dispatch by the handle's converter type,
// counts turned into ends and back, and the flush.
#include "zov/lib/zov_ebcdic_invariants.h"
#include "zov/lib/zov_internal.h"
#include "zov/lib/zov_members.h"

namespace {

// The three pointer types take their signatures from the member macros, so each table entry below
// has the exact form the converter families define; BytesFn serves both byte-to-byte directions.
typedef ZOV_TO_UCS2_MEMBER((*ToUcs2Fn));
typedef ZOV_FROM_UCS2_MEMBER((*FromUcs2Fn));
typedef ZOV_BYTES_MEMBER((*BytesFn));

// One converter family's four entry points. They are chosen together by a handle's type, so one
// conversion never mixes families.
struct Members {
  ToUcs2Fn toUcs2;
  FromUcs2Fn fromUcs2;
  BytesFn toUtf8;
  BytesFn fromUtf8;
};

// Maps a handle's type field to its family. Every type not listed, including ZOV_CS_OS and any
// unknown value, gets the OS members. The UTF-8 family uses utf8_to_utf8_r for both byte
// directions. The tables are function-local statics, built on first use and shared by all handles.
const Members &members(unsigned type) {
  static const Members sbcs{ascii_sbcs_to_ucs2_r, ascii_sbcs_from_ucs2_r, ascii_sbcs_to_utf8_r,
                            ascii_sbcs_from_utf8_r};
  static const Members dbcs{ascii_dbcs_to_ucs2_r, ascii_dbcs_from_ucs2_r, ascii_dbcs_to_utf8_r,
                            ascii_dbcs_from_utf8_r};
  static const Members mbcs{ascii_mbcs_to_ucs2_r, ascii_mbcs_from_ucs2_r, ascii_mbcs_to_utf8_r,
                            ascii_mbcs_from_utf8_r};
  static const Members edbcs{ebcdic_dbcs_to_ucs2_r, ebcdic_dbcs_from_ucs2_r,
                             ebcdic_dbcs_to_utf8_r, ebcdic_dbcs_from_utf8_r};
  static const Members utf8{utf8_to_ucs2_r, utf8_from_ucs2_r, utf8_to_utf8_r, utf8_to_utf8_r};
  static const Members esbcs{ebcdic_sbcs_to_ucs2_r, ebcdic_sbcs_from_ucs2_r,
                             ebcdic_sbcs_to_utf8_r, ebcdic_sbcs_from_utf8_r};
  static const Members gb{ascii_gb18030_to_ucs2_r, ascii_gb18030_from_ucs2_r,
                          ascii_gb18030_to_utf8_r, ascii_gb18030_from_utf8_r};
  static const Members os{os_to_ucs2_r, os_from_ucs2_r, os_to_utf8_r, os_from_utf8_r};
  switch (type) {
    case ZOV_CS_ASCII_SBCS: return sbcs;
    case ZOV_CS_ASCII_DBCS: return dbcs;
    case ZOV_CS_ASCII_MBCS: return mbcs;
    case ZOV_CS_EBCDIC_DBCS: return edbcs;
    case ZOV_CS_UTF8: return utf8;
    case ZOV_CS_EBCDIC_SBCS: return esbcs;
    case ZOV_CS_GB18030: return gb;
    default: return os;
  }
}

// Flushing toward UCS-2 or UTF-8 writes nothing. It only clears the input shift state and always
// reports done.
uint32_t flushTo(zov_cs_handle h) {
  zov_set_shift(&h->to_shift, 0);
  return ZOV_CONV_DONE;
}

// With no usable output buffer, null pointers are passed so that zov_flush_from can still reset
// the state or report FULL. Otherwise the count becomes an end pointer, and the bytes written are
// taken back off the count.
uint32_t flushFrom(zov_cs_handle h, char **output, uint32_t *outputLeft) {
  if (!output || !*output || !outputLeft) return zov_flush_from(h, nullptr, nullptr);
  uint8_t *o = reinterpret_cast<uint8_t *>(*output), *first = o;
  uint32_t status = zov_flush_from(h, &o, o + *outputLeft);
  *outputLeft -= uint32_t(o - first);
  *output = reinterpret_cast<char *>(o);
  return status;
}

// Runs a member over counted buffers.
template <class I, class O, class CI, class CO, class Fn>
uint32_t run(Fn fn, zov_cs_handle h, CI **input, uint32_t *inputLeft, CO **output,
             uint32_t *outputLeft) {
  // Counts become end pointers, the member advances p and o, and the distances moved are
  // subtracted again. For example, inputLeft 10 with 6 bytes consumed leaves inputLeft 4 and
  // *input 6 bytes further on. Flags are always 0 on this path.
  const I *p = reinterpret_cast<const I *>(*input), *start = p;
  O *o = reinterpret_cast<O *>(*output), *first = o;
  uint32_t status = fn(h, &p, p + *inputLeft, &o, o + *outputLeft, 0);
  *inputLeft -= uint32_t(p - start);
  *outputLeft -= uint32_t(o - first);
  *input = reinterpret_cast<CI *>(p);
  *output = reinterpret_cast<CO *>(o);
  return status;
}

}  // namespace

extern "C" {

// Only an EBCDIC double-byte handle still in shift-out needs a closing shift-in byte; every other
// case just clears from_shift. When the byte is due but there is no room, FULL is returned and
// from_shift stays set, so a later flush with room can still write it.
uint32_t zov_flush_from(zov_cs_handle h, uint8_t **out, uint8_t *outEnd) {
  if (h->type != ZOV_CS_EBCDIC_DBCS || !h->from_shift) {
    zov_set_shift(&h->from_shift, 0);
    return ZOV_CONV_DONE;
  }
  if (!out || *out >= outEnd) return ZOV_CONV_FULL;
  *(*out)++ = zov::kShiftIn;
  h->from_shift = 0;
  return ZOV_CONV_DONE;
}

// Internal entry points that take end pointers directly; the to-directions pass flags 0 and the
// from-directions pass the caller's flags through.
uint32_t zov_member_to_ucs2(zov_cs_handle h, const uint8_t **in, const uint8_t *inEnd,
                            zov_ucs2 **out, zov_ucs2 *outEnd) {
  return members(h->type).toUcs2(h, in, inEnd, out, outEnd, 0);
}

uint32_t zov_member_from_ucs2(zov_cs_handle h, const zov_ucs2 **in, const zov_ucs2 *inEnd,
                              uint8_t **out, uint8_t *outEnd, unsigned flags) {
  return members(h->type).fromUcs2(h, in, inEnd, out, outEnd, flags);
}

uint32_t zov_member_to_utf8(zov_cs_handle h, const uint8_t **in, const uint8_t *inEnd,
                            uint8_t **out, uint8_t *outEnd) {
  return members(h->type).toUtf8(h, in, inEnd, out, outEnd, 0);
}

uint32_t zov_member_from_utf8(zov_cs_handle h, const uint8_t **in, const uint8_t *inEnd,
                              uint8_t **out, uint8_t *outEnd, unsigned flags) {
  return members(h->type).fromUtf8(h, in, inEnd, out, outEnd, flags);
}

// The handle is resolved first, so a null handle means the default code set. A null input pointer,
// or a null *input, flushes instead of converting.
uint32_t zov_to_ucs2_r(zov_cs_handle h, const char **input, uint32_t *inputLeft,
                       zov_ucs2 **output, uint32_t *outputLeft) {
  h = zov_handle_or_default(h);
  if (!input || !*input) return flushTo(h);
  return run<uint8_t, zov_ucs2>(members(h->type).toUcs2, h, input, inputLeft, output, outputLeft);
}

uint32_t zov_from_ucs2_r(zov_cs_handle h, const zov_ucs2 **input, uint32_t *inputLeft,
                         char **output, uint32_t *outputLeft) {
  h = zov_handle_or_default(h);
  if (!input || !*input) return flushFrom(h, output, outputLeft);
  return run<zov_ucs2, uint8_t>(members(h->type).fromUcs2, h, input, inputLeft, output,
                                outputLeft);
}

uint32_t zov_to_utf8_r(zov_cs_handle h, const char **input, uint32_t *inputLeft, char **output,
                       uint32_t *outputLeft) {
  h = zov_handle_or_default(h);
  if (!input || !*input) return flushTo(h);
  return run<uint8_t, uint8_t>(members(h->type).toUtf8, h, input, inputLeft, output, outputLeft);
}

uint32_t zov_from_utf8_r(zov_cs_handle h, const char **input, uint32_t *inputLeft,
                         char **output, uint32_t *outputLeft) {
  h = zov_handle_or_default(h);
  if (!input || !*input) return flushFrom(h, output, outputLeft);
  return run<uint8_t, uint8_t>(members(h->type).fromUtf8, h, input, inputLeft, output,
                               outputLeft);
}
}
