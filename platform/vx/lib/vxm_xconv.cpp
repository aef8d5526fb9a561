/*
 * Converts text between coded character set ids for the connection-based call and for the
 * data-conversion exit block. vxm_convert_for resolves the queue manager's CCSID to the
 * connection's, lets a matching "ccsid" entry from vxm_fault_find force a failure, and otherwise
 * runs vxm_convert_text. vxm_xcnvc copies as much as fits into the caller's buffer and warns on
 * truncation. vxm_xdx converts only the string format, copies unchanged data when labels match,
 * and reports through the block.
 */
#include "vxm_xconv.h"

#include <cstring>

#include "vxm_convert.h"
#include "vxm_faults.h"
#include "vxm_names.h"

namespace vxm {

static VXLONG resolve_ccsid(const Connection &c, VXLONG ccsid) {
  return ccsid == VXCCSI_Q_MGR ? c.ccsid : ccsid;
}

VXLONG vxm_convert_for(Connection &c, VXLONG fromCcsid, const char *in, size_t inLen,
                       VXLONG toCcsid, std::string *out) {
  VXLONG from = resolve_ccsid(c, fromCcsid), to = resolve_ccsid(c, toCcsid);
  std::string pair = std::to_string(from) + "/" + std::to_string(to);
  // The entry is matched on the resolved pair, e.g. from 819 to 1208 gives "819/1208"; a match
  // answers VXRC_NOT_CONVERTED without converting.
  if (vxm_fault_find(c, "ccsid", pair, nullptr, nullptr)) return VXRC_NOT_CONVERTED;
  return vxm_convert_text(from, in, inLen, to, out) == CONVERT_OK ? VXRC_NONE
                                                                   : VXRC_NOT_CONVERTED;
}

/* A bad length or a missing buffer for a length above 0. */
static bool bad_buffer(VXLONG length, const void *buffer) {
  // A zero length allows a null buffer.
  return length < 0 || (length > 0 && buffer == nullptr);
}

void vxm_xcnvc(VXHCONN hconn, VXLONG options, VXLONG sourceCcsid, VXLONG sourceLength,
               VXCHAR *source, VXLONG targetCcsid, VXLONG targetLength, VXCHAR *target,
               PVXLONG pDataLength, PVXLONG pCC, PVXLONG pRC) {
  ConnRef c = vxm_conn_acquire(hconn);
  if (!c) return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_HCONN_ERROR);
  if (bad_buffer(sourceLength, source) || bad_buffer(targetLength, target) ||
      pDataLength == nullptr)
    return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_BUFFER_ERROR);
  std::string out;
  VXLONG rc = vxm_convert_for(*c.get(), sourceCcsid, source, static_cast<size_t>(sourceLength),
                              targetCcsid, &out);
  if (rc != VXRC_NONE) return vxm_set_codes(pCC, pRC, VXCC_FAILED, rc);
  // The output is cut to the target size: 12 converted bytes into an 8-byte target place 8 and end
  // with a warning below.
  size_t placed = out.size() < static_cast<size_t>(targetLength) ? out.size()
                                                                 : static_cast<size_t>(targetLength);
  if (placed > 0) memcpy(target, out.data(), placed);
  *pDataLength = static_cast<VXLONG>(placed);
  // The rest of the target is filled with a blank converted into the target CCSID; a blank that
  // fails to convert or is longer than one byte leaves the rest untouched.
  if (options & VXDCC_FILL_TARGET_BUFFER) {
    std::string blank;
    if (vxm_convert_for(*c.get(), VXCCSI_ISO8859_1, " ", 1, targetCcsid, &blank) == VXRC_NONE &&
        blank.size() == 1)
      memset(target + placed, blank[0], static_cast<size_t>(targetLength) - placed);
  }
  // The data length reports only the bytes placed, not the full converted length.
  if (placed < out.size())
    return vxm_set_codes(pCC, pRC, VXCC_WARNING, VXRC_CONVERTED_MSG_TOO_BIG);
  vxm_set_codes(pCC, pRC, VXCC_OK, VXRC_NONE);
}

