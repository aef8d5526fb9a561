/*
 * Converts text between coded character sets. Each CCSID is looked up in a fixed table of iconv
 * names, and iconv runs over the input into a 4096-byte buffer whose output is appended to the
 * result. Equal CCSIDs copy the bytes unchanged. A CCSID missing from the table, or a pair iconv
 * cannot open, gives CONVERT_UNSUPPORTED.
 */
#include "vxm_convert.h"

#include <iconv.h>

#include <cerrno>

namespace vxm {

namespace {
struct CharsetName {
  int32_t ccsid;
  const char *name;
};
const CharsetName kCharsets[] = {
    {1208, "UTF-8"},   {819, "ISO-8859-1"}, {850, "CP850"},  {437, "CP437"},
    {1252, "CP1252"},  {367, "ASCII"},      {37, "CP037"},   {500, "CP500"},
    {1047, "CP1047"},  {1200, "UTF-16BE"},
};
}  // namespace

// Linear scan of the table; the first matching CCSID wins.
const char *vxm_ccsid_charset(int32_t ccsid) {
  for (const CharsetName &c : kCharsets)
    if (c.ccsid == ccsid) return c.name;
  return nullptr;
}

ConvertResult vxm_convert_text(int32_t fromCcsid, const char *in, size_t inLen,
                               int32_t toCcsid, std::string *out) {
  // Cleared first, so an unsupported result leaves out empty.
  out->clear();
  if (fromCcsid == toCcsid) {
    out->assign(in, inLen);
    return CONVERT_OK;
  }
  const char *from = vxm_ccsid_charset(fromCcsid), *to = vxm_ccsid_charset(toCcsid);
  if (from == nullptr || to == nullptr) return CONVERT_UNSUPPORTED;
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return CONVERT_UNSUPPORTED;
  char *src = const_cast<char *>(in);
  size_t srcLeft = inLen;
  char chunk[4096];
  while (srcLeft > 0) {
    char *dst = chunk;
    size_t dstLeft = sizeof chunk;
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out->append(chunk, sizeof chunk - dstLeft);
    // E2BIG only means the buffer filled, so the loop appends it and resumes where iconv stopped.
    if (r != static_cast<size_t>(-1) || errno == E2BIG) continue;
    /* An unconvertible or incomplete character: substitute and skip it. */
    const char q = '?';
    char *qp = const_cast<char *>(&q);
    size_t qLeft = 1;
    char subBuf[8];
    char *sp = subBuf;
    size_t sLeft = sizeof subBuf;
    // The '?' is converted from ASCII, so it is encoded in the target set (two bytes in UTF-16BE);
    // if that fails, nothing is appended.
    iconv_t back = iconv_open(to, "ASCII");
    if (back != reinterpret_cast<iconv_t>(-1)) {
      if (iconv(back, &qp, &qLeft, &sp, &sLeft) != static_cast<size_t>(-1))
        out->append(subBuf, sizeof subBuf - sLeft);
      iconv_close(back);
    }
    // Skips exactly one input byte per failure.
    ++src;
    --srcLeft;
  }
  iconv_close(cd);
  return CONVERT_OK;
}

}  // namespace vxm
