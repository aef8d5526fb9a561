/* qm.ini: stanza lines "Name:", "key=value" lines, "#" and ";" comments
 * (a backslash before one keeps it), names compared without regard to case,
 * the first match wins. Unknown stanzas and keys are kept as they are. */
#ifndef VXM_INI_H
#define VXM_INI_H

#include <string>
#include <vector>

namespace vxm {

/* The lines of a qm.ini file; an absent file has none. The file must be a
 * regular file: it is opened without blocking, so that a FIFO or device in
 * its place is refused instead of waited on or read without end. False,
 * with the reason, when it cannot be read. */
bool vxm_ini_read_lines(const std::string &path, std::vector<std::string> *lines,
                        std::string *error);

/* The value of key in stanza of the file; false when absent or unreadable. */
bool vxm_ini_get(const std::string &path, const std::string &stanza,
                 const std::string &key, std::string *value);
/* Sets key in stanza (first match replaced, else added); other lines stay.
 * False, the file untouched, when it cannot be read or written. */
bool vxm_ini_set(const std::string &path, const std::string &stanza,
                 const std::string &key, const std::string &value);
/* Parses one line: kind 0 blank/comment, 1 stanza (name), 2 key=value,
 * 3 a line that is none of these (a name that is not a word of letters,
 * digits and '_', such as "ApiExit: Name=x", or text without ':' or '='). */
int vxm_ini_parse_line(const std::string &line, std::string *name,
                       std::string *value);

}  // namespace vxm

#endif
