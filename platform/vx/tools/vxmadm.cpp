/* vxmadm: the admin command of the queuing product. It works on the
 * queue manager's store directly and connects, for "hold", as the command
 * console (environment 4), so a loaded exit stays inactive. */
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <vx/vxc.h>
#include <vx/vxxc.h>

#include "vxm_admin.h"
#include "vxm_internal.h"

using vxm::Args;

// Printed to standard output for an explicit help request. It goes to standard error, with status
// 1, when no command is given or none matches.
static const char kUsage[] =
    "usage: vxmadm COMMAND QM [...]\n"
    "  create QM | delete QM                      make or remove a queue manager\n"
    "  start QM | stop QM | quiesce QM | restart QM   (restart drops non-persistent\n"
    "                                             messages and breaks connections)\n"
    "  define QM QUEUE [type=local|model] [defprty=0-9] [defpsist=0|1]\n"
    "                  [maxmsgl=N] [maxdepth=N]   define a queue (alter: change it)\n"
    "  alter QM QUEUE attr=value...\n"
    "  deleteq QM QUEUE | clear QM QUEUE          delete a queue, remove its messages\n"
    "  list QM                                    queues: depth, uncommitted, opens,\n"
    "                                             exclusive holder\n"
    "  show QM                                    queue-manager attributes\n"
    "  set QM KEY=VALUE                           CCSID, DEADQ (empty: none), CONFIGEV,\n"
    "                                             COMMANDEV, EVENTSELECTORS=YES|NO,\n"
    "                                             BINDINGMODE, TOOLKITDIR, COMMANDQ,\n"
    "                                             ADMINGROUP, ALTVENTREL=YES|NO\n"
    "  browse QM QUEUE                            raw messages (descriptor, hex data;\n"
    "                                             a DLH line for a dead-letter header)\n"
    "  forward QM QUEUE MSGID                     move each message of QUEUE with that\n"
    "                                             MsgId (48 hex digits) to the queue its\n"
    "                                             dead-letter header names, without the\n"
    "                                             header, each on its own; those that\n"
    "                                             cannot go stay, named; no exit runs\n"
    "  hold QM QUEUE MS                           hold the queue for exclusive input\n"
    "  hook QM fail CALL [nth=N] [count=M] [cc=C] [reason=R] [datalen=D]\n"
    "                    [object=NAME] [origin=app|exit] [pid=P]\n"
    "       CALL: CONN DISC OPEN CLOSE PUT PUT1 GET INQ CMIT BACK CRTMH DLTMH\n"
    "             SETMP INQMP CB SUB ANY\n"
    "  hook QM pause CALL [nth=N] [count=M] [object=NAME] [origin=app|exit]\n"
    "                     [pid=P]                 that call waits until the hook is\n"
    "                                             cleared, then is made\n"
    "  hook QM deny OP [user=NAME]                OP: connect inq browse get put\n"
    "                                             altusr all\n"
    "  hook QM fault KIND [call=X] [op=Y] [reason=N]  a fault of the exit services;\n"
    "                                             without call= it hits every call:\n"
    "       xep call=EXITREASON/FUNCTION reason=N  VXXEP refuses that row (CC 2)\n"
    "       ccsid call=FROM/TO                     that CCSID pair is not converted\n"
    "                                             (2119)\n"
    "       xdx op=truncate|truncate-failed|fail [reason=N]\n"
    "                                             VXXDX truncates (1/2120, exit\n"
    "                                             response 0; truncate-failed: 1)\n"
    "                                             or fails (default 2119)\n"
    "       token                                  gets and browses return all-zero\n"
    "                                             message tokens\n"
    "       chain op=DAMAGE                        the binding-mode-1 block chain is\n"
    "             damaged; DAMAGE: zsax-eye zsax-null zstp-eye zstp-null rvxc\n"
    "             iep-eye iep-null ziep-eye ziep-null unreadable reference-null\n"
    "             query-fails\n"
    "       stop op=forward-commit [nth=N]         forward stops between its insert\n"
    "                                             and its commit (prints STOPPED) and\n"
    "                                             waits to be killed; from the Nth\n"
    "                                             commit on (default 1)\n"
    "  hook QM list | hook QM clear ID|all\n"
    "  auth QM set OBJECT user|group NAME OPS     OBJECT: a queue or @qmgr;\n"
    "  auth QM remove OBJECT user|group NAME      OPS: comma list of the OPs\n"
    "  auth QM list\n"
    "Only administrators (root, the creator, members of AdminGroup) may change a\n"
    "queue manager, forward a message or hold a queue; list and show are open to\n"
    "anyone who may connect, browse to anyone who may browse the queue.\n"
    "Output lines are 'WORD key=value ...'; errors go to standard error as 'ERROR ...'.\n"
    "Exit status: 0 done, 1 refused or bad arguments.\n";

