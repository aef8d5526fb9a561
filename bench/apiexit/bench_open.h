/* A connection to a queue manager with one queue open, for the exit's
 * benchmarks; any failure ends the run. */
#ifndef BENCH_OPEN_H
#define BENCH_OPEN_H

#include <stdlib.h>
#include <string.h>

#include <string>

#include <vx/vxc.h>

namespace benchqm {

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
