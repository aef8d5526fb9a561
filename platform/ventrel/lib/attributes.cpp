// Credential attribute store and per-thread last-operation results.
#include "attributes.h"

#include <openssl/crypto.h>

#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "rev_url.h"
#include "ventrel_idup.h"

namespace {

// KIND_LAST_OP rows hold no stored value. Reads of them go to the calling thread's LastOp record,
// and no setter accepts them, because setValue and vtrAttrsSetText ask for other kinds.
enum AttrKind { KIND_BOOL, KIND_INT, KIND_TEXT, KIND_LAST_OP };
enum TextCheck { TEXT_ANY, TEXT_URL, TEXT_HOST };

// min and max bound set values inclusively, and initial is what vtrAttrsNew writes. initial need
// not lie in that range: the port rows start at 0 but a set call accepts only 1 to 65535.
struct AttrDef {
  int attr;
  AttrKind kind;
  int32_t min;      // KIND_BOOL / KIND_INT: allowed range
  int32_t max;
  int32_t initial;  // value when never set
  size_t maxText;   // KIND_TEXT: longest text (the engine's field size)
  TextCheck check;
  bool secret;      // never read back, cleansed when dropped
};

const int32_t kMaxInt = INT32_MAX;

// A row's position is the index into VtrAttrs::values and texts. Each attr number should appear
// once, because attrIndex returns the first match.
const AttrDef kAttrDefs[] = {
    {OCSP_ENABLE, KIND_BOOL, 0, 1, 0, 0, TEXT_ANY, false},
    {OCSP_URL, KIND_TEXT, 0, 0, 0, 1024, TEXT_URL, false},
    {OCSP_PROXY_SERVER_NAME, KIND_TEXT, 0, 0, 0, 256, TEXT_HOST, false},
    {OCSP_PROXY_SERVER_PORT, KIND_INT, 1, 65535, 0, 0, TEXT_ANY, false},
    {OCSP_NONCE_GENERATION_ENABLE, KIND_BOOL, 0, 1, 1, 0, TEXT_ANY, false},
    {OCSP_NONCE_CHECK_ENABLE, KIND_BOOL, 0, 1, 1, 0, TEXT_ANY, false},
    {OCSP_NONCE_SIZE, KIND_INT, 1, 32, 16, 0, TEXT_ANY, false},
    {OCSP_RETRIEVE_VIA_GET, KIND_BOOL, 0, 1, 0, 0, TEXT_ANY, false},
    {OCSP_MAX_RESPONSE_SIZE, KIND_INT, 1, kMaxInt, 100 * 1024, 0, TEXT_ANY, false},
    {OCSP_CLIENT_CACHE_SIZE, KIND_INT, 0, kMaxInt, 0, 0, TEXT_ANY, false},
    {OCSP_TIMEOUT, KIND_INT, 1, kMaxInt, 10, 0, TEXT_ANY, false},
    {URI_CDP_DISABLE, KIND_BOOL, 0, 1, 1, 0, TEXT_ANY, false},
    {LDAP_SERVER_VERSION, KIND_INT, 2, 3, 0, 0, TEXT_ANY, false},
    {LDAP_SERVER, KIND_TEXT, 0, 0, 0, 256, TEXT_HOST, false},
    {LDAP_SERVER_PORT, KIND_INT, 1, 65535, 0, 0, TEXT_ANY, false},
    {LDAP_USER, KIND_TEXT, 0, 0, 0, 1024, TEXT_ANY, false},
    {LDAP_USER_PW, KIND_TEXT, 0, 0, 0, 256, TEXT_ANY, true},
    {LDAP_DRIVER_PATH, KIND_TEXT, 0, 0, 0, 8192, TEXT_ANY, false},
    {CRL_CACHE_ENTRY_LIFETIME, KIND_INT, 0, kMaxInt, 0, 0, TEXT_ANY, false},
    {CRL_CACHE_SIZE, KIND_INT, 0, kMaxInt, 0, 0, TEXT_ANY, false},
    {HTTP_PROXY_SERVER_NAME, KIND_TEXT, 0, 0, 0, 256, TEXT_HOST, false},
    {HTTP_PROXY_SERVER_PORT, KIND_INT, 1, 65535, 0, 0, TEXT_ANY, false},
    {HTTP_CDP_MAX_RESPONSE_SIZE, KIND_INT, 1, kMaxInt, 10 * 1024 * 1024, 0, TEXT_ANY, false},
    {HTTP_CDP_TIMEOUT, KIND_INT, 1, kMaxInt, 10, 0, TEXT_ANY, false},
    {HTTP_CRL_CACHE_SIZE, KIND_INT, 0, kMaxInt, 0, 0, TEXT_ANY, false},
    {VALIDATION_LOG, KIND_LAST_OP, 0, 0, 0, 0, TEXT_ANY, false},
    {UNKNOWNREVOCATIONSTATUS_SUBJECT, KIND_LAST_OP, 0, 0, 0, 0, TEXT_ANY, false},
    {VALIDATIONFAIL_SUBJECT, KIND_LAST_OP, 0, 0, 0, 0, TEXT_ANY, false},
};
const size_t kAttrCount = sizeof kAttrDefs / sizeof kAttrDefs[0];

// Index of attr in kAttrDefs, or -1.
int attrIndex(int attr) {
  for (size_t i = 0; i < kAttrCount; ++i)
    if (kAttrDefs[i].attr == attr) return static_cast<int>(i);
  return -1;
}

// Returns null when the number is unknown or names another kind; for example, vtrAttrsSetInt on
// OCSP_ENABLE, a bool row, is refused.
const AttrDef *attrDef(int attr, AttrKind kind) {
  int i = attrIndex(attr);
  return i >= 0 && kAttrDefs[i].kind == kind ? &kAttrDefs[i] : nullptr;
}

bool textAcceptable(const AttrDef &def, const std::string &text) {
  // Empty text is refused, so a set call never stores "". The length bound counts bytes before the
  // first NUL.
  if (text.empty() || text.size() > def.maxText) return false;
  VtrHttpUrl url;
  switch (def.check) {
    // The parsed URL is discarded; only whether it parses matters.
    case TEXT_URL: return vtrParseHttpUrl(text, &url);
    case TEXT_HOST: return vtrValidHost(text);
    case TEXT_ANY: return true;
  }
  return false;
}

void dropText(std::string *text) {
  // clear() alone would leave the old bytes in the string's storage, so they are overwritten
  // first.
  if (!text->empty()) OPENSSL_cleanse(&(*text)[0], text->size());
  text->clear();
}

struct LastOp {
  std::string log;           // 248
  std::string undetermined;  // 224
  std::string failed;        // 235
};

// One thread's last operation on one store. The weak pointer tells whether
// the store still exists; a freed store's records are dropped when the
// thread next needs room.
struct ThreadRecord {
  // Compared by address with the store's token. The alive check in threadLastOp stops a new store,
  // whose token reuses a freed one's address, from matching the old record.
  const void *key;
  std::weak_ptr<const char> alive;
  LastOp op;
};

// Each thread has its own vector, so records are read and written without the store's mutex.
thread_local std::vector<ThreadRecord> tlsRecords;

void appendLine(std::string *text, const std::string &line) {
  if (!text->empty()) text->push_back('\n');
  text->append(line);
}

}  // namespace

