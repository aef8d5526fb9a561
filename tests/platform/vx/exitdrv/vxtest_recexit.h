/* Test helpers around the recording exit (recexit.cpp): a queue manager
 * whose qm.ini names a chain of recording exits, and readers of the record
 * those exits write. */
#ifndef VXTEST_RECEXIT_H
#define VXTEST_RECEXIT_H

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <vx/vxc.h>

#include "vxtest_qm.h"

namespace vxtest {

inline std::string qm_ini(const TempQm &qm) {
  return qm.dataPath() + "/qmgrs/" + qm.name() + "/qm.ini";
}

/* Appends an "ApiExit:" stanza to the queue manager's qm.ini. */
inline void add_exit(const TempQm &qm, const std::string &name, const std::string &module,
                     const std::string &function) {
  std::ofstream ini(qm_ini(qm), std::ios::app);
  ini << "ApiExit:\n  Name=" << name << "\n  Module=" << module
      << "\n  ModuleThreaded=" << module << "\n  Function=" << function << "\n";
}

/* A queue manager with a chain of recording exits: "A" (vxseinit) and/or
 * "B" (recexit_second), in the order given. RECEXIT_LOG names the record. */
class ExitQm : public TempQm {
 public:
  explicit ExitQm(const std::vector<std::string> &chain) {
    for (const std::string &exit : chain) {
      std::ofstream ini(qm_ini(*this), std::ios::app);
      ini << "ApiExit:\n  Name=" << exit << "\n  Module=" RECEXIT_MODULE
          << "\n  ModuleThreaded=" RECEXIT_MODULE_R "\n  Function="
          << (exit == "A" ? "vxseinit" : "recexit_second") << "\n";
    }
    log_ = dataPath() + "/rec.log";
    setenv("RECEXIT_LOG", log_.c_str(), 1);
  }
  ~ExitQm() { unsetenv("RECEXIT_LOG"); }
  std::string log() const {
    std::ifstream in(log_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void clear_log() const { std::ofstream(log_, std::ios::trunc); }
  /* Lines of one exit ("A", "B"), or of all with "". */
  std::vector<std::string> lines(const std::string &exit) const {
    std::vector<std::string> out;
    std::istringstream in(log());
    std::string line;
    while (std::getline(in, line))
      if (exit.empty() || line.compare(0, exit.size() + 1, exit + " ") == 0) out.push_back(line);
    return out;
  }

 private:
  std::string log_;
};

/* The second word of a record line ("B9", "A10", "I", ...). */
inline std::string tag(const std::string &line) {
  std::istringstream in(line);
  std::string exit, t;
  in >> exit >> t;
  return t;
}

inline bool is_call(const std::string &t) {
  return t.size() >= 2 && (t[0] == 'B' || t[0] == 'A') && isdigit(static_cast<unsigned char>(t[1]));
}

/* The exit-call tags of the lines, in order. */
inline std::vector<std::string> tags(const std::vector<std::string> &lines) {
  std::vector<std::string> out;
  for (const std::string &l : lines)
    if (is_call(tag(l))) out.push_back(tag(l));
  return out;
}

/* "<exit> <tag>" of the exit calls of every exit, in order. */
inline std::vector<std::string> exit_tags(const std::vector<std::string> &lines) {
  std::vector<std::string> out;
  for (const std::string &l : lines)
    if (is_call(tag(l))) out.push_back(l.substr(0, 1) + " " + tag(l));
  return out;
}

/* The value of key=... in a record line, "" when absent. */
inline std::string value_of(const std::string &line, const std::string &key) {
  size_t at = line.find(" " + key + "=");
  if (at == std::string::npos) return "";
  size_t start = at + key.size() + 2, end = line.find(' ', start);
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

/* The user-area counts of the exit calls on one connection, in order. */
inline std::vector<long> user_area_counts(const std::vector<std::string> &lines, VXHCONN hconn) {
  std::vector<long> out;
  for (const std::string &l : lines)
    if (is_call(tag(l)) && value_of(l, "conn") == std::to_string(hconn))
      out.push_back(std::stol(value_of(l, "ua")));
  return out;
}

struct Connected {
  VXLONG cc = -1, rc = -1;
  VXHCONN hconn = VXHC_UNUSABLE_HCONN;
};

inline Connected connect(const std::string &qmName) {
  char name[48];
  set_field(name, sizeof name, qmName);
  Connected r;
  VXCONN(name, &r.hconn, &r.cc, &r.rc);
  return r;
}

inline void disconnect(VXHCONN hconn) {
  VXLONG cc, rc;
  VXDISC(&hconn, &cc, &rc);
}

inline Codes put1(VXHCONN hconn, const std::string &queue, const std::string &data) {
  VXOD od = VXOD_DEFAULT;
  set_field(od.ObjectName, 48, queue);
  VXMD md = VXMD_DEFAULT;
  VXPMO pmo = VXPMO_DEFAULT;
  Codes c;
  VXPUT1(hconn, &od, &md, &pmo, static_cast<VXLONG>(data.size()), const_cast<char *>(data.data()),
         &c.cc, &c.rc);
  return c;
}

}  // namespace vxtest

#endif
