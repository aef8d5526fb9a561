/* qguard_probe QM QUEUE THREADS CONNECTS: THREADS threads start at once;
 * each connects CONNECTS times to QM and, when QUEUE is not "-", puts one
 * message to it per connection. Prints "CONN cc=C reason=R" per connect
 * and exits 0 when every connect and put succeeded. */
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <vx/vxc.h>

namespace {

std::atomic<int> failures{0};
pthread_barrier_t start;

void fill(char *field, size_t len, const std::string &text) {
  memset(field, ' ', len);
  memcpy(field, text.data(), text.size() < len ? text.size() : len);
}

void putOne(VXHCONN h, const std::string &queue) {
  VXOD od = VXOD_DEFAULT;
  fill(od.ObjectName, sizeof od.ObjectName, queue);
  VXHOBJ hobj = VXHO_NONE;
  VXLONG cc, rc;
  VXOPEN(h, &od, VXOO_OUTPUT, &hobj, &cc, &rc);
  if (cc != VXCC_OK) {
    ++failures;
    return;
  }
  VXMD md = VXMD_DEFAULT;
  VXPMO pmo = VXPMO_DEFAULT;
  pmo.Options = VXPMO_NO_SYNCPOINT;
  char data[] = "probe";
  VXPUT(h, hobj, &md, &pmo, 5, data, &cc, &rc);
  if (cc != VXCC_OK) ++failures;
  VXCLOSE(h, &hobj, VXCO_NONE, &cc, &rc);
}

void worker(const std::string &qm, const std::string &queue, int connects) {
  pthread_barrier_wait(&start);
  char name[VX_Q_MGR_NAME_LENGTH];
  fill(name, sizeof name, qm);
  for (int i = 0; i < connects; i++) {
    VXHCONN h = VXHC_UNUSABLE_HCONN;
    VXLONG cc, rc;
    VXCONN(name, &h, &cc, &rc);
    printf("CONN cc=%d reason=%d\n", static_cast<int>(cc), static_cast<int>(rc));
    if (cc != VXCC_OK) {
      ++failures;
      continue;
    }
    if (queue != "-") putOne(h, queue);
    VXDISC(&h, &cc, &rc);
    if (cc != VXCC_OK) ++failures;
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: qguard_probe QM QUEUE THREADS CONNECTS\n");
    return 2;
  }
  int threads = atoi(argv[3]), connects = atoi(argv[4]);
  pthread_barrier_init(&start, nullptr, static_cast<unsigned>(threads));
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; t++) pool.emplace_back(worker, argv[1], argv[2], connects);
  for (std::thread &t : pool) t.join();
  fflush(stdout);
  return failures == 0 ? 0 : 1;
}
