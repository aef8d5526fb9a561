// Formatting of a message text with its inserts.
#ifndef RK_SVC_FORMAT_H
#define RK_SVC_FORMAT_H

#include <cstdarg>
#include <string>
#include <vector>

// Formats the printf text with the arguments into body; when inserts is
// given, also each converted insert on its own. The arguments are consumed
// one conversion at a time, so a conversion the formatter does not know ends
// the formatting there (the rest of the text is copied unchanged).
void rk_svc_format_message(const char *text, va_list args, std::string *body,
                           std::vector<std::string> *inserts);

#endif