struct VtrAttrs {
  std::mutex mutex;
  // Indexed like kAttrDefs: values serves bool and int rows, texts serves text rows.
  int32_t values[kAttrCount];
  std::string texts[kAttrCount];
  std::shared_ptr<const char> token;  // identity of this store for the thread records
};

VtrAttrs *vtrAttrsNew() {
  VtrAttrs *attrs = new (std::nothrow) VtrAttrs;
  if (attrs == nullptr) return nullptr;
  try {
    // make_shared throws on failure, unlike the nothrow new above, so the throw is caught to keep
    // null as the only failure result.
    attrs->token = std::make_shared<const char>('\0');
  } catch (const std::bad_alloc &) {
    delete attrs;
    return nullptr;
  }
  for (size_t i = 0; i < kAttrCount; ++i) attrs->values[i] = kAttrDefs[i].initial;
  return attrs;
}

void vtrAttrsFree(VtrAttrs *attrs) {
  if (attrs == nullptr) return;
  // Every text is cleansed before the store is deleted, not only the secret ones.
  for (size_t i = 0; i < kAttrCount; ++i) dropText(&attrs->texts[i]);
  delete attrs;
}

namespace {

int setValue(VtrAttrs *attrs, int attr, AttrKind kind, int32_t value) {
  const AttrDef *def = attrDef(attr, kind);
  // The range check needs no lock. For example, OCSP_NONCE_SIZE accepts 1 to 32, so 33 returns
  // OXLE_BAD_PARAMETER and the old value stays.
  if (attrs == nullptr || def == nullptr || value < def->min || value > def->max) return OXLE_BAD_PARAMETER;
  std::lock_guard<std::mutex> lock(attrs->mutex);
  // def - kAttrDefs turns the row pointer back into that attribute's slot index.
  attrs->values[def - kAttrDefs] = value;
  return 0;
}

int getValue(VtrAttrs *attrs, int attr, AttrKind kind, int32_t *value) {
  const AttrDef *def = attrDef(attr, kind);
  if (attrs == nullptr || def == nullptr || value == nullptr) return OXLE_BAD_PARAMETER;
  std::lock_guard<std::mutex> lock(attrs->mutex);
  *value = attrs->values[def - kAttrDefs];
  return 0;
}

// The calling thread's record for attrs, made when create is set (else null).
LastOp *threadLastOp(VtrAttrs *attrs, bool create) {
  for (ThreadRecord &record : tlsRecords)
    if (record.key == attrs->token.get() && !record.alive.expired()) return &record.op;
  if (!create) return nullptr;
  std::vector<ThreadRecord> &records = tlsRecords;
  // Before adding, records of freed stores are erased. The scan runs backwards so that an erase
  // doesn't shift entries still to be visited; this is the lazy cleanup that vtrAttrsFree leaves
  // to each thread.
  for (size_t i = records.size(); i-- > 0;)
    if (records[i].alive.expired()) records.erase(records.begin() + static_cast<std::ptrdiff_t>(i));
  // The weak pointer is made from the token, so it expires once the store, and with it the token,
  // is deleted.
  records.push_back(ThreadRecord{attrs->token.get(), attrs->token, LastOp()});
  // The returned pointer stays valid only until the next push into this thread's vector, which may
  // reallocate.
  return &records.back().op;
}

std::string lastOpText(VtrAttrs *attrs, int attr) {
  // create is false, so a read never adds a record; a thread that has recorded nothing gets "".
  const LastOp *op = threadLastOp(attrs, false);
  if (op == nullptr) return std::string();
  if (attr == VALIDATION_LOG) return op->log;
  if (attr == UNKNOWNREVOCATIONSTATUS_SUBJECT) return op->undetermined;
  // Only VALIDATIONFAIL_SUBJECT reaches here, since vtrAttrsGetText calls this just for the three
  // KIND_LAST_OP rows.
  return op->failed;
}

// Both expect the caller to hold the store's mutex. They index without checking, so attr must be
// in kAttrDefs.
int32_t valueOf(const VtrAttrs *attrs, int attr) { return attrs->values[attrIndex(attr)]; }
const std::string &textOf(const VtrAttrs *attrs, int attr) { return attrs->texts[attrIndex(attr)]; }

}  // namespace

