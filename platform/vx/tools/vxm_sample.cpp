/*
 * Shared helpers for the sample tools. Options walks argv with a single cursor, and each matcher
 * advances only when it matches, so a caller can try options one after another. The hex and field
 * routines move text between strings and the fixed-length, blank-padded fields of descriptors. The
 * connect, open and unit-of-work wrappers print one "WORD cc= reason=" line per call. A missing
 * option value or a usage error ends the process with status 1, and a failed connect or open ends
 * it with status 2, so callers need no error path for them.
 */
#include "vxm_sample.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vxsample {

Options::Options(int argc, char **argv, int first) {
  // Arguments before first are dropped, so args_[0] is argv[first] and pos_ indexes args_.
  for (int i = first; i < argc; ++i) args_.push_back(argv[i]);
}

bool Options::flag(const char *name) {
  if (done() || args_[pos_] != name) return false;
  ++pos_;
  return true;
}

bool Options::value(const char *name, std::string *value) {
  if (done() || args_[pos_] != name) return false;
  // A matching name given as the last argument has no value to take. The process exits with 1
  // here, instead of returning false and letting the caller report an unknown option.
  if (pos_ + 1 >= args_.size()) {
    fprintf(stderr, "ERROR option %s needs a value\n", name);
    exit(1);
  }
  *value = args_[pos_ + 1];
  pos_ += 2;
  return true;
}

bool Options::positional(std::string *value) {
  // An argument starting with "--" is left for the option matchers, while a lone "-" or a "-x"
  // counts as positional. On false nothing advances, so a caller's loop needs a final else that
  // ends it.
  if (done() || (args_[pos_].size() > 1 && args_[pos_].compare(0, 2, "--") == 0)) return false;
  *value = args_[pos_++];
  return true;
}

bool parse_long(const std::string &text, long *v) {
  if (text.empty()) return false;
  char *end = nullptr;
  errno = 0;
  // Base 0 takes decimal, 0x hex and leading-zero octal, so "010" gives 8. errno catches overflow
  // of long, and *end rejects trailing text such as "12ms". The range check then keeps the value
  // within 32 bits even where long is wider.
  long n = strtol(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || n < -2147483647L - 1 || n > 2147483647L) return false;
  *v = n;
  return true;
}

bool parse_hex(const std::string &text, VXBYTE *out, size_t len) {
  // Odd lengths and text longer than len bytes are refused before out is touched. Shorter text
  // leaves the tail zero: "AB" into 24 bytes gives 0xAB followed by 23 zero bytes.
  if (text.size() % 2 != 0 || text.size() / 2 > len) return false;
  memset(out, 0, len);
  for (size_t i = 0; i < text.size(); i += 2) {
    /* Two digits exactly: strtol alone would take " f", "+f" and "-1". */
    if (!isxdigit(static_cast<unsigned char>(text[i])) ||
        !isxdigit(static_cast<unsigned char>(text[i + 1])))
      return false;
    char byte[3] = {text[i], text[i + 1], 0};
    out[i / 2] = static_cast<VXBYTE>(strtol(byte, nullptr, 16));
  }
  return true;
}

std::string to_hex(const void *p, size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  const unsigned char *b = static_cast<const unsigned char *>(p);
  for (size_t i = 0; i < n; ++i) {
    // The high nibble comes first, in upper case, so byte 0x3C gives "3C" and n bytes always give
    // 2n characters.
    out += digits[b[i] >> 4];
    out += digits[b[i] & 0xF];
  }
  return out;
}

void set_field(char *field, size_t len, const std::string &text) {
  // Text longer than len is cut, and the rest of the field is filled with blanks. No NUL is
  // written, so the field is not a C string.
  size_t n = text.size() < len ? text.size() : len;
  memcpy(field, text.data(), n);
  memset(field + n, ' ', len - n);
}

std::string field_text(const char *field, size_t len) {
  // The text stops at the first NUL or at len, and trailing blanks are then dropped. This undoes
  // set_field's padding, along with any trailing blanks of the text itself.
  size_t n = 0;
  while (n < len && field[n] != '\0') ++n;
  while (n > 0 && field[n - 1] == ' ') --n;
  return std::string(field, n);
}

