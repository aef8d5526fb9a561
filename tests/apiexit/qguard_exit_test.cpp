// The exit library loaded by the stand-in queue manager into real
// processes: unchanged sample applications, a threaded program, queue
// managers that reject registrations, and queuing libraries that are
// missing or incomplete.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vxtest_qm.h"

namespace {

struct Module {
    const char *plain;
    const char *threaded;
};
const Module kQguard = {QGUARD_MODULE, QGUARD_MODULE_R};
const Module kNoProps = {QGUARD_NOPROPS, QGUARD_NOPROPS_R};
const Module kNoXep = {QGUARD_NOXEP, QGUARD_NOXEP_R};
const Module kMissing = {QGUARD_MISSING, QGUARD_MISSING_R};

size_t occurrences(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// A queue manager whose qm.ini loads the exit, with the queue Q; the
// exit's traces on standard error.
class ExitQm : public vxtest::TempQm {
public:
    explicit ExitQm(const Module &module, const char *bindingMode)
    {
        std::ofstream ini(dataPath() + "/qmgrs/" + name() + "/qm.ini", std::ios::app);
        ini << "ApiExit:\n  Name=qguard\n  Module=" << module.plain
            << "\n  ModuleThreaded=" << module.threaded << "\n  Function=vxseinit\n";
        ini.close();
        define("Q");
        setenv("VXM_BINDING_MODE", bindingMode, 1);
        setenv("SVC_VXM_DBG", "vxm:*.9:STDERR:", 1);
    }
    ~ExitQm()
    {
        unsetenv("VXM_BINDING_MODE");
        unsetenv("SVC_VXM_DBG");
    }
    vxtest::RunResult probe(const char *program, int threads, int connects) const
    {
        activate();
        return vxtest::run({program, name(), "Q", std::to_string(threads),
                            std::to_string(connects)});
    }
    vxtest::RunResult put(const std::string &text) const
    {
        activate();
        return vxtest::run({vxtest::bin("vxmput"), name(), "Q", text});
    }
    vxtest::RunResult get() const
    {
        activate();
        return vxtest::run({vxtest::bin("vxmget"), name(), "Q"});
    }
};

// Each binding of the queuing calls, in plain and threaded processes: the
// unchanged samples put and get through the exit, which forwards every call.
TEST(SampleApplications, PutAndGetThroughTheExitInEachProcessMode)
{
    struct Case {
        const char *name;
        Module module;
        const char *bindingMode;
        const char *binding; // trace of the binding taken
    };
    const Case cases[] = {
        {"block", kQguard, "1", "using VXIEP"},
        {"loaded", kQguard, "0", "Libraries loaded"},
        {"loaded without properties", kNoProps, "2", "Symbol VXSETMP not loaded."},
    };
    for (const Case &k : cases) {
        ExitQm qm(k.module, k.bindingMode);
        vxtest::RunResult put = qm.put("hello through the exit");
        EXPECT_EQ(put.status, 0) << k.name << put.out << put.err;
        EXPECT_NE(put.err.find(k.binding), std::string::npos) << k.name << put.err;
        EXPECT_NE(put.err.find("API ENTRY: svxxConnAfter"), std::string::npos) << k.name;
        EXPECT_NE(put.err.find("API ENTRY: svxxPutBefore"), std::string::npos) << k.name;
        EXPECT_NE(put.err.find("API ENTRY: svxxDiscAfter"), std::string::npos) << k.name;
        vxtest::RunResult probe = qm.probe(QGUARD_PROBE_R, 1, 1);
        EXPECT_EQ(probe.status, 0) << k.name << probe.out << probe.err;
        EXPECT_NE(probe.err.find(k.binding), std::string::npos) << k.name << probe.err;
        vxtest::RunResult got = qm.get();
        EXPECT_EQ(got.status, 0) << k.name << got.err;
        EXPECT_NE(got.out.find("\nhello through the exit\n"), std::string::npos) << k.name << got.out;
        EXPECT_NE(got.out.find("\nprobe\n"), std::string::npos) << k.name << got.out;
    }
}

// A routing-file line that no severity or component can use is reported
// once on standard error of a process that runs the exit, while the lines
// beside it are applied.
TEST(Diagnostics, RoutingFileLineNoOneUsesIsReportedOnce)
{
    ExitQm qm(kQguard, "1");
    unsetenv("SVC_VXM_DBG");
    std::string routing = qm.dataPath() + "/routing";
    const char *unused[] = {"SVC_VXM_DBG:vxm:*.9:STDERR:", "SVC_VXM_DBG=vxm:*.9:STDERR:"};
    std::ofstream(routing) << unused[0] << "\n" << unused[1] << "\nNOTICE:STDERR:\n";
    setenv("RK_SVC_ROUTING_FILE", routing.c_str(), 1);
    vxtest::RunResult put = qm.put("routed");
    unsetenv("RK_SVC_ROUTING_FILE");
    EXPECT_EQ(put.status, 0) << put.out << put.err;
    for (const char *line : unused)
        EXPECT_EQ(occurrences(put.err, std::string(": line names no severity or component, not used: ") +
                                           line + "\n"),
                  1u)
            << line << "\n" << put.err;
    EXPECT_NE(put.err.find("KLVDM1102I"), std::string::npos) << put.err;
    EXPECT_EQ(put.err.find("CII ENTRY"), std::string::npos) << put.err;
}

// The optional rows (subscribe, consumer registration, consumer callback)
// may be refused; a refused mandatory row fails the connect.
TEST(Registration, OptionalRowsMayBeRefusedMandatoryRowsMayNot)
{
    ExitQm qm(kQguard, "1");
    for (const char *row : {"1/22", "2/22", "1/19", "2/19", "1/21"})
        ASSERT_EQ(qm.adm({"hook", qm.name(), "fault", "xep", std::string("call=") + row,
                          "reason=2281"})
                      .status,
                  0);
    EXPECT_EQ(qm.put("despite refused rows").status, 0);
    EXPECT_NE(qm.get().out.find("despite refused rows"), std::string::npos);

    ASSERT_EQ(qm.adm({"hook", qm.name(), "fault", "xep", "call=1/9", "reason=2500"}).status, 0);
    vxtest::RunResult put = qm.put("never");
    EXPECT_NE(put.status, 0);
    EXPECT_NE(put.out.find("CONN cc=2 reason=2374"), std::string::npos) << put.out;
    EXPECT_EQ(occurrences(vxtest::withLog(put), "KLVDM1900E"), 1u) << vxtest::withLog(put);
    EXPECT_NE(vxtest::withLog(put).find("return code 2500"), std::string::npos) << vxtest::withLog(put);
}

// Queuing libraries that cannot be bound: every connect of the process
// fails with 2375, and the loading is tried once.
TEST(QueuingLibrary, NotLoadableFailsEveryConnectAndIsTriedOnce)
{
    struct Case {
        const char *name;
        Module module;
        const char *program;
        std::string report; // appears exactly once
    };
    const Case cases[] = {
        {"missing", kMissing, QGUARD_PROBE, "KLVDM1108E"},
        {"missing threaded", kMissing, QGUARD_PROBE_R, "KLVDM1108E"},
        {"no registration call", kNoXep, QGUARD_PROBE, "Couldn't load VXXEP symbol"},
    };
    for (const Case &k : cases) {
        ExitQm qm(k.module, "0");
        vxtest::RunResult r = qm.probe(k.program, 1, 3);
        EXPECT_NE(r.status, 0) << k.name;
        EXPECT_EQ(occurrences(r.out, "CONN cc=2 reason=2375"), 3u) << k.name << r.out;
        EXPECT_EQ(occurrences(vxtest::withLog(r), k.report), 1u) << k.name << vxtest::withLog(r);
        EXPECT_EQ(occurrences(r.err, "About to load library:"),
                  std::string(k.name) == "no registration call" ? 2u : 1u)
            << k.name;
    }
    ExitQm qm(kMissing, "0");
    vxtest::RunResult r = qm.probe(QGUARD_PROBE, 1, 1);
    EXPECT_NE(vxtest::withLog(r).find("libvxm.so. The error message was"), std::string::npos) << vxtest::withLog(r);
}

// A toolkit that cannot be bound fails every connect of the process with
// 2375; the binding is tried once and its messages come once.
TEST(Toolkit, FailedBindingFailsEveryConnectAndIsTriedOnce)
{
    struct Case {
        std::string location;
        const char *message;
    };
    const Case cases[] = {
        {"/nonexistent/vtr", "KLVDO2000E"},
        {std::string(VENTREL_TOOLKITS_DIR) + "/no-unprotect", "KLVDO2027E"},
    };
    for (const Case &k : cases) {
        for (const char *mode : {"0", "1"}) {
            ExitQm qm(kQguard, mode);
            setenv("VXZSP_VENTREL_LOCATION", k.location.c_str(), 1);
            vxtest::RunResult r = qm.probe(QGUARD_PROBE_R, 1, 3);
            unsetenv("VXZSP_VENTREL_LOCATION");
            EXPECT_NE(r.status, 0) << k.location;
            EXPECT_EQ(occurrences(r.out, "CONN cc=2 reason=2375"), 3u) << k.location << r.out;
            EXPECT_EQ(occurrences(vxtest::withLog(r), k.message), 1u) << k.location << vxtest::withLog(r);
            EXPECT_EQ(occurrences(r.err, "Failed to load and initialize Ventrel libraries"), 3u);
        }
    }
}

// Many threads connecting at once initialise the process once and each get
// a working connection.
TEST(Threads, ConcurrentFirstConnectsInitialiseOnce)
{
    for (const char *mode : {"0", "1"}) {
        ExitQm qm(kQguard, mode);
        vxtest::RunResult r = qm.probe(QGUARD_PROBE_R, 16, 2);
        EXPECT_EQ(r.status, 0) << mode << r.out << r.err;
        EXPECT_EQ(occurrences(r.out, "CONN cc=0 reason=0"), 32u) << mode;
        EXPECT_EQ(occurrences(r.err, "API ENTRY: vxseinit"), 32u) << mode;
        EXPECT_EQ(occurrences(r.err, "Libraries loaded"), std::string(mode) == "0" ? 1u : 0u);
        EXPECT_EQ(occurrences(r.err, "WARNING: ThreadSanitizer"), 0u) << r.err;
    }
}

// vxseinit is the one function to name: the library's other exports
// register nothing, and a stanza naming one fails every connect of an
// application with 2183 and a line naming the stanza and the function,
// instead of leaving every message unprotected; nothing is put.
TEST(Stanza, AFunctionThatRegistersNothingFailsTheConnect)
{
    for (const char *function : {"VXStart", "svxxTerminate", "svxxInstanceState", "svxxInstanceName"}) {
        vxtest::TempQm qm;
        qm.define("Q");
        std::ofstream(qm.dataPath() + "/qmgrs/" + qm.name() + "/qm.ini", std::ios::app)
            << "ApiExit:\n  Name=qguard\n  Module=" << QGUARD_MODULE << "\n  ModuleThreaded="
            << QGUARD_MODULE_R << "\n  Function=" << function << "\n";
        vxtest::RunResult put = vxtest::run({vxtest::bin("vxmput"), qm.name(), "Q", "clear"});
        EXPECT_EQ(put.status, 2) << function;
        EXPECT_NE(put.out.find("CONN cc=2 reason=2183"), std::string::npos) << function << put.out;
        EXPECT_NE(put.err.find(": ApiExit stanza 1 (qguard): Function=" + std::string(function) +
                               " registered no exit function\n"),
                  std::string::npos)
            << function << put.err;
        EXPECT_NE(qm.adm({"list", qm.name()}).out.find("QUEUE name=Q type=local depth=0 "),
                  std::string::npos)
            << function;
    }
}

// The exit runs once per process, whatever file a second stanza loads it
// from: its twin (either way round, in either kind of process) or a copy
// that differs by one byte (another build). Every connect of the process
// fails with 2183 and KLVDM1103E names both stanzas; nothing is put. The
// exit is loaded by the stand-in, which sees two different files.
TEST(OncePerProcess, ASecondCopyOfTheExitFailsEveryConnect)
{
    struct Case {
        const char *name;
        std::string first, second; // the module of each stanza, in either role
        const char *program;
        int threads, connects;
    };
    vxtest::TempQm qm;
    qm.define("Q");
    const std::string copy = qm.dataPath() + "/libqguard-copy.so";
    const std::string copyR = qm.dataPath() + "/libqguard_r-copy.so";
    for (const auto &from : {std::make_pair(std::string(QGUARD_MODULE), copy),
                             std::make_pair(std::string(QGUARD_MODULE_R), copyR)}) {
        std::ifstream in(from.first, std::ios::binary);
        std::ofstream out(from.second, std::ios::binary);
        out << in.rdbuf() << '\0';
    }
    const Case cases[] = {
        {"the twins, plain first", QGUARD_MODULE, QGUARD_MODULE_R, QGUARD_PROBE, 1, 3},
        {"the twins, threaded first", QGUARD_MODULE_R, QGUARD_MODULE, QGUARD_PROBE, 1, 3},
        {"the twins in a threaded process", QGUARD_MODULE, QGUARD_MODULE_R, QGUARD_PROBE_R, 4, 2},
        {"a copy one byte longer", QGUARD_MODULE, copy, QGUARD_PROBE, 1, 3},
        {"a copy of the threaded twin", QGUARD_MODULE_R, copyR, QGUARD_PROBE_R, 4, 2},
    };
    const std::string ini = qm.dataPath() + "/qmgrs/" + qm.name() + "/qm.ini";
    std::string base;
    {
        std::ifstream in(ini);
        base.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    for (const Case &k : cases) {
        std::ofstream(ini) << base << "ApiExit:\n  Name=first\n  Module=" << k.first
                           << "\n  ModuleThreaded=" << k.first
                           << "\n  Function=vxseinit\nApiExit:\n  Name=second\n  Module="
                           << k.second << "\n  ModuleThreaded=" << k.second
                           << "\n  Function=vxseinit\n";
        qm.activate();
        vxtest::RunResult r = vxtest::run({k.program, qm.name(), "Q", std::to_string(k.threads),
                                           std::to_string(k.connects)});
        EXPECT_NE(r.status, 0) << k.name;
        EXPECT_EQ(occurrences(r.out, "CONN cc=2 reason=2183"),
                  static_cast<size_t>(k.threads * k.connects))
            << k.name << r.out;
        const std::string text = "API exit of stanza second (" + k.second +
                                 ") was not started: the exit of stanza first (" + k.first +
                                 ") already runs in this process.";
        const std::string log = vxtest::withLog(r);
        EXPECT_NE(log.find("KLVDM1103E"), std::string::npos) << k.name << log;
        EXPECT_NE(log.find(text), std::string::npos) << k.name << log;
        EXPECT_NE(qm.adm({"list", qm.name()}).out.find("QUEUE name=Q type=local depth=0 "),
                  std::string::npos)
            << k.name;
    }
}

} // namespace
