/* In a forked child: standard input, output and error taken from the
 * pipes' ends, every end of the three pipes closed, then argv run. Never
 * returns: a program that cannot be run ends the child with 127. */
#ifndef VXTEST_EXEC_H
#define VXTEST_EXEC_H

#include <unistd.h>

#include <string>
#include <vector>

namespace vxtest {

[[noreturn]] inline void exec_on_pipes(const int in[2], const int out[2], const int err[2],
                                       const std::vector<std::string> &argv) {
  dup2(in[0], 0);
  dup2(out[1], 1);
  dup2(err[1], 2);
  for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  _exit(127);
}

}  // namespace vxtest

#endif