static void xdx_result(PVXDXP block, VXLONG cc, VXLONG rc, VXLONG response) {
  block->CompCode = cc;
  block->Reason = rc;
  block->ExitResponse = response;
}

void vxm_xdx(PVXDXP block, PVXMD md, VXLONG inLength, VXPTR in, VXLONG outLength, VXPTR out) {
  // With no block there is nowhere to report, so nothing is answered.
  if (block == nullptr) return;
  if (md == nullptr) return xdx_result(block, VXCC_FAILED, VXRC_MD_ERROR, VXXDR_CONVERSION_FAILED);
  if (bad_buffer(inLength, in) || bad_buffer(outLength, out))
    return xdx_result(block, VXCC_FAILED, VXRC_BUFFER_ERROR, VXXDR_CONVERSION_FAILED);
  ConnRef c = vxm_conn_acquire(block->Hconn);
  if (!c) return xdx_result(block, VXCC_FAILED, VXRC_HCONN_ERROR, VXXDR_CONVERSION_FAILED);
  std::string forced;
  VXLONG forcedReason = VXRC_NONE;
  // forced and forcedReason stay empty and VXRC_NONE unless a matching "xdx" entry is found.
  vxm_fault_find(*c.get(), "xdx", "", &forced, &forcedReason);
  if (forced == "fail")
    return xdx_result(block, VXCC_FAILED, forcedReason != VXRC_NONE ? forcedReason
                                                                    : VXRC_NOT_CONVERTED,
                      VXXDR_CONVERSION_FAILED);
  const char *data = static_cast<const char *>(in);
  std::string converted;
  // Labels match when the resolved CCSIDs and the encodings agree; the data is then copied
  // unchanged and the format is not checked.
  bool sameLabels = resolve_ccsid(*c.get(), md->CodedCharSetId) ==
                        resolve_ccsid(*c.get(), block->CodedCharSetId) &&
                    md->Encoding == block->Encoding;
  if (sameLabels) {
    converted.assign(data, static_cast<size_t>(inLength));
  } else {
    /* Only the character-string format is converted; its encoding does not
     * matter. */
    if (vxm_field_name(md->Format, VX_FORMAT_LENGTH) != vxm_field_name(VXFMT_STRING, 8))
      return xdx_result(block, VXCC_WARNING, VXRC_FORMAT_ERROR, VXXDR_CONVERSION_FAILED);
    // The message's CCSID is the source and the block's CCSID is the requested target.
    VXLONG rc = vxm_convert_for(*c.get(), md->CodedCharSetId, data,
                                static_cast<size_t>(inLength), block->CodedCharSetId, &converted);
    if (rc != VXRC_NONE) return xdx_result(block, VXCC_WARNING, rc, VXXDR_CONVERSION_FAILED);
  }
  size_t room = static_cast<size_t>(outLength);
  const bool forcedTruncation = forced == "truncate" || forced == "truncate-failed";
  // Leaves one byte short of data that would fit: 10 converted bytes into 64 bytes of room place 9
  // and take the truncation answer.
  if (forcedTruncation && !converted.empty() && converted.size() <= room)
    room = converted.size() - 1;
  size_t placed = converted.size() < room ? converted.size() : room;
  if (placed > 0) memcpy(out, converted.data(), placed);
  block->DataLength = static_cast<VXLONG>(placed);
  /* Converted data that does not fit is answered 1/2120 with the truncated
   * converted bytes in the output buffer, labelled converted (exit response
   * 0); the hook "truncate-failed" answers as earlier releases did, with
   * exit response 1. */
  if (placed < converted.size())
    return xdx_result(block, VXCC_WARNING, VXRC_CONVERTED_MSG_TOO_BIG,
                      forced == "truncate-failed" ? VXXDR_CONVERSION_FAILED : VXXDR_OK);
  // Reached only when every converted byte was placed.
  xdx_result(block, VXCC_OK, VXRC_NONE, VXXDR_OK);
}

}  // namespace vxm
