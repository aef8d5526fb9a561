/* The exit's benchmarks' set-up: a private data directory for the run, the
 * keystore settings, and a connection with one queue open; any failure ends
 * the run. */
#ifndef BENCH_OPEN_H
#define BENCH_OPEN_H

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <sstream>
#include <string>

#include <vx/vxc.h>

#include "vxm_admin.h"

namespace benchqm {

/* A new directory /tmp/<name>.XXXXXX as the queue managers' data directory
 * (VXM_DATA_PATH) of this process, removed when it ends. */
inline std::string privateDataDir(const char *name) {
  static std::string dir;
  dir = std::string("/tmp/") + name + ".XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) abort();
  setenv("VXM_DATA_PATH", dir.c_str(), 1);
  atexit([] { std::filesystem::remove_all(dir); });
  return dir;
}

/* A keystore.conf in dir naming the key database kdb and its certificate
 * alice, closed to others, as this process's keystore settings. */
inline void useKeystore(const std::string &dir, const std::string &kdb) {
  std::string keystore = dir + "/keystore.conf";
  std::ofstream(keystore) << "cms.keystore=" << kdb << "\ncms.certificate=alice\n";
  chmod(keystore.c_str(), 0600);
  setenv("VXS_KEYSTORE_CONF", keystore.c_str(), 1);
}

/* BARE_<pid> and EXIT_<pid> in the data directory dir, each with the
 * queues; EXIT's qm.ini loads the exit. */
struct QueueManagers {
  std::string bare, exit;
};

inline QueueManagers makeQueueManagers(const std::string &dir,
                                       std::initializer_list<const char *> queues) {
  QueueManagers q{"BARE_" + std::to_string(getpid()), "EXIT_" + std::to_string(getpid())};
  std::ostringstream out;
  for (const std::string &qm : {q.bare, q.exit}) {
    if (vxm::vxm_admin_create(qm, out, std::cerr) != 0) abort();
    for (const char *queue : queues)
      if (vxm::vxm_admin_define(qm, queue, {}, false, out, std::cerr) != 0) abort();
  }
  std::ofstream ini(dir + "/qmgrs/" + q.exit + "/qm.ini", std::ios::app);
  ini << "ApiExit:\n  Name=qguard\n  Module=" QGUARD_MODULE "\n  ModuleThreaded=" QGUARD_MODULE_R
         "\n  Function=vxseinit\n";
  return q;
}

inline void connectAndOpen(const std::string &qm, const std::string &queue, VXLONG options,
                           VXHCONN *h, VXHOBJ *hobj) {
  char name[48];
  memset(name, ' ', sizeof name);
  memcpy(name, qm.data(), qm.size());
  VXLONG cc, rc;
  VXCONN(name, h, &cc, &rc);
  if (cc != VXCC_OK) abort();
  VXOD od = VXOD_DEFAULT;
  memset(od.ObjectName, ' ', 48);
  memcpy(od.ObjectName, queue.data(), queue.size());
  VXOPEN(*h, &od, options, hobj, &cc, &rc);
  if (cc != VXCC_OK) abort();
}

inline void closeAndDisconnect(VXHCONN *h, VXHOBJ *hobj) {
  VXLONG cc, rc;
  VXCLOSE(*h, hobj, VXCO_NONE, &cc, &rc);
  VXDISC(h, &cc, &rc);
}

}  // namespace benchqm

#endif
