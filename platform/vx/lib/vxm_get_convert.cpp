/* Conversion of a got message to the encoding and CCSID the application
 * asked for (get option 0x4000). Only the character-string format is
 * converted; any other format (blank included) is left as it is with 2110.
 * A truncation reported by the retrieval (2079) stays the reason. */
#include <cstring>
#include <string>

#include "vxm_convert.h"
#include "vxm_names.h"
#include "vxm_props.h"

#include "vxm_internal.h"

namespace vxm {

static void warn(PVXLONG pCC, PVXLONG pRC, VXLONG reason) {
  if (*pCC == VXCC_OK) vxm_set_codes(pCC, pRC, VXCC_WARNING, reason);
}

void vxm_get_convert(VXHCONN hconn, PVXMD md, PVXGMO gmo, VXLONG reqEncoding, VXLONG reqCcsid,
                     VXLONG len, VXPTR buf, PVXLONG pDataLength, PVXLONG pCC, PVXLONG pRC) {
  if (gmo == nullptr || !(gmo->Options & VXGMO_CONVERT) || pCC == nullptr || pRC == nullptr ||
      pDataLength == nullptr)
    return;
  if (*pCC == VXCC_FAILED || (*pCC == VXCC_WARNING && *pRC == VXRC_TRUNCATED_MSG_FAILED)) return;
  ConnRef c = vxm_conn_acquire(hconn);
  if (!c) return;
  VXMD msg;
  if (md != nullptr)
    msg = *md;
  else
    vxm_md_from_handles(VXHM_NONE, gmo->MsgHandle, &msg);
  VXLONG target = reqCcsid == VXCCSI_Q_MGR || reqCcsid == VXCCSI_APPL ? c->ccsid : reqCcsid;
  VXLONG source = msg.CodedCharSetId == VXCCSI_Q_MGR ? c->ccsid : msg.CodedCharSetId;
  if (msg.Encoding == reqEncoding && source == target) return;
  if (vxm_field_name(msg.Format, VX_FORMAT_LENGTH) != vxm_field_name(VXFMT_STRING, 8))
    return warn(pCC, pRC, VXRC_FORMAT_ERROR);
  VXLONG returned = *pDataLength < len ? *pDataLength : len;
  std::string out;
  if (vxm_convert_text(source, static_cast<const char *>(buf), static_cast<size_t>(returned),
                       target, &out) != CONVERT_OK)
    return warn(pCC, pRC, VXRC_NOT_CONVERTED);
  VXLONG converted = static_cast<VXLONG>(out.size());
  VXLONG placed = converted < len ? converted : len;
  if (placed > 0) memcpy(buf, out.data(), static_cast<size_t>(placed));
  *pDataLength = converted + (*pDataLength - returned);
  msg.Encoding = reqEncoding;
  msg.CodedCharSetId = target;
  if (md != nullptr) {
    md->Encoding = reqEncoding;
    md->CodedCharSetId = target;
  } else {
    vxm_msg_handle_refresh(gmo->MsgHandle, msg);
  }
  if (gmo->Version >= VXGMO_VERSION_3) gmo->ReturnedLength = placed;
  if (converted > len) warn(pCC, pRC, VXRC_CONVERTED_MSG_TOO_BIG);
}

}  // namespace vxm