int vtrAttrsSetInt(VtrAttrs *attrs, int attr, int32_t value) { return setValue(attrs, attr, KIND_INT, value); }

int vtrAttrsSetBool(VtrAttrs *attrs, int attr, int value) { return setValue(attrs, attr, KIND_BOOL, value); }

int vtrAttrsGetInt(VtrAttrs *attrs, int attr, int32_t *value) { return getValue(attrs, attr, KIND_INT, value); }

// The value is read into an int32_t, the stored type, before it is copied to the caller's int;
// *value is written only on success.
int vtrAttrsGetBool(VtrAttrs *attrs, int attr, int *value) {
  int32_t stored = 0;
  int rc = value == nullptr ? OXLE_BAD_PARAMETER : getValue(attrs, attr, KIND_BOOL, &stored);
  if (rc == 0) *value = stored;
  return rc;
}

int vtrAttrsSetText(VtrAttrs *attrs, int attr, const void *bytes, size_t length) {
  const AttrDef *def = attrDef(attr, KIND_TEXT);
  if (attrs == nullptr || def == nullptr || bytes == nullptr) return OXLE_BAD_PARAMETER;
  const char *chars = static_cast<const char *>(bytes);
  // The text ends at the first NUL within length bytes; for example, bytes "ab\0cd" with length 5
  // give "ab".
  const void *nul = std::memchr(chars, '\0', length);
  std::string text(chars, nul != nullptr ? static_cast<const char *>(nul) - chars : length);
  bool acceptable = textAcceptable(*def, text);
  if (acceptable) {
    std::lock_guard<std::mutex> lock(attrs->mutex);
    // The old text is cleansed before it is replaced; after the swap, the local holds the emptied
    // old string.
    dropText(&attrs->texts[def - kAttrDefs]);
    attrs->texts[def - kAttrDefs].swap(text);
  }
  // On refusal the local still holds the rejected candidate, and it is cleansed only for secret
  // rows.
  if (def->secret) dropText(&text);
  return acceptable ? 0 : OXLE_BAD_PARAMETER;
}