/* Opens QUEUE for exclusive input for ms milliseconds. */
static int hold(const std::string &qm, const std::string &queue, const std::string &ms) {
  // Only base 10 is accepted. An empty string, trailing text such as "500ms", or a negative value
  // is refused with status 1 before any check or connection.
  char *end = nullptr;
  long millis = strtol(ms.c_str(), &end, 10);
  if (ms.empty() || *end != '\0' || millis < 0) {
    std::cerr << "ERROR invalid time " << ms << "\n";
    return 1;
  }
  // The administrator check runs before connecting, so a refused caller gets status 1 without
  // touching the queue manager. It is handed standard error for its message.
  if (vxm::vxm_admin_require(qm, std::cerr) != 0) return 1;
  // This is called before vxm_connect, the call it has to precede to affect the connection made
  // below.
  vxm::vxm_set_environment(VXXE_COMMAND_CONSOLE);
  char qmName[48], qName[48];
  // Both names are copied into 48-byte blank-padded fields and cut at 48 characters, with no NUL
  // written.
  memset(qmName, ' ', 48);
  memcpy(qmName, qm.data(), qm.size() < 48 ? qm.size() : 48);
  VXHCONN hconn = VXHC_UNUSABLE_HCONN;
  VXLONG cc, rc;
  vxm::vxm_connect(qmName, nullptr, &hconn, vxm::FLAVOUR_PLAIN, &cc, &rc);
  if (cc == VXCC_FAILED) {
    std::cerr << "ERROR connect failed reason=" << rc << "\n";
    return 1;
  }
  VXOD od = VXOD_DEFAULT;
  memset(qName, ' ', 48);
  memcpy(qName, queue.data(), queue.size() < 48 ? queue.size() : 48);
  memcpy(od.ObjectName, qName, 48);
  VXHOBJ hobj = VXHO_UNUSABLE_HOBJ;
  // While this handle is open, no other open for input can share the queue, which is the whole
  // effect of hold.
  vxm::vxm_open(hconn, &od, VXOO_INPUT_EXCLUSIVE, &hobj, &cc, &rc);
  if (cc == VXCC_FAILED) {
    std::cerr << "ERROR open failed reason=" << rc << "\n";
    // The connection is closed on this path too, so a failed open leaves nothing open behind.
    vxm::vxm_disconnect(&hconn, &cc, &rc);
    return 1;
  }
  // std::endl flushes, so a reader of the pipe sees HELD before the sleep starts rather than at
  // exit.
  std::cout << "HELD queue=" << queue << " pid=" << getpid() << " ms=" << millis << std::endl;
  // usleep takes microseconds, so a hold of 250 ms sleeps for 250000.
  usleep(static_cast<useconds_t>(millis) * 1000);
  // The close and disconnect codes are not checked. RELEASED is printed after both, and the status
  // is 0 whatever they return.
  vxm::vxm_close(hconn, &hobj, VXCO_NONE, &cc, &rc);
  vxm::vxm_disconnect(&hconn, &cc, &rc);
  std::cout << "RELEASED queue=" << queue << std::endl;
  return 0;
}

int main(int argc, char **argv) {
  // Args holds the words after the program name, so a[0] is the command and a[1] the queue
  // manager.
  Args a(argv + 1, argv + argc);
  // With no words at all the usage goes to standard error with status 1. An explicit help request
  // gets standard output and status 0.
  if (a.empty() || a[0] == "--help" || a[0] == "help") {
    fputs(kUsage, a.empty() ? stderr : stdout);
    return a.empty() ? 1 : 0;
  }
  // Every command needs a queue-manager name, so a command given alone is refused before dispatch.
  if (a.size() < 2) {
    std::cerr << "ERROR missing queue-manager name\n" << kUsage;
    return 1;
  }
  const std::string &cmd = a[0], &qm = a[1];
  std::ostream &out = std::cout, &err = std::cerr;
  // Each command matches only with its exact word count. A known command with the wrong count,
  // such as "create QM extra", falls through to the final error.
  if (cmd == "create" && a.size() == 2) return vxm::vxm_admin_create(qm, out, err);
  if (cmd == "delete" && a.size() == 2) return vxm::vxm_admin_delete(qm, out, err);
  if ((cmd == "start" || cmd == "stop" || cmd == "quiesce" || cmd == "restart") && a.size() == 2)
    return vxm::vxm_admin_state(qm, cmd, out, err);
  // define and alter share one function, and the bool tells them apart. The words after the queue
  // name are passed as their own Args: define may have none (3 words), while alter needs at least
  // one (4 words).
  if (cmd == "define" && a.size() >= 3)
    return vxm::vxm_admin_define(qm, a[2], Args(a.begin() + 3, a.end()), false, out, err);
  if (cmd == "alter" && a.size() >= 4)
    return vxm::vxm_admin_define(qm, a[2], Args(a.begin() + 3, a.end()), true, out, err);
  if (cmd == "deleteq" && a.size() == 3) return vxm::vxm_admin_delete_queue(qm, a[2], out, err);
  if (cmd == "clear" && a.size() == 3) return vxm::vxm_admin_clear_queue(qm, a[2], out, err);
  if (cmd == "list" && a.size() == 2) return vxm::vxm_admin_list(qm, out, err);
  if (cmd == "show" && a.size() == 2) return vxm::vxm_admin_show(qm, out, err);
  if (cmd == "set" && a.size() == 3) return vxm::vxm_admin_set(qm, a[2], out, err);
  if (cmd == "browse" && a.size() == 3) return vxm::vxm_admin_browse(qm, a[2], out, err);
  if (cmd == "forward" && a.size() == 4) return vxm::vxm_admin_forward(qm, a[2], a[3], out, err);
  // hold runs in this file and returns only after the requested time has passed.
  if (cmd == "hold" && a.size() == 4) return hold(qm, a[2], a[3]);
  // The Args passed to hook and auth start at the queue-manager name, a[1], not at the subcommand.
  // They match with any word count, so checking the rest is left to the callee.
  if (cmd == "hook") return vxm::vxm_admin_hook(qm, Args(a.begin() + 1, a.end()), out, err);
  if (cmd == "auth") return vxm::vxm_admin_auth(qm, Args(a.begin() + 1, a.end()), out, err);
  std::cerr << "ERROR unknown command or wrong arguments: " << cmd << "\n" << kUsage;
  return 1;
}
