/*
 * Reads and rewrites settings files made of stanza lines ("Name:") and key=value lines, where '#'
 * or ';' starts a comment unless a backslash precedes it. vxm_ini_parse_line classifies one line.
 * vxm_ini_get and vxm_ini_set read every line through vxm_ini_read_lines, track the current stanza
 * and compare stanza and key names without regard to case. vxm_ini_set rewrites the whole file
 * through a temporary file beside it, then renames that file over the original.
 */
#include "vxm_ini.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vxm {

static std::string trim(const std::string &s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

static bool same(const std::string &a, const std::string &b) {
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}

/* A stanza or key name: letters, digits and '_', nothing else. */
static bool is_word(const std::string &s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

// Returns 0 for a blank or comment-only line, 1 for a stanza (name set), 2 for a key (name and
// value set) and 3 for anything malformed. For example, "  Log:  # x" gives 1 with name "Log", and
// "Path=a\#b" gives 2 with value "a#b"; other backslashes are kept.
int vxm_ini_parse_line(const std::string &line, std::string *name, std::string *value) {
  std::string text;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '#' || line[i + 1] == ';')) {
      text += line[++i];
      continue;
    }
    if (c == '#' || c == ';') break;
    text += c;
  }
  text = trim(text);
  if (text.empty()) return 0;
  size_t eq = text.find('=');
  if (eq == std::string::npos) {
    // A line with no '=' is a stanza only if it ends in ':'. With '=', everything after the first
    // '=' is the value, so a value may itself hold '='.
    if (text.back() != ':') return 3;
    *name = trim(text.substr(0, text.size() - 1));
    return is_word(*name) ? 1 : 3;
  }
  *name = trim(text.substr(0, eq));
  *value = trim(text.substr(eq + 1));
  return is_word(*name) ? 2 : 3;
}

/* The whole content of an open regular file; false with the reason. */
static bool read_regular(int fd, const std::string &path, std::string *text,
                         std::string *error) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = path + " is not a regular file";
    return false;
  }
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = "cannot read " + path + ": " + strerror(errno);
      return false;
    }
    text->append(buf, static_cast<size_t>(n));
  }
}

bool vxm_ini_read_lines(const std::string &path, std::vector<std::string> *lines,
                        std::string *error) {
  lines->clear();
  // O_NONBLOCK keeps the open of a FIFO from blocking, and read_regular then refuses anything that
  // is not a regular file. A missing file counts as empty, not as an error.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0 && errno == ENOENT) return true;
  if (fd < 0) {
    *error = "cannot open " + path + ": " + strerror(errno);
    return false;
  }
  std::string text;
  bool ok = read_regular(fd, path, &text, error);
  close(fd);
  if (!ok) return false;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines->push_back(line);
  return true;
}

bool vxm_ini_get(const std::string &path, const std::string &stanza,
                 const std::string &key, std::string *value) {
  std::string current, name, val, error;
  std::vector<std::string> lines;
  if (!vxm_ini_read_lines(path, &lines, &error)) return false;
  for (const std::string &line : lines) {
    int kind = vxm_ini_parse_line(line, &name, &val);
    // Keys before any stanza line belong to the stanza with an empty name; the first matching key
    // wins.
    if (kind == 1) current = name;
    if (kind == 2 && same(current, stanza) && same(name, key)) {
      *value = val;
      return true;
    }
  }
  return false;
}

/* Writes value with its comment characters protected by a backslash. */
static std::string escape(const std::string &value) {
  std::string out;
  for (char c : value) {
    if (c == '#' || c == ';') out += '\\';
    out += c;
  }
  return out;
}

bool vxm_ini_set(const std::string &path, const std::string &stanza,
                 const std::string &key, const std::string &value) {
  std::vector<std::string> lines;
  std::string current, name, val, error;
  if (!vxm_ini_read_lines(path, &lines, &error)) return false;
  long lastInStanza = -1;
  bool replaced = false;
  for (size_t i = 0; i < lines.size() && !replaced; ++i) {
    int kind = vxm_ini_parse_line(lines[i], &name, &val);
    if (kind == 1) current = name;
    // Every non-blank line of the stanza, malformed ones included, moves the insertion point, so a
    // new key goes right after the stanza's last line. When the stanza appears more than once, the
    // key goes after its last occurrence.
    if (kind != 0 && same(current, stanza)) lastInStanza = static_cast<long>(i);
    if (kind == 2 && same(current, stanza) && same(name, key)) {
      // The rewritten line keeps neither its old indentation nor any comment it had.
      lines[i] = "   " + key + "=" + escape(value);
      replaced = true;
    }
  }
  if (!replaced && lastInStanza >= 0) {
    lines.insert(lines.begin() + lastInStanza + 1, "   " + key + "=" + escape(value));
  } else if (!replaced) {
    lines.push_back(stanza + ":");
    lines.push_back("   " + key + "=" + escape(value));
  }
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    for (const std::string &l : lines) out << l << "\n";
    if (!out) return false;
  }
  // The rename swaps in the new content in one step, so readers see either the old file or the new
  // one; a failed write returns false before the original is touched.
  return rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace vxm
