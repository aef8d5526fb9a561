/* Queue managers on disk and their objects: where they live, their status,
 * queue definitions and the objects every queue manager is created with. */
#ifndef VXM_QMGR_H
#define VXM_QMGR_H

#include <cstdint>
#include <string>

#include <vx/vxc.h>

#include "vxm_store.h"

namespace vxm {

/* Root of the queue managers: $VXM_DATA_PATH when set, else the product's
 * data directory. A queue manager lives in <root>/qmgrs/<name>/. */
std::string vxm_data_root();
std::string vxm_qm_dir(const std::string &qmName);
std::string vxm_qm_ini(const std::string &qmName);

/* Standard object names */
extern const char kPolicyQueue[];
extern const char kErrorQueue[];
extern const char kDeadLetterQueue[];
extern const char kConfigEventQueue[];
extern const char kCommandEventQueue[];
extern const char kCommandQueue[];
extern const char kModelQueue[];

/* qm.ini stanzas and keys */
extern const char kIniQueueManager[]; /* stanza: Name, CommandQueue, BindingMode, ToolkitDir */
extern const char kIniAuthority[];    /* stanza: AdminGroup */
extern const char kIniSsl[];          /* stanza: AltVentrel */

/* Queue-manager status (attribute STATUS) */
extern const char kStatusRunning[];
extern const char kStatusQuiescing[];
extern const char kStatusStopped[];

/* Queue kinds as stored */
constexpr int kKindLocal = VXQT_LOCAL;
constexpr int kKindModel = VXQT_MODEL;

struct QueueInfo {
  std::string name;
  int kind = 1;
  int defPriority = 0;
  int defPersistence = 0;
  int64_t maxMsgLength = 0;
  int64_t maxDepth = 0; /* 0: unlimited */
  int64_t ownerConn = 0; /* dynamic queues: the connection that made it */
};

/* Default maximum message length: 4 MiB, with room for protection. */
constexpr int64_t kDefaultMaxMsgLength = 4 * 1024 * 1024 + 64 * 1024;
constexpr int kDefaultCcsid = 1208;

bool vxm_queue_find(Store &s, const std::string &name, QueueInfo *q);
bool vxm_queue_insert(Store &s, const QueueInfo &q);

}  // namespace vxm

#endif
