/* Character conversion between coded character sets (iconv). */
#ifndef VXM_CONVERT_H
#define VXM_CONVERT_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace vxm {

enum ConvertResult { CONVERT_OK = 0, CONVERT_UNSUPPORTED = 1 };

/* The iconv name of a CCSID, nullptr when unknown. */
const char *vxm_ccsid_charset(int32_t ccsid);
/* Converts text; characters without a counterpart become a substitute. */
ConvertResult vxm_convert_text(int32_t fromCcsid, const char *in, size_t inLen,
                               int32_t toCcsid, std::string *out);

}  // namespace vxm

#endif
