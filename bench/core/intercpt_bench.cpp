// The protected get of 1 KiB (integrity; privacy): the interceptor's steps
// around the stand-in's get, with the message put first, each iteration
// beside its peer in the same loop: the same put, the bare get and bare
// OpenSSL CMS verification (with privacy, decryption) of a token of the
// same data and keys.
// Counters ours_ns and peer_ns per iteration, goal: at most 1.11 times the
// peer (at least 0.9 of its rate).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <qguard_paths.h>
#include <vx/vxc.h>

#include "bare_cms.h"
#include "engine_credentials.h"
#include "core/intercpt/svxiCredentials.h"
#include "core/intercpt/svxiGet.h"
#include "core/intercpt/svxirkvx.h"
#include "core/vx/svxom.h"
#include "pki_env.h"
#include "util/rkvxsvc/rk_svc.h"
#include "vxm_admin.h"

namespace {

using Clock = std::chrono::steady_clock;

// The queue manager's name: Session copies it without its terminator into a blank-padded
// 48-character field for the connect, and whole into the context's qmgrName.
const char kQm[] = "INTERCPT_BENCH";

// Process-wide state built once by setup(): the PKI paths, the bare CMS keys and the temporary
// data directory that is removed at exit.
struct Setup {
    VtrPkiEnv pki;
    BareCms bare;
    std::string dir;
};

// A queue manager with the queue Q in a private data directory, bob's
// credentials as the process credentials (alice signs, for bob).
Setup &setup()
{
    // Built by a static initializer on the first call and never deleted, so every benchmark and
    // the atexit handler share one instance. Order matters: VXM_DATA_PATH is set before the queue
    // manager is created, and the keystore file and toolkit location are exported before
    // svxodInitialize and svxiSetUpProtectedOpen run.
    static Setup *s = [] {
        auto *st = new Setup;
        uint32_t status = 0;
        rk_svc_init(0, &status);
        if (!vtrPkiEnvLoad(&st->pki))
            bareCmsDie("no test PKI");
        bareCmsLoad(st->pki, &st->bare);
        // mkdtemp rewrites the X's in place, so this must be a writable array.
        char dir[] = "/tmp/intercptbench.XXXXXX";
        if (mkdtemp(dir) == nullptr)
            bareCmsDie("no temporary directory");
        st->dir = dir;
        setenv("VXM_DATA_PATH", dir, 1);
        std::ostringstream out;
        if (vxm::vxm_admin_create(kQm, out, std::cerr) != 0 ||
            vxm::vxm_admin_define(kQm, "Q", {}, false, out, std::cerr) != 0)
            bareCmsDie("cannot make the queue manager");
        const std::string conf = st->dir + "/keystore.conf";
        // The temporary ofstream is flushed and closed at the end of this statement, before its
        // path is exported below.
        std::ofstream(conf) << "cms.keystore=" << st->pki.get("VTR_PKI_KDB_BOB") << "\ncms.certificate=bob\n";
        setenv("VXS_KEYSTORE_CONF", conf.c_str(), 1);
        setenv("VXZSP_VENTREL_LOCATION", QG_VENTREL_V8_DIR, 1);
        // A zeroed context used only to set up bob's credentials as the process credentials; each
        // Session builds its own.
        ConnContext context;
        memset(&context, 0, sizeof context);
        VXLONG reason = 0;
        if (svxodInitialize(SVXOD_MODE_LIBRARY_NO_MP, nullptr, nullptr) != 0 ||
            svxiSetUpProtectedOpen(&context, &reason) != 0)
            bareCmsDie("cannot acquire bob's credentials");
        svxtpInitVx();
        // The lambda captures nothing, so it calls setup() again, which returns the built
        // instance, to find the directory to remove.
        atexit([] { std::filesystem::remove_all(setup().dir); });
        return st;
    }();
    return *s;
}

// One connection with Q open, its context in the exit parameters and the
// queue's object context under a policy.
struct Session {
    VXHCONN hconn = VXHC_UNUSABLE_HCONN;
    VXHOBJ hobj = VXHO_UNUSABLE_HOBJ;
    // Allocated in the constructor and freed in the destructor; the pointer value is also stored
    // in parms.ExitUserArea, through which the interceptor's steps reach it.
    ConnContext *context;
    VXAXP parms{};

