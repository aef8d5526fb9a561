/*
 * Launches the responder binary named in the PKI environment with its standard output piped back,
 * learns its port from the first line it prints, and reaps it later. vtrResponderStart spawns the
 * process and hands the pipe's read end to readReadyLine; on any failure it calls
 * vtrResponderStop, which sends SIGTERM and then waits through vtrResponderWait. The VtrResponder
 * record carries the pid between these calls, and a wait that runs resets it to -1, so a second
 * stop sends no signal and waits for nothing.
 */
#include "responder_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// Reads the first line the responder prints ("listening on 127.0.0.1:<port>").
bool readReadyLine(int fd, int *port) {
  std::string line;
  char c;
  // Reading one byte at a time stops right at the newline, so nothing the child prints later is
  // consumed; at most 200 bytes are taken.
  while (line.size() < 200) {
    struct pollfd p = {fd, POLLIN, 0};
    // Each byte waits up to 20 seconds; a timeout (r == 0), a poll error, or end of file because
    // the child exited all give false.
    int r = poll(&p, 1, 20000);
    if (r < 0 && errno == EINTR)
      continue;
    if (r <= 0 || read(fd, &c, 1) != 1)
      return false;
    if (c == '\n')
      break;
    line.push_back(c);
  }
  const std::string prefix = "listening on 127.0.0.1:";
  if (line.compare(0, prefix.size(), prefix) != 0)
    return false;
  *port = atoi(line.c_str() + prefix.size());
  // atoi yields 0 when no digits follow the prefix, so such a line is refused like a missing one.
  return *port > 0;
}

}  // namespace

std::string VtrResponder::url() const {
  return "http://127.0.0.1:" + std::to_string(port) + "/";
}

bool vtrResponderStart(const VtrPkiEnv &env, const std::vector<std::string> &args, VtrResponder *out) {
  std::vector<std::string> argv = {env.get("VTR_PKI_RESPONDER"), "--config", env.get("VTR_PKI_RESPONDER_CONF")};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char *> cargv;
  // posix_spawn wants char pointers; these point into argv's strings, which are not changed and
  // outlive the spawn call.
  for (std::string &a : argv)
    cargv.push_back(&a[0]);
  cargv.push_back(nullptr);
  int pipefd[2];
  if (pipe(pipefd) != 0)
    return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipefd[0]);
  posix_spawn_file_actions_addclose(&actions, pipefd[1]);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end so that a child exiting before its ready line gives end of
  // file instead of a 20-second poll timeout.
  close(pipefd[1]);
  // A failed spawn leaves pid at -1, so the stop below sends no signal.
  out->pid = rc == 0 ? pid : -1;
  bool ready = rc == 0 && readReadyLine(pipefd[0], &out->port);
  close(pipefd[0]);
  if (!ready)
    vtrResponderStop(out);
  return ready;
}

int vtrResponderWait(VtrResponder *r) {
  if (r->pid <= 0)
    return -1;
  int status = 0;
  pid_t got;
  while ((got = waitpid(r->pid, &status, 0)) < 0 && errno == EINTR) {
  }
  r->pid = -1;
  return got > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void vtrResponderStop(VtrResponder *r) {
  if (r->pid > 0)
    kill(r->pid, SIGTERM);
  vtrResponderWait(r);
}
