/* The admin command as users who are not administrators: real processes
 * started as an unprivileged user against a queue manager whose files they
 * may write, so only the queue manager's own authority stands in the way.
 * And the admin command against stores it cannot read or finds damaged. */
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "vxtest_qm.h"

using vxtest::bin;
using vxtest::kNobody;
using vxtest::RunResult;

namespace {

using ArgList = std::vector<std::vector<std::string>>;

class VxAdmin : public ::testing::Test {
 protected:
  // Skips without root because every test here runs vxmadm or vxmput as kNobody. The one message
  // put as the current user leaves Q1 at depth 1, which the refusal test looks for in the
  // administrator's listing.
  void SetUp() override {
    if (!vxtest::can_switch_user()) GTEST_SKIP() << "starting unprivileged processes needs root";
    qm.define("Q1");
    RunResult p = vxtest::run({bin("vxmput"), qm.name(), "Q1", "--persistence", "0", "m1"});
    ASSERT_EQ(p.status, 0) << p.out << p.err;
    qm.open_files_to_all();
  }
  /* Everything an administrator can see of the queue manager. */
  std::string seen_by_admin() {
    // Concatenates list, show, auth list and hook list, all run as the fixture's own user.
    // Comparing two such strings shows whether anything an administrator can see has changed in
    // between.
    std::string all;
    for (const char *cmd : {"list", "show"}) all += qm.adm({cmd, qm.name()}).out;
    for (const char *cmd : {"auth", "hook"}) all += qm.adm({cmd, qm.name(), "list"}).out;
    return all;
  }
  vxtest::TempQm qm;
};

/* Every command for administrators only, in an order one can run them. */
ArgList admin_commands(const std::string &q) {
  // The order matters when every command succeeds. Q2 is defined before it is altered and deleted,
  // stop comes before start, and quiesce before restart. delete comes last because it removes the
  // queue manager q that every earlier command names.
  return {{"define", q, "Q2"},
          {"alter", q, "Q2", "defprty=5"},
          {"deleteq", q, "Q2"},
          {"clear", q, "Q1"},
          {"set", q, "CCSID=850"},
          {"auth", q, "set", "SYSTEM.PROTECTION.POLICY.QUEUE", "user", "nobody", "put,get"},
          {"auth", q, "list"},
          {"hook", q, "deny", "put"},
          {"hook", q, "list"},
          {"hook", q, "clear", "all"},
          {"hold", q, "Q1", "0"},
          {"stop", q},
          {"start", q},
          {"quiesce", q},
          {"restart", q},
          {"delete", q}};
}

TEST_F(VxAdmin, NonAdministratorIsRefusedEveryChange) {
  // The check for Q1 at depth 1 proves the snapshot holds real content, so the equality at the end
  // cannot pass on two empty strings.
  std::string before = seen_by_admin();
  ASSERT_NE(before.find("QUEUE name=Q1 type=local depth=1 "), std::string::npos) << before;
  for (const auto &args : admin_commands(qm.name())) {
    // Read-only commands such as auth list and hook list are refused too: each entry must exit
    // with status 1 and print the same not-an-administrator line.
    RunResult r = qm.adm(args, kNobody);
    EXPECT_EQ(r.status, 1) << args[0] << ": " << r.out;
    EXPECT_NE(r.err.find("ERROR user nobody is not an administrator of queue manager " +
                         qm.name()),
              std::string::npos)
        << args[0] << ": " << r.err;
  }
  // Any refused command that still changed a queue, a setting, an authority record or a hook would
  // make these strings differ.
  EXPECT_EQ(seen_by_admin(), before);
  /* The refused grant left the policy queue closed to the user. */
  RunResult put = vxtest::run({bin("vxmput"), qm.name(), "SYSTEM.PROTECTION.POLICY.QUEUE", "x"},
                              "", kNobody);
  EXPECT_NE(put.out.find("reason=2035"), std::string::npos) << put.out << put.err;
}

TEST_F(VxAdmin, AdminGroupMemberAndCreatorMayChangeEverything) {
  // Run as the fixture's own user, so it succeeds. kNobody then acts as a member of that admin
  // group on the fixture's queue manager.
  ASSERT_EQ(qm.adm({"set", qm.name(), "ADMINGROUP=nogroup"}).status, 0);
  std::string own = "OWN_" + qm.name();
  // kNobody creates this second queue manager itself, which covers the creator case. It gets its
  // own Q1 because the command list clears and holds Q1.
  RunResult c = qm.adm({"create", own}, kNobody);
  ASSERT_EQ(c.status, 0) << c.err;
  ASSERT_EQ(qm.adm({"define", own, "Q1"}, kNobody).status, 0);
  // Both passes end with delete, so each queue manager is gone once its pass finishes.
  for (const std::string &name : {qm.name(), own}) {
    for (const auto &args : admin_commands(name)) {
      RunResult r = qm.adm(args, kNobody);
      EXPECT_EQ(r.status, 0) << name << " " << args[0] << ": " << r.err;
    }
  }
}

TEST_F(VxAdmin, ReadingNeedsOnlyTheRightToConnectOrBrowse) {
  struct Case {
    const char *name;
    std::vector<std::string> hook;
    std::vector<std::string> args;
    int status;
    std::string text;
  };
  const std::string q = qm.name();
  const Case cases[] = {
      {"list", {}, {"list", q}, 0, "QUEUE name=Q1 type=local depth=1 "},
      {"show", {}, {"show", q}, 0, "QMGR name=" + q + " "},
      {"browse", {}, {"browse", q, "Q1"}, 0, "DATA 6D31\n"},
      {"browse without authority", {}, {"browse", q, "SYSTEM.ADMIN.COMMAND.QUEUE"}, 1,
       "ERROR user nobody may not browse queue SYSTEM.ADMIN.COMMAND.QUEUE"},
      {"list without connect", {"hook", q, "deny", "connect", "user=nobody"}, {"list", q}, 1,
       "ERROR user nobody may not connect to queue manager " + q},
      {"show without connect", {"hook", q, "deny", "connect", "user=nobody"}, {"show", q}, 1,
       "ERROR user nobody may not connect to queue manager " + q},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Clears hooks before each case so a connect deny from an earlier case cannot carry into the
    // next. A case's hook is a full vxmadm argument list, run as the administrator.
    ASSERT_EQ(qm.adm({"hook", q, "clear", "all"}).status, 0);
    if (!c.hook.empty()) {
      ASSERT_EQ(qm.adm(c.hook).status, 0);
    }
    RunResult r = qm.adm(c.args, kNobody);
    EXPECT_EQ(r.status, c.status) << r.err;
    // Searches standard output and standard error together, so a case need not say which stream
    // carries its text.
    EXPECT_NE((r.out + r.err).find(c.text), std::string::npos) << r.out << r.err;
  }
}

TEST_F(VxAdmin, UnreadableQueueManagerIsNotReportedAbsent) {
  const std::string dir = qm.dataPath() + "/qmgrs/" + qm.name();
  const std::string unreadable = "ERROR queue manager " + qm.name() + " is unreadable: ";
  struct Case {
    const char *name;
    std::string closed; /* made private to root, "" for none */
    std::string qmName, text;
  };
  // The two closed cases expect "Permission denied" after the unreadable line, while the absent
  // case expects a plain does-not-exist line. list and show must therefore tell an unreadable
  // queue manager from a missing one.
  const Case cases[] = {
      {"directory closed", dir, qm.name(), unreadable + "Permission denied"},
      {"store closed", dir + "/qm.db", qm.name(), unreadable + "Permission denied"},
      {"absent", "", "NOT_THERE", "ERROR queue manager NOT_THERE does not exist"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.closed.empty()) {
      // 0700 limits the path to its owner. It is reopened with 0777 after the case so the next
      // case starts with an open queue manager.
      ASSERT_EQ(chmod(c.closed.c_str(), 0700), 0);
    }
    for (const char *cmd : {"list", "show"}) {
      RunResult r = qm.adm({cmd, c.qmName}, kNobody);
      EXPECT_EQ(r.status, 1) << cmd;
      EXPECT_NE(r.err.find(c.text), std::string::npos) << cmd << ": " << r.err;
    }
    if (!c.closed.empty()) {
      ASSERT_EQ(chmod(c.closed.c_str(), 0777), 0);
    }
  }
}

/* A store that is empty, cut short or overwritten makes list and show fail
 * with the damage named instead of showing nothing or a part. */
TEST(VxAdminStore, DamagedStoreIsReported) {
  // The lambdas capture nothing, so they convert to the plain function pointer in damage.
  struct Case {
    const char *name;
    void (*damage)(const std::string &db);
  };
  const Case cases[] = {
      {"empty", [](const std::string &db) { ASSERT_EQ(truncate(db.c_str(), 0), 0); }},
      {"cut short",
       [](const std::string &db) {
         struct stat st;
         ASSERT_EQ(stat(db.c_str(), &st), 0);
         // Halves the file, for example a store of 400000 bytes becomes 200000.
         ASSERT_EQ(truncate(db.c_str(), st.st_size / 2), 0);
       }},
      {"overwritten",
       [](const std::string &db) {
         std::fstream f(db, std::ios::in | std::ios::out | std::ios::binary);
         // Opened for reading and writing, which does not truncate, so only the first 100 bytes
         // become 'x' and the file keeps its length.
         f << std::string(100, 'x');
         ASSERT_TRUE(f.good());
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh queue manager for each case, so each kind of damage hits an intact store.
    vxtest::TempQm qm;
    for (int i = 0; i < 4; ++i) qm.define("Q" + std::to_string(i));
    // Four queues and fifty persistent 1000-byte messages put content in the store, so the cut and
    // the overwrite fall on written data rather than an empty file.
    RunResult p = vxtest::run({bin("vxmput"), qm.name(), "Q3", "--count", "50",
                               "--persistence", "1", std::string(1000, 'm')});
    ASSERT_EQ(p.status, 0) << p.err;
    // Proves the store was readable before the damage, so the failures below come from the damage
    // alone.
    ASSERT_EQ(qm.adm({"list", qm.name()}).status, 0);
    c.damage(qm.dataPath() + "/qmgrs/" + qm.name() + "/qm.db");
    for (const char *cmd : {"list", "show"}) {
      // Run as the fixture's own user, so status 1 here cannot come from missing authority.
      RunResult r = qm.adm({cmd, qm.name()});
      EXPECT_EQ(r.status, 1) << cmd << ": " << r.out;
      EXPECT_NE(r.err.find("ERROR the store of queue manager " + qm.name() + " is damaged"),
                std::string::npos)
          << cmd << ": " << r.err;
    }
  }
}

}  // namespace
