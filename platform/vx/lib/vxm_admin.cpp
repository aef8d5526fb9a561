/*
 * Carries out each admin-command request against one queue manager's store and its qm.ini. Each
 * public function opens the store through open_qm_admin (for changes) or open_qm_reader (for
 * reads), checks its arguments and does the work, mostly inside one Txn. It then prints one result
 * line to out or an ERROR line to err and returns 0 or 1. list, clear, browse and forward first
 * run recover, so that what gone processes left behind is backed out before anything is counted,
 * shown or moved. Store attributes go through vxm_attr_set and qm.ini keys through vxm_ini_set,
 * while hooks and authority records are rows written with SQL here.
 */
#include "vxm_admin.h"

#include <ftw.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <algorithm>
#include <map>

#include <vx/vxc.h>

#include "vxm_auth.h"
#include "vxm_faults.h"
#include "vxm_forward.h"
#include "vxm_ini.h"
#include "vxm_md.h"
#include "vxm_messages.h"
#include "vxm_names.h"
#include "vxm_proc.h"
#include "vxm_qmgr.h"
#include "vxm_recover.h"

namespace vxm {

namespace {

/* Splits "key=value"; false without '='. */
bool split_assignment(const std::string &text, std::string *key, std::string *value) {
  // Only the first '=' splits: "a=b=c" gives key "a" and value "b=c". "=x" is refused for its
  // empty key, while "a=" is accepted with an empty value.
  size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  *key = text.substr(0, eq);
  *value = text.substr(eq + 1);
  return true;
}

bool parse_int(const std::string &text, long long lo, long long hi, long long *v) {
  // Checked first because strtoll on "" leaves end at the terminator, so the test below would
  // accept it as 0.
  if (text.empty()) return false;
  char *end = nullptr;
  errno = 0;
  long long n = strtoll(text.c_str(), &end, 10);
  // The whole text must be consumed: "7" with range 0..9 gives 7, while "9x" stops end at 'x' and
  // "10" falls outside the range. A value beyond long long sets errno.
  if (errno != 0 || *end != '\0' || n < lo || n > hi) return false;
  *v = n;
  return true;
}

// Two uppercase digits per byte, high nibble first: bytes {0x0A, 0xF3} become "0AF3", and n of
// zero gives an empty string.
std::string hex(const void *p, size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  const unsigned char *b = static_cast<const unsigned char *>(p);
  for (size_t i = 0; i < n; ++i) {
    out += digits[b[i] >> 4];
    out += digits[b[i] & 0xF];
  }
  return out;
}

// Wraps vxm_field_name's rendering of a fixed-width field of n bytes in quotes, so an empty value
// still shows as ''.
std::string field(const char *p, size_t n) { return "'" + vxm_field_name(p, n) + "'"; }

/* A hexadecimal digit's value; -1 for another character. */
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

/* A message identifier written as hex() writes it: 48 hexadecimal digits
 * (either case), nothing else. */
bool parse_msg_id(const std::string &text, VXBYTE *id) {
  // Any wrong length is refused before id is touched. A bad digit later stops the loop with
  // earlier bytes already stored, and the caller then gives up on false.
  if (text.size() != 48) return false;
  for (size_t i = 0; i < 24; ++i) {
    const int high = hex_digit(text[2 * i]), low = hex_digit(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    // Digit pairs map to bytes in order: text starting "0aFF" puts 0x0A in id[0] and 0xFF in
    // id[1].
    id[i] = static_cast<VXBYTE>(high << 4 | low);
  }
  return true;
}

// Creates each prefix that ends before a '/', then the whole path, tolerating prefixes that exist.
// "/a/b/c" makes "/a", "/a/b" and "/a/b/c" in turn. The loop ends after the pass whose find
// returned npos, where substr takes the whole path.
bool mkdirs(const std::string &path) {
  for (size_t pos = 1; pos != std::string::npos;) {
    pos = path.find('/', pos + 1);
    std::string part = path.substr(0, pos);
    // Any error other than EEXIST stops the walk, with errno left for the caller's message.
    if (mkdir(part.c_str(), 0775) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Callback for nftw, run with FTW_DEPTH so a directory's entries are removed before the directory
// itself, which remove() needs to be empty. A nonzero result ends the walk.
int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
  return remove(path);
}

// An empty why prints the bare sentence without a colon.
void report_damage(const std::string &qm, const std::string &why, std::ostream &err) {
  err << "ERROR the store of queue manager " << qm << " is damaged"
      << (why.empty() ? "" : ": " + why) << "\n";
}

/* Opens an existing queue manager's store; prints the refusal: absent,
 * unreadable (for this user) or damaged. */
bool open_qm(const std::string &qm, Store &s, std::ostream &err) {
  // The name is checked before it is turned into a directory path.
  if (!vxm_valid_qm_name(qm)) {
    err << "ERROR invalid queue-manager name\n";
    return false;
  }
  // false opens an existing store and never creates one; vxm_admin_create is the caller that
  // passes true.
  if (s.open(vxm_qm_dir(qm), false)) return true;
  std::string db = vxm_qm_dir(qm) + "/qm.db";
  // Since open failed, access tells the causes apart. A qm.db this user can read and write means
  // the store itself is damaged, and ENOENT means no queue manager of that name. Any other errno,
  // such as EACCES, is printed as it is.
  if (access(db.c_str(), R_OK | W_OK) == 0)
    report_damage(qm, "", err);
  else if (errno == ENOENT)
    err << "ERROR queue manager " << qm << " does not exist\n";
  else
    err << "ERROR queue manager " << qm << " is unreadable: " << strerror(errno) << "\n";
  return false;
}

/* Opens the store for a change, which only an administrator may make. */
bool open_qm_admin(const std::string &qm, Store &s, std::ostream &err) {
  // The store must be open before the check, since vxm_is_admin looks administrators up through s.
  // The user is the login name of the calling process.
  if (!open_qm(qm, s, err)) return false;
  std::string user = vxm_login_name();
  if (vxm_is_admin(s, qm, user)) return true;
  err << "ERROR user " << user << " is not an administrator of queue manager " << qm << "\n";
  return false;
}

/* Opens the store for reading, which anyone who may connect may do; a
 * damaged store is reported rather than shown in part. */
bool open_qm_reader(const std::string &qm, Store &s, std::ostream &err) {
  if (!open_qm(qm, s, err)) return false;
  std::string why;
  // Checked before the authority lookup, which itself reads the store; why carries the store's
  // explanation into the message.
  if (!s.check(&why)) {
    report_damage(qm, why, err);
    return false;
  }
  std::string user = vxm_login_name();
  // Reading needs only connect authority on the queue-manager object kQmgrAuthObject, not
  // administrator rights.
  if (vxm_authorised(s, qm, user, kQmgrAuthObject, AUTH_CONNECT)) return true;
  err << "ERROR user " << user << " may not connect to queue manager " << qm << "\n";
  return false;
}

bool queue_name_ok(const std::string &queue, std::ostream &err) {
  if (vxm_valid_queue_name(queue)) return true;
  err << "ERROR invalid queue name\n";
  return false;
}

// Template for write_default_ini: the two %s take the queue-manager name and kCommandQueue, in
// that order. The other values are defaults that vxm_admin_set can later change.
const char kDefaultIni[] =
    "# Queue-manager configuration. Comments start with '#' or ';'.\n"
    "QueueManager:\n"
    "   Name=%s\n"
    "   CommandQueue=%s\n"
    "   BindingMode=1\n"
    "   ToolkitDir=\n"
    "Authority:\n"
    "   AdminGroup=vxm\n"
    "SSL:\n"
    "   AltVentrel=NO\n";

bool write_default_ini(const std::string &qm) {
  // The expansion must fit in 1024 bytes; snprintf cuts longer text at the buffer's end rather
  // than write past it.
  char text[1024];
  snprintf(text, sizeof text, kDefaultIni, qm.c_str(), kCommandQueue);
  // trunc replaces any qm.ini already at the path. The result is the stream's state after the
  // write, so a file that could not be opened or written gives false.
  std::ofstream out(vxm_qm_ini(qm), std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

// Seeds a new store with the six system local queues (persistent by default), the model queue and
// the queue-manager attributes. It stops at the first failed insert; the caller runs it inside one
// Txn and commits only on true.
bool create_objects(Store &s) {
  const char *locals[] = {kPolicyQueue,      kErrorQueue,        kDeadLetterQueue,
                          kConfigEventQueue, kCommandEventQueue, kCommandQueue};
  for (const char *name : locals) {
    QueueInfo q;
    q.name = name;
    q.kind = VXQT_LOCAL;
    q.defPersistence = VXPER_PERSISTENT;
    q.maxMsgLength = kDefaultMaxMsgLength;
    if (!vxm_queue_insert(s, q)) return false;
  }
  QueueInfo model;
  model.name = kModelQueue;
  model.kind = VXQT_MODEL;
  model.maxMsgLength = kDefaultMaxMsgLength;
  if (!vxm_queue_insert(s, model)) return false;
  // GENERATION starts at 1 and STATUS at running, and restart later raises GENERATION. CREATOR
  // records the login name of the creating user.
  const std::pair<const char *, std::string> attrs[] = {
      {"CCSID", std::to_string(kDefaultCcsid)},
      {"DEADQ", kDeadLetterQueue},
      {"CONFIGEV", "0"},
      {"COMMANDEV", "0"},
      {"EVENTSELECTORS", "YES"},
      {"STATUS", kStatusRunning},
      {"GENERATION", "1"},
      {"CREATOR", vxm_login_name()}};
  for (const auto &a : attrs)
    if (!vxm_attr_set(s, a.first, a.second)) return false;
  return true;
}

/* Applies queue attributes; false (printed) for an invalid one. */
bool apply_queue_attrs(QueueInfo *q, const Args &attrs, std::ostream &err) {
  // Items are checked and applied in turn. An invalid one ends the loop with earlier items already
  // written into *q; callers insert nothing when this returns false.
  for (const std::string &a : attrs) {
    std::string key, value;
    long long n = 0;
    bool ok = split_assignment(a, &key, &value);
    // A known key with a bad value falls through to the error, as does an unknown key.
    // "defprty=10" fails the 0..9 range, "type=remote" matches neither value, and "maxdepth=-1" is
    // below zero.
    if (ok && key == "type" && (value == "local" || value == "model"))
      q->kind = value == "local" ? VXQT_LOCAL : VXQT_MODEL;
    else if (ok && key == "defprty" && parse_int(value, 0, 9, &n))
      q->defPriority = static_cast<int>(n);
    else if (ok && key == "defpsist" && parse_int(value, 0, 1, &n))
      q->defPersistence = static_cast<int>(n);
    else if (ok && key == "maxmsgl" && parse_int(value, 0, 0x7FFFFFFF, &n))
      q->maxMsgLength = n;
    else if (ok && key == "maxdepth" && parse_int(value, 0, 0x7FFFFFFF, &n))
      q->maxDepth = n;
    else {
      err << "ERROR invalid queue attribute " << a << "\n";
      return false;
    }
  }
  return true;
}

/* The first look of an admin command that reads messages: what processes
 * that are gone left is backed out, their connections released and their
 * units of work on the queue named (on every queue when none is) backed
 * out by the rule of an application's next look (vxm_recover_queue). */
void recover(Store &s, const std::string &queue = "") {
  // Runs before the per-queue pass, so dead processes' connections are released first.
  vxm_recover_dead(s);
  std::vector<std::string> queues;
  // Names are gathered into a vector, and the SELECT statement goes out of scope before any queue
  // is recovered.
  if (queue.empty()) {
    Stmt st = s.stmt("SELECT name FROM queues");
    while (st.step() == SQLITE_ROW) queues.push_back(st.col_text(0));
  } else {
    queues.push_back(queue);
  }
  for (const std::string &q : queues) vxm_recover_queue(s, q);
}

// Runs a one-parameter count query with queue bound to ?1; no row yields 0.
int64_t count(Store &s, const char *sql, const std::string &queue) {
  Stmt st = s.stmt(sql);
  st.bind(1, queue);
  return st.step() == SQLITE_ROW ? st.col_int(0) : 0;
}

}  // namespace

// Opens the store only to apply the administrator check, then discards it.
int vxm_admin_require(const std::string &qm, std::ostream &err) {
  Store s;
  return open_qm_admin(qm, s, err) ? 0 : 1;
}

int vxm_admin_create(const std::string &qm, std::ostream &out, std::ostream &err) {
  if (!vxm_valid_qm_name(qm)) {
    err << "ERROR invalid queue-manager name\n";
    return 1;
  }
  std::string dir = vxm_qm_dir(qm);
  // Parents may already exist; mkdirs creates any missing levels up to the qmgrs directory.
  if (!mkdirs(vxm_data_root() + "/qmgrs")) {
    err << "ERROR cannot create " << vxm_data_root() << "/qmgrs: " << strerror(errno) << "\n";
    return 1;
  }
  // A plain mkdir, so an existing directory fails with EEXIST and a queue manager is never created
  // over another.
  if (mkdir(dir.c_str(), 0775) != 0) {
    err << "ERROR cannot create queue manager " << qm << ": " << strerror(errno) << "\n";
    return 1;
  }
  Store s;
  // qm.ini is written before the store is created with open(dir, true). All objects and attributes
  // then go in one transaction.
  bool ok = write_default_ini(qm) && s.open(dir, true);
  if (ok) {
    Txn txn(s, true);
    ok = txn.ok() && create_objects(s) && txn.commit();
  }
  if (!ok) {
    err << "ERROR cannot create the store of " << qm << "\n";
    // The store is closed before the tree is removed. The new directory, its qm.ini and any
    // partial store are then deleted bottom-up.
    s.close();
    nftw(dir.c_str(), remove_entry, 8, FTW_DEPTH | FTW_PHYS);
    return 1;
  }
  out << "CREATED qmgr=" << qm << " dir=" << dir << "\n";
  return 0;
}

int vxm_admin_delete(const std::string &qm, std::ostream &out, std::ostream &err) {
  Store s;
  if (!open_qm_admin(qm, s, err)) return 1;
  // Connections of processes that are gone are released first, so only live ones block the delete.
  vxm_recover_dead(s);
  Stmt live = s.stmt("SELECT count(*) FROM conns");
  bool inUse = live.step() == SQLITE_ROW && live.col_int(0) > 0;
  // Replaces the statement with an empty one, so no query on the store remains in use when it is
  // closed below.
  live = Stmt(nullptr, nullptr);
  if (inUse) {
    err << "ERROR queue manager " << qm << " has connections\n";
    return 1;
  }
  s.close();
  // The whole directory tree is removed bottom-up without following symbolic links (FTW_PHYS); 8
  // bounds the descriptors nftw keeps open.
  if (nftw(vxm_qm_dir(qm).c_str(), remove_entry, 8, FTW_DEPTH | FTW_PHYS) != 0) {
    err << "ERROR cannot remove " << vxm_qm_dir(qm) << ": " << strerror(errno) << "\n";
    return 1;
  }
  out << "DELETED qmgr=" << qm << "\n";
  return 0;
}

/* Restart: a new generation (connections of the old one are broken), all
 * their units of work backed out, non-persistent messages dropped. */
static bool restart(Store &s) {
  // The whole restart is one transaction, and any failed step returns false before commit.
  Txn txn(s, true);
  if (!txn.ok()) return false;
  std::vector<int64_t> conns;
  {
    // Ids are collected first, so the SELECT is done before any connection's rows are released.
    Stmt st = s.stmt("SELECT id FROM conns");
    while (st.step() == SQLITE_ROW) conns.push_back(st.col_int(0));
  }
  for (int64_t id : conns)
    if (!vxm_release_conn_rows(s, id)) return false;
  // GENERATION rises by one (3 becomes 4, and an absent value counts as 0, giving 1) and STATUS
  // returns to running.
  return vxm_msg_drop_non_persistent(s) &&
         vxm_attr_set(s, "GENERATION", std::to_string(vxm_attr_int(s, "GENERATION", 0) + 1)) &&
         vxm_attr_set(s, "STATUS", kStatusRunning) && txn.commit();
}

int vxm_admin_state(const std::string &qm, const std::string &action, std::ostream &out,
                    std::ostream &err) {
  // start, stop and quiesce only rewrite STATUS. restart is handled apart because it also changes
  // connections, messages and GENERATION.
  static const std::map<std::string, const char *> kStates = {
      {"start", kStatusRunning}, {"stop", kStatusStopped}, {"quiesce", kStatusQuiescing}};
  Store s;
  if (!open_qm_admin(qm, s, err)) return 1;
  bool ok;
  if (action == "restart") {
    ok = restart(s);
  } else {
    auto it = kStates.find(action);
    if (it == kStates.end()) {
      err << "ERROR unknown action " << action << "\n";
      return 1;
    }
    ok = vxm_attr_set(s, "STATUS", it->second);
  }
  if (!ok) {
    err << "ERROR " << action << " failed: " << s.error() << "\n";
    return 1;
  }
  // The status is read back from the store, with running shown if the attribute is absent.
  out << "STATUS qmgr=" << qm << " status=" << vxm_attr_get(s, "STATUS", kStatusRunning)
      << " generation=" << vxm_attr_int(s, "GENERATION", 0) << "\n";
  return 0;
}

int vxm_admin_define(const std::string &qm, const std::string &queue, const Args &attrs,
                     bool alter, std::ostream &out, std::ostream &err) {
  Store s;
  if (!open_qm_admin(qm, s, err) || !queue_name_ok(queue, err)) return 1;
  Txn txn(s, true);
  QueueInfo q;
  bool exists = vxm_queue_find(s, queue, &q);
  // One test covers both refusals: defining a queue that exists, or altering one that does not.
  if (exists != alter) {
    err << "ERROR queue " << queue << (exists ? " already exists\n" : " does not exist\n");
    return 1;
  }
  // A new definition starts from QueueInfo's defaults plus the name and the default maximum
  // length. An alter starts from the stored row, so attributes not given keep their values.
  if (!alter) {
    q.name = queue;
    q.maxMsgLength = kDefaultMaxMsgLength;
  }
  if (!apply_queue_attrs(&q, attrs, err)) return 1;
  // An alter deletes the old row and inserts the changed one inside the same transaction.
  bool ok = txn.ok() &&
            (alter ? s.stmt("DELETE FROM queues WHERE name=?1").bind(1, queue).run() : true) &&
            vxm_queue_insert(s, q) && txn.commit();
  if (!ok) {
    err << "ERROR cannot define " << queue << ": " << s.error() << "\n";
    return 1;
  }
  out << (alter ? "ALTERED" : "DEFINED") << " queue=" << queue << "\n";
  return 0;
}

int vxm_admin_delete_queue(const std::string &qm, const std::string &queue, std::ostream &out,
                           std::ostream &err) {
  Store s;
  if (!open_qm_admin(qm, s, err) || !queue_name_ok(queue, err)) return 1;
  // Dead processes are recovered before the open check, so opens they left do not keep the queue
  // from being deleted.
  vxm_recover_dead(s);
  Txn txn(s, true);
  QueueInfo q;
  if (!txn.ok() || !vxm_queue_find(s, queue, &q)) {
    err << "ERROR queue " << queue << " does not exist\n";
    return 1;
  }
  // Any open of the queue by a connection refuses the delete.
  if (count(s, "SELECT count(*) FROM opens WHERE queue=?1", queue) > 0) {
    err << "ERROR queue " << queue << " is open\n";
    return 1;
  }
  // Messages are dropped before the queue row, both in the one transaction.
  bool ok = vxm_msg_drop_queue(s, queue) &&
            s.stmt("DELETE FROM queues WHERE name=?1").bind(1, queue).run() && txn.commit();
  if (!ok) {
    err << "ERROR cannot delete " << queue << "\n";
    return 1;
  }
  out << "DELETED queue=" << queue << "\n";
  return 0;
}

int vxm_admin_clear_queue(const std::string &qm, const std::string &queue, std::ostream &out,
                          std::ostream &err) {
  Store s;
  if (!open_qm_admin(qm, s, err) || !queue_name_ok(queue, err)) return 1;
  // Recovery runs for this queue only, before the transaction opens, so units of work of gone
  // processes are backed out before clearing.
  recover(s, queue);
  Txn txn(s, true);
  QueueInfo q;
  if (!txn.ok() || !vxm_queue_find(s, queue, &q)) {
    err << "ERROR queue " << queue << " does not exist\n";
    return 1;
  }
  /* Messages in units of work stay with them. */
  int64_t changes = vxm_msg_clear(s, queue);
  // A negative count is treated as failure; otherwise it is the number of messages removed.
  if (changes < 0 || !txn.commit()) {
    err << "ERROR cannot clear " << queue << "\n";
    return 1;
  }
  out << "CLEARED queue=" << queue << " removed=" << changes << "\n";
  return 0;
}

int vxm_admin_list(const std::string &qm, std::ostream &out, std::ostream &err) {
  Store s;
  if (!open_qm_reader(qm, s, err)) return 1;
  // Every queue is recovered first, so depth and uncommitted counts reflect only live work.
  recover(s);
  Stmt st = s.stmt(
      "SELECT name, kind, def_priority, def_persistence, max_msg_length, max_depth, owner_conn"
      " FROM queues ORDER BY name");
  while (st.step() == SQLITE_ROW) {
    std::string name = st.col_text(0);
    std::string holder = "-";
    {
      // holder is the pid of the first connection whose open of this queue has the bit of value 4
      // set in options, or '-' when none does. The inner statement lives only for this row.
      Stmt h = s.stmt(
          "SELECT conns.pid FROM opens JOIN conns ON conns.id=opens.conn"
          " WHERE opens.queue=?1 AND (opens.options & 4)<>0 LIMIT 1");
      h.bind(1, name);
      if (h.step() == SQLITE_ROW) holder = std::to_string(h.col_int(0));
    }
    // depth counts MSGS_PUT messages and uncommitted counts MSGS_HELD ones; dynamic is 1 when
    // owner_conn is nonzero.
    out << "QUEUE name=" << name << " type=" << (st.col_int(1) == VXQT_MODEL ? "model" : "local")
        << " depth="
        << vxm_msg_count(s, name, MSGS_PUT)
        << " uncommitted=" << vxm_msg_count(s, name, MSGS_HELD)
        << " opens=" << count(s, "SELECT count(*) FROM opens WHERE queue=?1", name)
        << " exclusive=" << holder << " defprty=" << st.col_int(2)
        << " defpsist=" << st.col_int(3) << " maxmsgl=" << st.col_int(4)
        << " maxdepth=" << st.col_int(5) << " dynamic=" << (st.col_int(6) != 0 ? 1 : 0) << "\n";
  }
  return 0;
}

int vxm_admin_show(const std::string &qm, std::ostream &out, std::ostream &err) {
  Store s;
  if (!open_qm_reader(qm, s, err)) return 1;
  out << "QMGR name=" << qm;
  // Store attributes come first, in key order, all on the same line as the name.
  Stmt st = s.stmt("SELECT key, value FROM attrs ORDER BY key");
  while (st.step() == SQLITE_ROW) out << " " << st.col_text(0) << "=" << st.col_text(1);
  const std::pair<const char *, const char *> iniKeys[] = {
      {kIniQueueManager, "BindingMode"}, {kIniQueueManager, "ToolkitDir"},
      {kIniQueueManager, "CommandQueue"}, {kIniAuthority, "AdminGroup"}, {kIniSsl, "AltVentrel"}};
  // Only keys that vxm_ini_get finds in qm.ini are printed; a missing key is left out rather than
  // shown empty.
  for (const auto &k : iniKeys) {
    std::string v;
    if (vxm_ini_get(vxm_qm_ini(qm), k.first, k.second, &v)) out << " " << k.second << "=" << v;
  }
  out << "\n";
  return 0;
}

namespace {

// One key vxm_admin_set accepts: the name typed by the user (matched ignoring case), where it is
// kept, its stored name, and its value check.
struct SetKey {
  const char *key;
  const char *stanza;  /* nullptr: kept in the store */
  const char *name;    /* attribute or qm.ini key */
  bool (*valid)(const std::string &);
};

// A CCSID is a whole number from 1 to 65535.
bool valid_ccsid(const std::string &v) {
  long long n;
  return parse_int(v, 1, 65535, &n);
}
// DEADQ may be blank; COMMANDQ (valid_queue) may not.
bool valid_queue_or_blank(const std::string &v) { return v.empty() || vxm_valid_queue_name(v); }
bool valid_queue(const std::string &v) { return vxm_valid_queue_name(v); }
bool valid_flag(const std::string &v) { return v == "0" || v == "1"; }
bool valid_command_events(const std::string &v) {
  return v == "0" || v == "1" || v == "2" || v == "3";
}
bool valid_yes_no(const std::string &v) { return v == "YES" || v == "NO"; }
bool valid_binding(const std::string &v) { return v == "0" || v == "1" || v == "2"; }
/* Free text for qm.ini: printable, no line breaks. */
bool valid_text(const std::string &v) {
  // Any byte below 0x20, such as a newline, is refused, so one value cannot become several qm.ini
  // lines. The unsigned cast lets bytes from 0x80 up pass.
  for (char c : v)
    if (static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}
// An administrator group must be non-empty and pass the queue-manager name check.
bool valid_group(const std::string &v) { return !v.empty() && vxm_valid_qm_name(v); }

const SetKey kSetKeys[] = {
    {"CCSID", nullptr, "CCSID", valid_ccsid},
    {"DEADQ", nullptr, "DEADQ", valid_queue_or_blank},
    {"CONFIGEV", nullptr, "CONFIGEV", valid_flag},
    {"COMMANDEV", nullptr, "COMMANDEV", valid_command_events},
    {"EVENTSELECTORS", nullptr, "EVENTSELECTORS", valid_yes_no},
    {"BINDINGMODE", kIniQueueManager, "BindingMode", valid_binding},
    {"TOOLKITDIR", kIniQueueManager, "ToolkitDir", valid_text},
    {"COMMANDQ", kIniQueueManager, "CommandQueue", valid_queue},
    {"ADMINGROUP", kIniAuthority, "AdminGroup", valid_group},
    {"ALTVENTREL", "SSL", "AltVentrel", valid_yes_no},
};

}  // namespace

int vxm_admin_set(const std::string &qm, const std::string &assignment, std::ostream &out,
                  std::ostream &err) {
  Store s;
  if (!open_qm_admin(qm, s, err)) return 1;
  std::string key, value;
  // k stays null without '=' or for an unknown key. Case does not matter, so "deadq=X" selects
  // DEADQ.
  const SetKey *k = nullptr;
  if (split_assignment(assignment, &key, &value))
    for (const SetKey &c : kSetKeys)
      if (strcasecmp(c.key, key.c_str()) == 0) k = &c;
  // The value is checked by the entry's own rule, so "BINDINGMODE=3" and "CCSID=0" are refused
  // here.
  if (k == nullptr || !k->valid(value)) {
    err << "ERROR invalid setting " << assignment << "\n";
    return 1;
  }
  // The write goes to the store or to qm.ini according to the entry's stanza, as a single change
  // without a Txn.
  bool ok = k->stanza == nullptr ? vxm_attr_set(s, k->name, value)
                                 : vxm_ini_set(vxm_qm_ini(qm), k->stanza, k->name, value);
  if (!ok) {
    err << "ERROR cannot set " << k->key << "\n";
    return 1;
  }
  out << "SET " << k->key << "=" << value << "\n";
  return 0;
}

int vxm_admin_browse(const std::string &qm, const std::string &queue, std::ostream &out,
                     std::ostream &err) {
  Store s;
  if (!open_qm_reader(qm, s, err) || !queue_name_ok(queue, err)) return 1;
  QueueInfo q;
  if (!vxm_queue_find(s, queue, &q)) {
    err << "ERROR queue " << queue << " does not exist\n";
    return 1;
  }
  std::string user = vxm_login_name();
  // Browse authority is checked on the named queue after the existence test, so a missing queue is
  // reported as such to any user who may connect.
  if (!vxm_authorised(s, qm, user, queue, AUTH_BROWSE)) {
    err << "ERROR user " << user << " may not browse queue " << queue << "\n";
    return 1;
  }
  // Recovery precedes listing, so messages in units of work of gone processes show their recovered
  // state.
  recover(s, queue);
  for (const MsgRow &m : vxm_msg_list(s, queue)) {
    VXMD md = VXMD_DEFAULT;
    // Copies at most sizeof md bytes; a shorter stored descriptor leaves the remaining fields at
    // VXMD_DEFAULT.
    memcpy(&md, m.md.data(), std::min(m.md.size(), sizeof md));
    // A pending put is reported before a pending get, and a message with neither is committed.
    const char *state = m.putConn != 0   ? "uncommitted-put"
                        : m.getConn != 0 ? "uncommitted-get"
                                         : "committed";
    out << "MSG id=" << m.id << " state=" << state << " token=" << hex(m.token.data(), m.token.size())
        << " length=" << m.data.size()
        << " Report=" << md.Report << " MsgType=" << md.MsgType << " Expiry=" << md.Expiry
        << " Feedback=" << md.Feedback << " Encoding=" << md.Encoding
        << " CodedCharSetId=" << md.CodedCharSetId << " Format=" << field(md.Format, 8)
        << " Priority=" << md.Priority << " Persistence=" << md.Persistence
        << " MsgId=" << hex(md.MsgId, 24) << " CorrelId=" << hex(md.CorrelId, 24)
        << " ReplyToQ=" << field(md.ReplyToQ, 48) << " ReplyToQMgr=" << field(md.ReplyToQMgr, 48)
        << " UserIdentifier=" << field(md.UserIdentifier, 12)
        << " PutApplType=" << md.PutApplType << " PutApplName=" << field(md.PutApplName, 28)
        << " PutDate=" << field(md.PutDate, 8) << " PutTime=" << field(md.PutTime, 8) << "\n";
    VXDLH dlh;
    // A DLH line, keyed by the same MsgId, follows only when vxm_dead_letter_header finds a header
    // in the message.
    if (vxm_dead_letter_header(md, m.data, &dlh))
      out << "DLH MsgId=" << hex(md.MsgId, 24) << " Reason=" << dlh.Reason
          << " DestQName=" << field(dlh.DestQName, 48)
          << " DestQMgrName=" << field(dlh.DestQMgrName, 48) << " Encoding=" << dlh.Encoding
          << " CodedCharSetId=" << dlh.CodedCharSetId << " Format=" << field(dlh.Format, 8)
          << " PutApplType=" << dlh.PutApplType << " PutApplName=" << field(dlh.PutApplName, 28)
          << " PutDate=" << field(dlh.PutDate, 8) << " PutTime=" << field(dlh.PutTime, 8)
          << "\n";
    // The whole body follows in hex, two digits per byte.
    out << "DATA " << hex(m.data.data(), m.data.size()) << "\n";
  }
  return 0;
}

namespace {

/* What a forward did with one carrier of the identifier: a FORWARDED line,
 * or an ERROR line naming why it stays (by its token when several carried
 * the identifier). True when it was forwarded. */
bool forward_told(Store &s, const std::string &qm, const std::string &queue, const VXBYTE *id,
                  const Forward &f, bool several, std::ostream &out, std::ostream &err) {
  // The token is printed only when several messages carry the identifier, to tell them apart.
  const std::string token = several ? " with token " + hex(f.token.data(), f.token.size()) : "";
  const std::string message = "message " + hex(id, 24) + token + " on queue " + queue;
  // named ends without a verb, so each case below finishes the sentence, as in "... names is
  // full".
  const std::string named = "queue " + f.queue + " that the dead-letter header of " + message;
  // Every case but FORWARD_DONE writes one ERROR clause, ended by the newline after the switch,
  // and returns false.
  switch (f.result) {
    case FORWARD_DONE:
      out << "FORWARDED msgid=" << hex(id, 24) << " from=" << queue << " to=" << f.queue
          << " length=" << f.length << "\n";
      return true;
    case FORWARD_FAILED: err << "ERROR cannot forward " << message << ": " << s.error(); break;
    case FORWARD_UNKNOWN: err << "ERROR no " << message; break;
    case FORWARD_HELD: err << "ERROR " << message << " is in a unit of work"; break;
    case FORWARD_NO_HEADER: err << "ERROR " << message << " has no dead-letter header"; break;
    case FORWARD_OTHER_QMGR:
      err << "ERROR the dead-letter header of " << message << " names queue manager " << f.qmgr
          << ", not " << qm;
      break;
    case FORWARD_NO_QUEUE: err << "ERROR " << named << " names does not exist"; break;
    case FORWARD_MODEL: err << "ERROR " << named << " names is a model queue"; break;
    case FORWARD_TOO_LONG:
      err << "ERROR " << named << " names takes no message of " << f.length << " bytes";
      break;
    case FORWARD_FULL: err << "ERROR " << named << " names is full"; break;
  }
  err << "\n";
  return false;
}

}  // namespace

int vxm_admin_forward(const std::string &qm, const std::string &queue, const std::string &msgId,
                      std::ostream &out, std::ostream &err) {
  Store s;
  if (!open_qm_admin(qm, s, err) || !queue_name_ok(queue, err)) return 1;
  VXBYTE id[24];
  // The id is parsed before recovery, so a malformed one changes nothing; empty and malformed ids
  // get different wording.
  if (msgId.empty() || !parse_msg_id(msgId, id)) {
    err << "ERROR " << (msgId.empty() ? "empty" : "invalid") << " message id '" << msgId
        << "': 48 hexadecimal digits expected\n";
    return 1;
  }
  /* The queue the message's header names too. */
  recover(s);
  QueueInfo q;
  if (!vxm_queue_find(s, queue, &q)) {
    err << "ERROR queue " << queue << " does not exist\n";
    return 1;
  }
  // vxm_msg_forward returns one result for each message of the queue that carries the id.
  const std::vector<Forward> done = vxm_msg_forward(s, qm, queue, id);
  int status = 0;
  // Every result is reported. One refusal is enough for status 1, while forwards that succeeded
  // stay done.
  for (const Forward &f : done)
    if (!forward_told(s, qm, queue, id, f, done.size() > 1, out, err)) status = 1;
  return status;
}

namespace {

// The call names a fail or pause hook may target; ANY is accepted like the others.
const char *const kHookCalls[] = {"CONN",  "DISC",  "OPEN",  "CLOSE", "PUT", "PUT1",
                                  "GET",   "INQ",   "CMIT",  "BACK",  "CRTMH", "DLTMH",
                                  "SETMP", "INQMP", "CB",    "SUB",   "ANY"};

/* A fail hook, or a pause hook (kind "pause"), which takes no codes. */
int add_fail_hook(Store &s, const Args &args, const std::string &kind, std::ostream &out,
                  std::ostream &err) {
  // args[1] is the action and args[2] the call. A missing call is the empty string, which no entry
  // matches.
  std::string call = args.size() > 2 ? args[2] : "";
  bool known = false;
  for (const char *c : kHookCalls) known = known || call == c;
  if (!known) {
    err << "ERROR unknown call " << call << "\n";
    return 1;
  }
  // Defaults for each setting. A given setting replaces the text, and an unknown key is refused,
  // so only these eight can be set.
  std::map<std::string, std::string> v = {{"nth", "1"}, {"count", "1"}, {"cc", "2"},
                                          {"reason", "2195"}, {"datalen", "-1"},
                                          {"object", ""}, {"origin", ""}, {"pid", "0"}};
  for (size_t i = 3; i < args.size(); ++i) {
    std::string key, value;
    // A pause hook takes no cc, reason or datalen, so those keys are refused for it.
    if (!split_assignment(args[i], &key, &value) || v.count(key) == 0 ||
        (kind == "pause" && (key == "cc" || key == "reason" || key == "datalen"))) {
      err << "ERROR invalid hook setting " << args[i] << "\n";
      return 1;
    }
    v[key] = value;
  }
  long long nth, cnt, cc, reason, datalen, pid;
  // Values are parsed after every setting is read, so a repeated key keeps its last value: "nth=2
  // nth=5" uses 5. nth, count and pid run up to 2^40, datalen may be -1, and origin is empty,
  // "app" or "exit".
  if (!parse_int(v["nth"], 1, 1LL << 40, &nth) || !parse_int(v["count"], 1, 1LL << 40, &cnt) ||
      !parse_int(v["cc"], 0, 2, &cc) || !parse_int(v["reason"], 0, 999999, &reason) ||
      !parse_int(v["datalen"], -1, 0x7FFFFFFF, &datalen) ||
      !parse_int(v["pid"], 0, 1LL << 40, &pid) ||
      (v["origin"] != "" && v["origin"] != "app" && v["origin"] != "exit")) {
    err << "ERROR invalid hook values\n";
    return 1;
  }
  Stmt st = s.stmt(
      "INSERT INTO hooks(kind, call, object, origin, pid, nth, count, cc, reason, datalen)"
      " VALUES(?10,?1,?2,?3,?4,?5,?6,?7,?8,?9) RETURNING id");
  // Parameters are numbered, so binding ?10 first does not matter; ?10 is kind, the first column.
  st.bind(10, kind).bind(1, call).bind(2, v["object"]).bind(3, v["origin"]).bind(4, pid).bind(5, nth);
  st.bind(6, cnt).bind(7, cc).bind(8, reason).bind(9, datalen);
  if (st.step() != SQLITE_ROW) {
    err << "ERROR cannot add hook\n";
    return 1;
  }
  // RETURNING id yields the new row's id on the first step.
  out << "HOOK id=" << st.col_int(0) << " kind=" << kind << " call=" << call << "\n";
  return 0;
}

int add_deny_hook(Store &s, const Args &args, std::ostream &out, std::ostream &err) {
  // op is "all" or a list that vxm_auth_parse_ops accepts.
  std::string op = args.size() > 2 ? args[2] : "";
  std::string user, key;
  if (op != "all" && vxm_auth_parse_ops(op) < 0) {
    err << "ERROR unknown operation " << op << "\n";
    return 1;
  }
  // The optional fourth argument must be user=NAME; without it the principal is stored empty.
  if (args.size() > 3 && (!split_assignment(args[3], &key, &user) || key != "user")) {
    err << "ERROR invalid hook setting " << args[3] << "\n";
    return 1;
  }
  Stmt st = s.stmt("INSERT INTO hooks(kind, op, principal) VALUES('deny',?1,?2) RETURNING id");
  st.bind(1, op).bind(2, user);
  if (st.step() != SQLITE_ROW) {
    err << "ERROR cannot add hook\n";
    return 1;
  }
  out << "HOOK id=" << st.col_int(0) << " kind=deny op=" << op << " user=" << user << "\n";
  return 0;
}

}  // namespace

int vxm_admin_hook(const std::string &qm, const Args &args, std::ostream &out,
                   std::ostream &err) {
  Store s;
  if (!open_qm_admin(qm, s, err)) return 1;
  // args[1] picks the action; args[0] is not read here.
  std::string action = args.size() > 1 ? args[1] : "";
  if (action == "fail" || action == "pause") return add_fail_hook(s, args, action, out, err);
  if (action == "deny") return add_deny_hook(s, args, out, err);
  // fault arguments are handed whole to vxm_fault_add.
  if (action == "fault") return vxm_fault_add(s, args, out, err);
  if (action == "list") {
    Stmt st = s.stmt(
        "SELECT id, kind, call, object, origin, pid, nth, count, seen, cc, reason, datalen, op,"
        " principal FROM hooks ORDER BY id");
    while (st.step() == SQLITE_ROW)
      out << "HOOK id=" << st.col_int(0) << " kind=" << st.col_text(1) << " call="
          << st.col_text(2) << " object=" << st.col_text(3) << " origin=" << st.col_text(4)
          << " pid=" << st.col_int(5) << " nth=" << st.col_int(6) << " count=" << st.col_int(7)
          << " seen=" << st.col_int(8) << " cc=" << st.col_int(9) << " reason="
          << st.col_int(10) << " datalen=" << st.col_int(11) << " op=" << st.col_text(12)
          << " user=" << st.col_text(13) << "\n";
    return 0;
  }
  long long id = 0;
  // clear takes exactly one more argument, "all" or an id from 1 up; anything else falls to the
  // usage message.
  if (action == "clear" && args.size() == 3 && (args[2] == "all" || parse_int(args[2], 1, 1LL << 40, &id))) {
    bool ok = args[2] == "all" ? s.exec("DELETE FROM hooks")
                               : s.stmt("DELETE FROM hooks WHERE id=?1").bind(1, id).run();
    if (!ok) {
      err << "ERROR cannot clear hooks\n";
      return 1;
    }
    out << "CLEARED hooks=" << args[2] << "\n";
    return 0;
  }
  err << "ERROR usage: hook QM fail|pause CALL [key=value...] | deny OP [user=NAME] |"
         " fault KIND [call=X] [op=Y] [reason=N] | list | clear ID|all\n";
  return 1;
}

int vxm_admin_auth(const std::string &qm, const Args &args, std::ostream &out,
                   std::ostream &err) {
  Store s;
  if (!open_qm_admin(qm, s, err)) return 1;
  std::string action = args.size() > 1 ? args[1] : "";
  if (action == "list") {
    Stmt st = s.stmt("SELECT object, ptype, principal, ops FROM authrecs ORDER BY 1, 2, 3");
    while (st.step() == SQLITE_ROW)
      out << "AUTH object=" << st.col_text(0) << " " << st.col_text(1) << "=" << st.col_text(2)
          << " ops=" << vxm_auth_format_ops(static_cast<int32_t>(st.col_int(3))) << "\n";
    return 0;
  }
  bool set = action == "set";
  // set needs six arguments and remove five. The tests after || index args[2..4] only once the
  // shape has passed, because || stops at the first true operand.
  bool shape = set ? args.size() == 6 : action == "remove" && args.size() == 5;
  if (!shape || (args[3] != "user" && args[3] != "group") ||
      (args[2] != kQmgrAuthObject && !vxm_valid_queue_name(args[2])) || args[4].empty()) {
    err << "ERROR usage: auth QM set OBJECT user|group NAME OPS | remove OBJECT user|group NAME"
           " | list (OBJECT: a queue or "
        << kQmgrAuthObject << ")\n";
    return 1;
  }
  // remove carries no operations, so ops is 0 and cannot be negative.
  int32_t ops = set ? vxm_auth_parse_ops(args[5]) : 0;
  if (ops < 0) {
    err << "ERROR invalid operations " << args[5] << "\n";
    return 1;
  }
  // set inserts, or on a conflicting row updates only ops, so repeating a set overwrites the
  // operations instead of adding a row.
  bool ok = set ? s.stmt("INSERT INTO authrecs(object, ptype, principal, ops) VALUES(?1,?2,?3,?4)"
                         " ON CONFLICT DO UPDATE SET ops=excluded.ops")
                      .bind(1, args[2]).bind(2, args[3]).bind(3, args[4]).bind(4, ops).run()
                : s.stmt("DELETE FROM authrecs WHERE object=?1 AND ptype=?2 AND principal=?3")
                      .bind(1, args[2]).bind(2, args[3]).bind(3, args[4]).run();
  if (!ok) {
    err << "ERROR cannot change authority\n";
    return 1;
  }
  out << (set ? "AUTHSET" : "AUTHREMOVED") << " object=" << args[2] << " " << args[3] << "="
      << args[4] << (set ? " ops=" + vxm_auth_format_ops(ops) : std::string()) << "\n";
  return 0;
}

}  // namespace vxm