    // Connects, opens Q for output, shared input and browse, then builds a context holding one
    // object for Q under a policy: privacy picks AES-256, integrity no encryption, both signing
    // with SHA-256.
    explicit Session(bool privacy)
    {
        // Names are fixed 48-byte fields padded with blanks, not NUL-terminated strings.
        char name[48];
        memset(name, ' ', sizeof name);
        memcpy(name, kQm, strlen(kQm));
        VXLONG cc, rc;
        VXCONN(name, &hconn, &cc, &rc);
        VXOD od = VXOD_DEFAULT;
        memset(od.ObjectName, ' ', 48);
        od.ObjectName[0] = 'Q';
        VXOPEN(hconn, &od, VXOO_OUTPUT | VXOO_INPUT_SHARED | VXOO_BROWSE, &hobj, &cc, &rc);
        if (cc != VXCC_OK)
            bareCmsDie("cannot open Q");
        context = static_cast<ConnContext *>(calloc(1, sizeof(ConnContext)));
        strcpy(context->qmgrName, kQm);
        memcpy(context->dlqName, "SYSTEM.DEAD.LETTER.QUEUE", 24);
        context->qmgrCcsid = 1208;
        // Copies the pointer itself, not the structure it points to.
        memcpy(parms.ExitUserArea, &context, sizeof context);
        memcpy(parms.QMgrName, name, 48);
        auto *object = static_cast<SvxiObject *>(calloc(1, sizeof(SvxiObject)));
        object->hobj = hobj;
        object->openOptions = VXOO_OUTPUT | VXOO_INPUT_SHARED | VXOO_BROWSE;
        strcpy(object->objectName, "Q");
        strcpy(object->policy.policyName, "Q");
        strcpy(object->policy.errorQueueName, "SYSTEM.PROTECTION.ERROR.QUEUE");
        object->policy.qop = privacy ? SVXOP_QOP_PRIVACY : SVXOP_QOP_INTEGRITY;
        object->policy.signAlg = SVXOP_SIGN_SHA256;
        object->policy.encAlg = privacy ? SVXOP_ENC_AES256 : SVXOP_ENC_NONE;
        if (svxiAddNewNode(&context->objectList, object, &rc) != 0)
            bareCmsDie("no object list");
    }
    // Closes and disconnects before releasing the object list and the context they describe.
    ~Session()
    {
        VXLONG cc, rc;
        VXCLOSE(hconn, &hobj, VXCO_NONE, &cc, &rc);
        VXDISC(&hconn, &cc, &rc);
        svxiDeleteList(&context->objectList);
        free(context);
    }
    void put(const std::string &message)
    {
        VXMD md = VXMD_DEFAULT;
        VXPMO pmo = VXPMO_DEFAULT;
        VXLONG cc, rc;
        VXPUT(hconn, hobj, &md, &pmo, static_cast<VXLONG>(message.size()),
              const_cast<char *>(message.data()), &cc, &rc);
        if (cc != VXCC_OK)
            bareCmsDie("put failed");
    }
    // A get through the interceptor's steps; the clear length.
    VXLONG protectedGet(std::vector<char> &buffer)
    {
        // The before-step gets the addresses of the descriptor, options, length and buffer
        // pointers, so the VXGET below uses whatever it leaves there. The after-step gets
        // pDataLength, which points at dataLength, so the returned length is what it leaves there;
        // on any completion code but OK the result is -1.
        VXMD md = VXMD_DEFAULT;
        VXGMO gmo = VXGMO_DEFAULT;
        PVXMD pmd = &md;
        PVXGMO pgmo = &gmo;
        VXLONG length = static_cast<VXLONG>(buffer.size()), dataLength = 0, cc = 0, rc = 0;
        VXPTR pbuffer = buffer.data();
        PVXLONG pDataLength = &dataLength;
        VXHCONN h = hconn;
        VXHOBJ o = hobj;
        svxiGetBefore(&parms, nullptr, &h, &o, &pmd, &pgmo, &length, &pbuffer, &pDataLength, &cc, &rc);
        VXGET(hconn, hobj, pmd, pgmo, length, pbuffer, &dataLength, &cc, &rc);
        svxiGetAfter(&parms, nullptr, &h, &o, &pmd, &pgmo, &length, &pbuffer, &pDataLength, &cc, &rc);
        return cc == VXCC_OK ? dataLength : -1;
    }
    // Gets the message as stored, header and token together, so its length is compared with the
    // whole message, not with the clear data.
    VXLONG bareGet(std::vector<char> &buffer)
    {
        VXMD md = VXMD_DEFAULT;
        VXGMO gmo = VXGMO_DEFAULT;
        VXLONG dataLength = 0, cc, rc;
        VXGET(hconn, hobj, &md, &gmo, static_cast<VXLONG>(buffer.size()), buffer.data(), &dataLength, &cc, &rc);
        return cc == VXCC_OK ? dataLength : -1;
    }
};

// The token the put side's engine makes: alice signs, for bob.
std::vector<unsigned char> engineToken(bool privacy, const std::string &data)
{
    // Static: alice's credentials are opened on the first call only and kept; a null result is
    // checked on every call below.
    static SvxodCredentials *alice =
        engineCredentials(setup().pki.get("VTR_PKI_KDB_ALICE"), "alice");
    std::string bob = setup().pki.get("VTR_PKI_BOB_DN");
    // Null-terminated list; it is passed only for privacy.
    char *recipients[] = {&bob[0], nullptr};
    SvxodProtectionInfo info{};
    info.qop = privacy ? SVXOD_QOP_PRIVACY : SVXOD_QOP_INTEGRITY;
    info.signAlg = SVXOD_SIGN_SHA256;
    info.encAlg = privacy ? SVXOD_ENC_AES256 : SVXOD_ENC_NONE;
    info.recipients = privacy ? recipients : nullptr;
    SvxodProtectionOptions *options = nullptr;
    unsigned char *token = nullptr;
    int32_t length = 0, cc = 0, reason = 0;
    if (alice == nullptr || svxodInitializeProtectionSettings(&info, alice, &options, 1) != 0 ||
        svxodProtectMessage(alice, &info, options, data.data(), static_cast<int32_t>(data.size()), &token,
                            &length, &cc, &reason) != 0)
        bareCmsDie("engine protect failed");
    std::vector<unsigned char> out(token, token + length);
    free(token);
    svxodReleaseOptions(&options);
    return out;
}

// The message as the put side lays it out for 1 KiB under the policy: the
// RKVX header, then the engine's token.
std::string protectedMessage(bool privacy, const std::string &data)
{
    // Only the policy name and quality of protection are set; svxiBuildHeader fills the template
    // with them, the CCSID 1208 and the clear length.
    SvxiObject object{};
    strcpy(object.policy.policyName, "Q");
    object.policy.qop = privacy ? SVXOP_QOP_PRIVACY : SVXOP_QOP_INTEGRITY;
    SvxiRkvxHeader header = svxiRkvxHeaderTemplate;
    memcpy(header.OrigFormat, VXFMT_STRING, VX_FORMAT_LENGTH);
    VXLONG reason = 0;
    svxiBuildHeader(1208, &object, static_cast<VXLONG>(data.size()), &header, &reason);
    const std::vector<unsigned char> token = engineToken(privacy, data);
    // The header's raw bytes, then the token, exactly as the protected get expects to find them on
    // Q.
    std::string message(reinterpret_cast<const char *>(&header), sizeof header);
    message.append(token.begin(), token.end());
    return message;
}

void BM_ProtectedGet(benchmark::State &state)
{
    const bool privacy = state.range(1) != 0;
    const std::string data(static_cast<size_t>(state.range(0)), 'm');
    // Builds the queue manager and credentials before the Session connects to them.
    setup();
    Session session(privacy);
    // The protected message and the bare token are made once, outside the timed loop; each
    // iteration only puts, gets and unprotects.
    const std::string message = protectedMessage(privacy, data);
    const std::vector<unsigned char> token = bareCmsProtect(setup().bare, privacy, data);
    // 64 KiB, far more than a 1 KiB message plus its header and token.
    std::vector<char> buffer(64 * 1024);
    Clock::duration ours{}, peer{};
    for (auto _ : state) {
        // Each iteration puts the message twice and gets it twice, so Q is empty again when the
        // next iteration starts.
        Clock::time_point start = Clock::now();
        session.put(message);
        // A correct protected get returns the clear length, 1024, not the length of what was
        // stored.
        if (session.protectedGet(buffer) != static_cast<VXLONG>(data.size()))
            state.SkipWithError("protected get failed");
        Clock::time_point middle = Clock::now();
        session.put(message);
        if (session.bareGet(buffer) != static_cast<VXLONG>(message.size()))
            state.SkipWithError("bare get failed");
        bareCmsUnprotect(setup().bare, privacy, token);
        Clock::time_point end = Clock::now();
        // ours is the put plus the protected get; peer is the same put, the bare get and the bare
        // CMS unprotect.
        ours += middle - start;
        peer += end - middle;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ns"] = std::chrono::duration<double, std::nano>(ours).count() / n;
    state.counters["peer_ns"] = std::chrono::duration<double, std::nano>(peer).count() / n;
    // The ratio of the totals equals ours_ns over peer_ns; for example, 110,000 ns against 100,000
    // ns gives 1.1, within the recorded goal of 1.11.
    state.counters["ratio"] = std::chrono::duration<double>(ours).count() /
                              std::chrono::duration<double>(peer).count();
    state.counters["goal"] = 1.11;
    // Counts the clear bytes once per iteration, though two messages go through Q.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ProtectedGet)->ArgNames({"bytes", "privacy"})->Args({1024, 0})->Args({1024, 1})->UseRealTime();

} // namespace
