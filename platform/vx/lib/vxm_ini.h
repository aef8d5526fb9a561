/* qm.ini: stanza lines "Name:", "key=value" lines, "#" and ";" comments
 * (a backslash before one keeps it), names compared without regard to case,
 * the first match wins. Unknown stanzas and keys are kept as they are. */
#ifndef VXM_INI_H
#define VXM_INI_H

#include <string>

namespace vxm {

/* The value of key in stanza of the file; false when absent. */
bool vxm_ini_get(const std::string &path, const std::string &stanza,
                 const std::string &key, std::string *value);
/* Sets key in stanza (first match replaced, else added); other lines stay. */
bool vxm_ini_set(const std::string &path, const std::string &stanza,
                 const std::string &key, const std::string &value);
/* Parses one line: kind 0 blank/comment, 1 stanza (name), 2 key=value. */
int vxm_ini_parse_line(const std::string &line, std::string *name,
                       std::string *value);

}  // namespace vxm

#endif