int vtrAttrsGetText(VtrAttrs *attrs, int attr, std::string *text) {
  int i = attrIndex(attr);
  // The secret row, LDAP_USER_PW, is refused here, so it can be set but never read back.
  if (attrs == nullptr || text == nullptr || i < 0 || kAttrDefs[i].kind == KIND_BOOL || kAttrDefs[i].kind == KIND_INT ||
      kAttrDefs[i].secret)
    return OXLE_BAD_PARAMETER;
  // Last-op rows are read without the mutex because they live in the calling thread's own records.
  if (kAttrDefs[i].kind == KIND_LAST_OP) {
    *text = lastOpText(attrs, attr);
    return 0;
  }
  std::lock_guard<std::mutex> lock(attrs->mutex);
  *text = attrs->texts[i];
  return 0;
}

void vtrAttrsRevSettings(VtrAttrs *attrs, VtrRevSettings *out) {
  // The single lock makes the whole copy consistent against concurrent setters. attrs must not be
  // null, as nothing checks it.
  std::lock_guard<std::mutex> lock(attrs->mutex);
  out->ocspEnable = valueOf(attrs, OCSP_ENABLE) != 0;
  out->ocspUrl = textOf(attrs, OCSP_URL);
  out->ocspProxyHost = textOf(attrs, OCSP_PROXY_SERVER_NAME);
  out->ocspProxyPort = valueOf(attrs, OCSP_PROXY_SERVER_PORT);
  out->nonceGeneration = valueOf(attrs, OCSP_NONCE_GENERATION_ENABLE) != 0;
  out->nonceCheck = valueOf(attrs, OCSP_NONCE_CHECK_ENABLE) != 0;
  out->nonceSize = valueOf(attrs, OCSP_NONCE_SIZE);
  out->ocspGet = valueOf(attrs, OCSP_RETRIEVE_VIA_GET) != 0;
  out->ocspMaxResponse = valueOf(attrs, OCSP_MAX_RESPONSE_SIZE);
  out->ocspTimeout = valueOf(attrs, OCSP_TIMEOUT);
  out->cdpDisable = valueOf(attrs, URI_CDP_DISABLE) != 0;
  out->ldapServer = textOf(attrs, LDAP_SERVER);
  out->httpProxyHost = textOf(attrs, HTTP_PROXY_SERVER_NAME);
  out->httpProxyPort = valueOf(attrs, HTTP_PROXY_SERVER_PORT);
  out->httpMaxResponse = valueOf(attrs, HTTP_CDP_MAX_RESPONSE_SIZE);
  out->httpTimeout = valueOf(attrs, HTTP_CDP_TIMEOUT);
}

void vtrLastOpReset(VtrAttrs *attrs) {
  if (attrs == nullptr) return;
  *threadLastOp(attrs, true) = LastOp();
}

void vtrLastOpChecked(VtrAttrs *attrs, const std::string &subject, const std::string &result) {
  // Lines are joined with newlines; after "A" with result "good" and then "B" with "revoked", the
  // log reads "A: good\nB: revoked".
  if (attrs != nullptr) appendLine(&threadLastOp(attrs, true)->log, subject + ": " + result);
}

void vtrLastOpUndetermined(VtrAttrs *attrs, const std::string &subject) {
  if (attrs != nullptr) appendLine(&threadLastOp(attrs, true)->undetermined, subject);
}

void vtrLastOpFailed(VtrAttrs *attrs, const std::string &subject, const std::string &reason) {
  if (attrs == nullptr) return;
  LastOp *op = threadLastOp(attrs, true);
  // Only the first failure is kept; a later call for another certificate leaves the text as it
  // was.
  if (op->failed.empty()) op->failed = subject + " (" + reason + ")";
}

void vtrLastOpRejected(VtrAttrs *attrs, const std::string &subject, const std::string &reason) {
  // Both calls go through threadLastOp, so the log line and the failure land in the same record.
  vtrLastOpChecked(attrs, subject, reason);
  vtrLastOpFailed(attrs, subject, reason);
}
