/* VXINQ: attributes of the queue manager and of queues. */
#include <cstring>
#include <string>
#include <vector>

#include "vxm_messages.h"
#include "vxm_names.h"
#include "vxm_ops.h"
#include "vxm_qmgr.h"

namespace vxm {

namespace {

/* Integer selectors answer a number, character selectors 48 characters. */
struct Answer {
  // False when the selector does not apply to the object; vxm_inq then fails the whole call with
  // VXRC_SELECTOR_ERROR and writes no output.
  bool known = false;
  // Chooses the output: true sends text to the character area, false sends number to the integer
  // array.
  bool isChar = false;
  VXLONG number = 0;
  std::string text;
};

// Answers one queue-manager selector from the connection and its store. The two event selectors
// count as known only while the store's EVENTSELECTORS attribute is anything but "NO" (an absent
// one reads as "YES"), and they answer VXEVR_DISABLED when their attribute is unset.
Answer qmgr_attribute(Connection &c, VXLONG selector) {
  Answer a;
  a.known = true;
  bool eventSelectors = vxm_attr_get(c.store, "EVENTSELECTORS", "YES") != "NO";
  switch (selector) {
    case VXIA_CODED_CHAR_SET_ID: a.number = c.ccsid; break;
    case VXIA_CONFIGURATION_EVENT:
      a.known = eventSelectors;
      a.number = static_cast<VXLONG>(vxm_attr_int(c.store, "CONFIGEV", VXEVR_DISABLED));
      break;
    case VXIA_COMMAND_EVENT:
      a.known = eventSelectors;
      a.number = static_cast<VXLONG>(vxm_attr_int(c.store, "COMMANDEV", VXEVR_DISABLED));
      break;
    case VXCA_DEAD_LETTER_Q_NAME:
      a.isChar = true;
      a.text = vxm_attr_get(c.store, "DEADQ", "");
      break;
    case VXCA_Q_MGR_NAME:
      a.isChar = true;
      a.text = c.qmName;
      break;
    default: a.known = false;
  }
  return a;
}

// Answers one queue selector. A queue that vxm_queue_find no longer finds leaves known false, so
// even a valid selector then fails with a selector error.
Answer queue_attribute(Connection &c, const std::string &name, VXLONG selector) {
  Answer a;
  QueueInfo q;
  if (!vxm_queue_find(c.store, name, &q)) return a;
  a.known = true;
  switch (selector) {
    case VXIA_CURRENT_Q_DEPTH: {
      // The depth leaves out uncommitted puts (MSGS_PUT); the -1 that vxm_msg_count gives when the
      // mapping cannot be locked is answered as 0.
      int64_t depth = vxm_msg_count(c.store, name, MSGS_PUT);
      a.number = depth > 0 ? static_cast<VXLONG>(depth) : 0;
      break;
    }
    case VXIA_DEF_PERSISTENCE: a.number = q.defPersistence; break;
    case VXIA_DEF_PRIORITY: a.number = q.defPriority; break;
    case VXIA_MAX_MSG_LENGTH: a.number = static_cast<VXLONG>(q.maxMsgLength); break;
    case VXIA_MAX_Q_DEPTH: a.number = static_cast<VXLONG>(q.maxDepth); break;
    case VXIA_Q_TYPE: a.number = q.kind; break;
    case VXCA_Q_NAME:
      a.isChar = true;
      a.text = name;
      break;
    default: a.known = false;
  }
  return a;
}

// Checks selectors, then integers, then characters, so the first bad one names the reason; a count
// of zero allows a null array.
VXLONG check_counts(VXLONG selCount, PVXLONG sels, VXLONG intCount, PVXLONG ints,
                    VXLONG charLen, VXCHAR *chars) {
  if (selCount < 0 || (selCount > 0 && sels == nullptr)) return VXRC_SELECTOR_COUNT_ERROR;
  if (intCount < 0 || (intCount > 0 && ints == nullptr)) return VXRC_INT_ATTR_COUNT_ERROR;
  if (charLen < 0 || (charLen > 0 && chars == nullptr)) return VXRC_CHAR_ATTR_LENGTH_ERROR;
  return VXRC_NONE;
}

}  // namespace

void vxm_inq(VXHCONN hconn, VXHOBJ hobj, VXLONG selCount, PVXLONG sels, VXLONG intCount,
             PVXLONG ints, VXLONG charLen, VXCHAR *chars, PVXLONG pCC, PVXLONG pRC) {
  // The ConnRef holds the connection's recursive mutex until return, so the object table and the
  // answers stay consistent for the whole call.
  ConnRef c = vxm_conn_acquire(hconn);
  if (!c) return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_HCONN_ERROR);
  auto it = c->objects.find(hobj);
  if (it == c->objects.end()) return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_HOBJ_ERROR);
  const ObjectHandle h = it->second;
  if (!(h.options & VXOO_INQUIRE))
    return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_NOT_OPEN_FOR_INQUIRE);
  VXLONG rc = check_counts(selCount, sels, intCount, ints, charLen, chars);
  if (rc != VXRC_NONE) return vxm_set_codes(pCC, pRC, VXCC_FAILED, rc);
  // Runs only after the argument checks, so malformed arguments fail without the generation and
  // fault-hook checks; it sets the codes itself when it refuses.
  if (!vxm_call_begin(*c.get(), "INQ", h.name, pCC, pRC)) return;
  std::vector<VXLONG> numbers;
  std::string text;
  for (VXLONG i = 0; i < selCount; ++i) {
    Answer a = h.objectType == VXOT_Q_MGR ? qmgr_attribute(*c.get(), sels[i])
                                          : queue_attribute(*c.get(), h.name, sels[i]);
    if (!a.known) return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_SELECTOR_ERROR);
    if (!a.isChar) {
      numbers.push_back(a.number);
      continue;
    }
    // Each character answer takes a VX_OBJECT_NAME_LENGTH slot, blank padded and cut to that
    // length, so two character selectors need charLen of at least twice that length.
    std::string field(VX_OBJECT_NAME_LENGTH, ' ');
    vxm_set_field_blank(&field[0], field.size(), a.text);
    text += field;
  }
  // The sizes are checked only after every selector is answered and before anything is copied, so
  // a short area leaves the caller's arrays untouched. Example: three selectors with one character
  // answer and intCount 1 give two numbers, which fail with VXRC_INT_ATTR_COUNT_ERROR.
  if (static_cast<VXLONG>(numbers.size()) > intCount)
    return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_INT_ATTR_COUNT_ERROR);
  if (static_cast<VXLONG>(text.size()) > charLen)
    return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_CHAR_ATTR_LENGTH_ERROR);
  // Answers are packed in selector order within each kind: integers from ints[0], character fields
  // one after another in chars; entries past those used keep their old contents.
  if (!numbers.empty()) memcpy(ints, numbers.data(), numbers.size() * sizeof(VXLONG));
  if (!text.empty()) memcpy(chars, text.data(), text.size());
  vxm_set_codes(pCC, pRC, VXCC_OK, VXRC_NONE);
}

}  // namespace vxm
