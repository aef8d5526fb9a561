// Message texts between the local code page and UTF-8: the record writer
// converts records for its UTF-8 and dynamic destinations, the commands'
// UTF-8 printing converts catalogue texts for the terminal.
#ifndef RK_SVC_CONVERT_H
#define RK_SVC_CONVERT_H

#include "zov/lib/zov_cs.h"

#include <cstdarg>
#include <cstddef>
#include <string>

// The n bytes of text from the source code set into the other: a copy when
// both are the same, from UTF-8 when the source is the layer's UTF-8 code
// set (rk_svc_cs_utf8), else into UTF-8. Empty when nothing converts.
std::string rk_svc_convert(zov_cs_handle source, zov_cs_handle other, const char *text,
                           size_t n);

// The format filled with the arguments by the positional engine (wide
// characters written in the source code set), then converted as by
// rk_svc_convert. Empty when the engine rejects the format, the text is
// empty or nothing converts.
std::string formatandconvert(zov_cs_handle source, zov_cs_handle other, const char *format,
                             va_list args);

#endif