void print_md(const VXMD &md) {
  printf("MD Format='%s' Encoding=%d CodedCharSetId=%d Persistence=%d Priority=%d MsgType=%d"
         " Report=%d Expiry=%d Feedback=%d MsgId=%s CorrelId=%s ReplyToQ='%s' ReplyToQMgr='%s'"
         " UserIdentifier='%s' PutApplType=%d PutApplName='%s' PutDate='%s' PutTime='%s'\n",
         field_text(md.Format, 8).c_str(), md.Encoding, md.CodedCharSetId, md.Persistence,
         md.Priority, md.MsgType, md.Report, md.Expiry, md.Feedback,
         to_hex(md.MsgId, 24).c_str(), to_hex(md.CorrelId, 24).c_str(),
         field_text(md.ReplyToQ, 48).c_str(), field_text(md.ReplyToQMgr, 48).c_str(),
         field_text(md.UserIdentifier, 12).c_str(), md.PutApplType,
         field_text(md.PutApplName, 28).c_str(), field_text(md.PutDate, 8).c_str(),
         field_text(md.PutTime, 8).c_str());
}

void print_data(const void *p, size_t n, bool hex) {
  const unsigned char *b = static_cast<const unsigned char *>(p);
  bool printable = true;
  // One byte outside 0x20..0x7E, including a newline or tab, switches the whole buffer to hex. An
  // empty buffer counts as printable.
  for (size_t i = 0; i < n && printable; ++i) printable = b[i] >= 0x20 && b[i] < 0x7F;
  if (hex || !printable)
    printf("HEX %s\n", to_hex(p, n).c_str());
  else
    printf("%.*s\n", static_cast<int>(n), reinterpret_cast<const char *>(p));
}

VXHCONN connect_qm(const std::string &qm) {
  char qmName[VX_Q_MGR_NAME_LENGTH];
  set_field(qmName, sizeof qmName, qm);
  VXHCONN hconn = VXHC_UNUSABLE_HCONN;
  VXLONG cc, rc;
  VXCONN(qmName, &hconn, &cc, &rc);
  printf("CONN cc=%d reason=%d\n", cc, rc);
  // Only CC 2 ends the process; a warning (CC 1) still returns the handle.
  if (cc == VXCC_FAILED) exit(2);
  return hconn;
}

VXOD queue_od(const std::string &queue, const std::string &altUser, VXLONG *options) {
  VXOD od = VXOD_DEFAULT;
  set_field(od.ObjectName, VX_Q_NAME_LENGTH, queue);
  set_field(od.AlternateUserId, VX_USER_ID_LENGTH, altUser);
  // Without an alternate user the field is still blank-filled and options is left alone.
  if (!altUser.empty() && options != nullptr) *options |= VXOO_ALTERNATE_USER_AUTHORITY;
  return od;
}

VXHOBJ open_or_exit(VXHCONN *hconn, VXOD *od, VXLONG options) {
  VXHOBJ hobj = VXHO_UNUSABLE_HOBJ;
  VXLONG cc, rc;
  VXOPEN(*hconn, od, options, &hobj, &cc, &rc);
  printf("OPEN cc=%d reason=%d\n", cc, rc);
  // On failure the connection is dropped before exiting, so no caller ever holds a connection
  // without an open queue.
  if (cc != VXCC_FAILED) return hobj;
  VXDISC(hconn, &cc, &rc);
  exit(2);
}

bool end_unit_of_work(VXHCONN hconn, bool backout) {
  VXLONG cc, rc;
  if (backout)
    VXBACK(hconn, &cc, &rc);
  else
    VXCMIT(hconn, &cc, &rc);
  printf("%s cc=%d reason=%d\n", backout ? "BACK" : "CMIT", cc, rc);
  // Warnings count as success; only CC 2 gives false.
  return cc != VXCC_FAILED;
}

void usage_error(const char *usage, const std::string &why) {
  fprintf(stderr, "ERROR %s\n%s", why.c_str(), usage);
  exit(1);
}

}  // namespace vxsample
