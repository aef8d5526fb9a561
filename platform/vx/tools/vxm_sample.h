/* Helpers of the sample applications: option values, hex, and printing of
 * codes, descriptors and data as "KEY field=value ..." lines. */
#ifndef VXM_SAMPLE_H
#define VXM_SAMPLE_H

#include <vx/vxc.h>

#include <string>
#include <vector>

namespace vxsample {

/* Command-line reader: options start with "--"; "-" alone is an argument. */
class Options {
 public:
  Options(int argc, char **argv, int first);
  /* True when the next argument is the option name; advances past it. */
  bool flag(const char *name);
  /* Option with a value: true and *value set when it matches. */
  bool value(const char *name, std::string *value);
  bool done() const { return pos_ >= args_.size(); }
  /* The argument at the current position when it is no option. */
  bool positional(std::string *value);
  const std::string &current() const { return args_[pos_]; }

 private:
  std::vector<std::string> args_;
  size_t pos_ = 0;
};

bool parse_long(const std::string &text, long *v);
/* Hex text of 2n digits into n bytes (zero padded to len); false when bad. */
bool parse_hex(const std::string &text, VXBYTE *out, size_t len);
std::string to_hex(const void *p, size_t n);
/* Blank-padded copy of text into a fixed field. */
void set_field(char *field, size_t len, const std::string &text);
std::string field_text(const char *field, size_t len);
/* "MD ..." line with the descriptor fields. */
void print_md(const VXMD &md);
/* The data: printable text as it is, otherwise (or with hex) in hex. */
void print_data(const void *p, size_t n, bool hex);
/* Connects, printing "CONN cc=.. reason=.."; exits with 2 when it fails. */
VXHCONN connect_qm(const std::string &qm);
/* Object descriptor of a queue. With an alternate user its name goes in,
 * and *options (when given) gains alternate-user authority. */
VXOD queue_od(const std::string &queue, const std::string &altUser, VXLONG *options);
/* Opens, printing "OPEN cc=.. reason=.."; when it fails, disconnects and
 * exits with 2. */
VXHOBJ open_or_exit(VXHCONN *hconn, VXOD *od, VXLONG options);
/* Commits, or backs out, printing the codes; false when it fails. */
bool end_unit_of_work(VXHCONN hconn, bool backout);
/* Prints a usage error and exits with 1. */
[[noreturn]] void usage_error(const char *usage, const std::string &why);

}  // namespace vxsample

#endif
