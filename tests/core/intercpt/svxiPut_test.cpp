// The put and put-one steps against a stand-in queue manager, called as the
// exit driver calls them: what the queue manager is handed, and what the
// application has back afterwards. Each test runs in a child process with
// alice's credentials.
#include "exit_steps.h"

#include "core/intercpt/svxiGet.h"
#include "core/intercpt/svxiprp.h"
#include "core/intercpt/svxirkvx.h"
#include "util/rkvxsvc/svc_capture.h"

#include <algorithm>
#include <functional>

using qguard::svc::MessageCapture;

namespace {

// One put: what the before step handed on, and the outcome.
struct Put {
    VXLONG cc = -1, reason = -1, response = 0;
    std::string handed;          // the bytes the queue manager got
    PVXMD handedMd = nullptr;
    VXLONG handedOptions = 0;
    std::string handedFormat;    // of the descriptor handed on
};

const std::string kRfh2Format = "VXHRF2  ";

// An RFH2 header of this machine's encoding, followed by data of format.
std::string rfh2(const std::string &format)
{
    std::string b(36, '\0');
    memcpy(&b[0], "RFH ", 4);
    const VXLONG fields[] = {2, 36, VXENC_NATIVE, 1208};
    memcpy(&b[4], fields, sizeof fields);
    memcpy(&b[20], format.data(), 8);
    return b;
}

class PutSteps : public ProtectedSteps {
protected:
    // body runs in a child process with the queue Q under an integrity
    // policy, opened for output.
    void onIntegrityQueue(const std::function<void(const Opened &)> &body)
    {
        setPolicy("Q", SVXOP_QOP_INTEGRITY);
        writeKeystore();
        EXPECT_TRUE(engine_test::inChild([&] {
            Opened o = open("Q", VXOO_OUTPUT);
            ASSERT_EQ(o.cc, VXCC_OK) << o.reason;
            body(o);
        }));
    }
    // queueManagerFails: the put is not made, the queue manager is taken to
    // have refused it with 2053.
    Put put(VXHOBJ hobj, PVXMD md, VXPMO *pmo, VXPTR buffer, VXLONG length, bool queueManagerFails = false)
    {
        Put r;
        PVXMD pmd = md;
        PVXPMO ppmo = pmo;
        VXPTR buf = buffer;
        r.cc = VXCC_OK;
        r.reason = VXRC_NONE;
        parms.ExitResponse = 0;
        svxiPutBefore(&parms, &exitContext, &hconn, &hobj, &pmd, &ppmo, &length, &buf, &r.cc, &r.reason);
        r.response = parms.ExitResponse;
        if (r.response == 0) {
            if (buf != nullptr)
                r.handed.assign(static_cast<char *>(buf), static_cast<size_t>(length));
            r.handedMd = pmd;
            r.handedOptions = pmo->Options;
            if (pmd != nullptr)
                r.handedFormat.assign(pmd->Format, 8);
            if (queueManagerFails) {
                r.cc = VXCC_FAILED;
                r.reason = VXRC_Q_FULL;
            } else {
                svxomVXPUT(hconn, hobj, pmd, ppmo, length, buf, &r.cc, &r.reason);
            }
        }
        svxiPutAfter(&parms, &exitContext, &hconn, &hobj, &pmd, &ppmo, &length, &buf, &r.cc, &r.reason);
        EXPECT_EQ(pmd, md);
        EXPECT_EQ(buf, buffer);
        EXPECT_EQ(context->errorInBefore, 0);
        EXPECT_EQ(context->currentObject, nullptr);
        EXPECT_EQ(context->putBuffer, nullptr);
        return r;
    }
    // A new message handle, its format property set unless format is null.
    VXHMSG handleWith(const char *format)
    {
        VXHMSG handle = VXHM_NONE;
        VXCMHO cmho = VXCMHO_DEFAULT;
        VXLONG cc = -1, rc = -1;
        VXCRTMH(hconn, &cmho, &handle, &cc, &rc);
        EXPECT_EQ(cc, VXCC_OK) << rc;
        if (format != nullptr)
            svxiSetmp(hconn, handle, "Root.VXMD.Format", VXTYPE_STRING, format, 8, &cc, &rc);
        EXPECT_EQ(cc, VXCC_OK) << rc;
        return handle;
    }
    // The handle's format property, "" when it has none.
    std::string formatOf(VXHMSG handle)
    {
        char value[8];
        VXLONG cc = -1, rc = -1;
        svxiInqmp(hconn, handle, "Root.VXMD.Format", VXTYPE_STRING, value, 8, &cc, &rc);
        return cc == VXCC_OK ? std::string(value, 8) : "";
    }
    // The descriptor of the message last put to Q, taken off the queue.
    VXMD storedOnQ()
    {
        VXMD md = VXMD_DEFAULT;
        VXGMO gmo = VXGMO_DEFAULT;
        gmo.Options = VXGMO_NO_SYNCPOINT | VXGMO_ACCEPT_TRUNCATED_MSG;
        VXOD od = VXOD_DEFAULT;
        vxtest::set_field(od.ObjectName, sizeof od.ObjectName, "Q");
        VXHOBJ hobj = VXHO_UNUSABLE_HOBJ;
        VXLONG cc = -1, rc = -1, length = 0;
        VXOPEN(hconn, &od, VXOO_INPUT_SHARED, &hobj, &cc, &rc);
        EXPECT_EQ(cc, VXCC_OK) << rc;
        VXGET(hconn, hobj, &md, &gmo, 0, nullptr, &length, &cc, &rc);
        VXCLOSE(hconn, &hobj, VXCO_NONE, &cc, &rc);
        return md;
    }
    // One get through the steps as the exit driver runs them.
    struct Got {
        VXLONG cc = -1, reason = -1;
        std::string format, data;
    };
    Got getThroughSteps(VXHOBJ hobj)
    {
        Got g;
        std::vector<char> buffer(4096);
        VXMD md = VXMD_DEFAULT;
        VXGMO gmo = VXGMO_DEFAULT;
        gmo.Options = VXGMO_NO_SYNCPOINT;
        PVXMD pmd = &md;
        PVXGMO pgmo = &gmo;
        VXPTR pBuffer = buffer.data();
        VXLONG length = static_cast<VXLONG>(buffer.size()), dataLength = 0;
        PVXLONG pDataLength = &dataLength;
        g.cc = VXCC_OK;
        g.reason = VXRC_NONE;
        parms.ExitResponse = 0;
        svxiGetBefore(&parms, &exitContext, &hconn, &hobj, &pmd, &pgmo, &length, &pBuffer, &pDataLength, &g.cc,
                      &g.reason);
        if (parms.ExitResponse == 0)
            svxomVXGET(hconn, hobj, pmd, pgmo, length, pBuffer, &dataLength, &g.cc, &g.reason);
        svxiGetAfter(&parms, &exitContext, &hconn, &hobj, &pmd, &pgmo, &length, &pBuffer, &pDataLength, &g.cc,
                     &g.reason);
        g.format.assign(md.Format, 8);
        if (g.cc != VXCC_FAILED)
            g.data.assign(buffer.data(), static_cast<size_t>(std::min(dataLength, length)));
        return g;
    }
    Put put1(const std::string &queue, PVXMD md, VXPMO *pmo, const std::string &data)
    {
        Put r;
        VXOD od = VXOD_DEFAULT;
        vxtest::set_field(od.ObjectName, sizeof od.ObjectName, queue);
        PVXOD pod = &od;
        PVXMD pmd = md;
        PVXPMO ppmo = pmo;
        VXLONG length = static_cast<VXLONG>(data.size());
        VXPTR buf = const_cast<char *>(data.data());
        r.cc = VXCC_OK;
        r.reason = VXRC_NONE;
        parms.ExitResponse = 0;
        svxiPut1Before(&parms, &exitContext, &hconn, &pod, &pmd, &ppmo, &length, &buf, &r.cc, &r.reason);
        r.response = parms.ExitResponse;
        if (r.response == 0)
            svxomVXPUT1(hconn, &od, pmd, ppmo, length, buf, &r.cc, &r.reason);
        svxiPut1After(&parms, &exitContext, &hconn, &pod, &pmd, &ppmo, &length, &buf, &r.cc, &r.reason);
        return r;
    }
};

// The application's buffer is never written: the data's format is blanked
// in the copy handed on, and the application's header keeps its own.
TEST_F(PutSteps, FormatBlankedInTheCopyOnly)
{
    setPolicy("Q", SVXOP_QOP_PRIVACY, {engine_test::pki().get("VTR_PKI_BOB_DN")});
    writeKeystore();
    EXPECT_TRUE(engine_test::inChild([&] {
        Opened o = open("Q", VXOO_OUTPUT);
        ASSERT_EQ(o.cc, VXCC_OK) << o.reason;
        std::string message = rfh2("VXSTR   ") + "after the header";
        const std::string before = message;
        VXMD md = VXMD_DEFAULT;
        memcpy(md.Format, kRfh2Format.data(), 8);
        VXPMO pmo = VXPMO_DEFAULT;
        Put p = put(o.hobj, &md, &pmo, &message[0], static_cast<VXLONG>(message.size()));
        EXPECT_EQ(p.cc, VXCC_OK) << p.reason;
        EXPECT_EQ(message, before);
        EXPECT_EQ(std::string(md.Format, 8), kRfh2Format);
        ASSERT_GT(p.handed.size(), 36u + SVXI_RKVX_HEADER_SIZE);
        EXPECT_EQ(p.handed.substr(0, 20), before.substr(0, 20));
        EXPECT_EQ(p.handed.substr(20, 8), "        ");
        EXPECT_EQ(p.handed.substr(36, 4), "RKVX");
        EXPECT_EQ(p.handedFormat, kRfh2Format);
        EXPECT_EQ(p.handed.find("after the header"), std::string::npos);
    }));
}

// Without a descriptor (the fields on a message handle) the queue manager
// gets one of default values, for output only; afterwards the application
// has none and its options back.
TEST_F(PutSteps, ArtificialDescriptor)
{
    onIntegrityQueue([&](const Opened &o) {
        VXHMSG handle = VXHM_NONE;
        VXCMHO cmho = VXCMHO_DEFAULT;
        VXLONG cc = -1, rc = -1;
        VXCRTMH(hconn, &cmho, &handle, &cc, &rc);
        ASSERT_EQ(cc, VXCC_OK) << rc;
        for (VXLONG options : {VXPMO_NO_SYNCPOINT, VXPMO_NO_SYNCPOINT | VXPMO_MD_FOR_OUTPUT_ONLY}) {
            VXPMO pmo = VXPMO_DEFAULT;
            pmo.Version = VXPMO_VERSION_3;
            pmo.NewMsgHandle = handle;
            pmo.Options = options;
            char data[] = "no descriptor";
            Put p = put(o.hobj, nullptr, &pmo, data, 13);
            EXPECT_EQ(p.cc, VXCC_OK) << p.reason;
            ASSERT_NE(p.handedMd, nullptr);
            EXPECT_EQ(p.handedOptions & VXPMO_MD_FOR_OUTPUT_ONLY, VXPMO_MD_FOR_OUTPUT_ONLY);
            EXPECT_EQ(p.handedFormat, "        ");
            EXPECT_EQ(pmo.Options, options);
        }
    });
}

// A descriptor the put options make output-only gets, as from an
// unprotected put, the format the message handle gave, not the blanks the
// queue manager stored.
TEST_F(PutSteps, OutputOnlyDescriptorGetsTheHandlesFormat)
{
    onIntegrityQueue([&](const Opened &o) {
        VXHMSG handle = VXHM_NONE;
        VXCMHO cmho = VXCMHO_DEFAULT;
        VXLONG cc = -1, rc = -1;
        VXCRTMH(hconn, &cmho, &handle, &cc, &rc);
        ASSERT_EQ(cc, VXCC_OK) << rc;
        VXSMPO smpo = VXSMPO_DEFAULT;
        VXPD pd = VXPD_DEFAULT;
        VXCHARV name = VXCHARV_DEFAULT;
        name.VSPtr = const_cast<char *>("Root.VXMD.Format");
        name.VSLength = VXVS_NULL_TERMINATED;
        VXSETMP(hconn, handle, &smpo, &name, &pd, VXTYPE_STRING, 8, const_cast<char *>("VXSTR   "), &cc, &rc);
        ASSERT_EQ(cc, VXCC_OK) << rc;
        VXMD md = VXMD_DEFAULT;
        memcpy(md.Format, "APPFMT  ", 8);
        VXPMO pmo = VXPMO_DEFAULT;
        pmo.Version = VXPMO_VERSION_3;
        pmo.NewMsgHandle = handle;
        pmo.Options = VXPMO_MD_FOR_OUTPUT_ONLY;
        char data[] = "output-only descriptor";
        Put p = put(o.hobj, &md, &pmo, data, 22);
        EXPECT_EQ(p.cc, VXCC_OK) << p.reason;
        EXPECT_EQ(p.handedFormat, "APPFMT  ");
        EXPECT_EQ(std::string(md.Format, 8), "VXSTR   ");
    });
}

// Without a descriptor the format is the one the queue manager stores: a
// format set on the new handle wins, blanks too; one never set there is
// the original handle's (RFH2 here). The data's header stays clear only
// when the stored format says RFH2.
TEST_F(PutSteps, FormatOfAPutWithoutDescriptorIsTheQueueManagers)
{
    onIntegrityQueue([&](const Opened &o) {
        const struct {
            const char *what;
            const char *newFormat; // null: not set
            bool headerClear;
        } cases[] = {
            {"new handle says blank", "        ", false},
            {"new handle has no format", nullptr, true},
            {"new handle says RFH2", "VXHRF2  ", true},
            {"new handle says a string", "VXSTR   ", false},
        };
        const std::string message = rfh2("VXSTR   ") + "the application's data";
        for (const auto &c : cases) {
            VXPMO pmo = VXPMO_DEFAULT;
            pmo.Version = VXPMO_VERSION_3;
            pmo.NewMsgHandle = handleWith(c.newFormat);
            pmo.OriginalMsgHandle = handleWith("VXHRF2  ");
            std::string data = message;
            Put p = put(o.hobj, nullptr, &pmo, &data[0], static_cast<VXLONG>(data.size()));
            EXPECT_EQ(p.cc, VXCC_OK) << c.what << " " << p.reason;
            EXPECT_EQ(p.handed.substr(0, 4), c.headerClear ? "RFH " : "RKVX") << c.what;
            EXPECT_EQ(p.handed.substr(c.headerClear ? 36 : 0, 4), "RKVX") << c.what;
            EXPECT_EQ(std::string(storedOnQ().Format, 8), c.headerClear ? "VXHRF2  " : "        ") << c.what;
        }
    });
}

// A message forwarded with message handles (the original one from a get,
// the new one made for the put) is put to the protected queue Q as to the
// unprotected PLAIN, over every source of its descriptor: no descriptor,
// one for output only, one the queue manager reads; a new handle whose
// format is set, set to blanks, never set, or none; an original handle
// from a get or one never set. The protected put is refused only where the
// plain one is, Q holds it protected, and a get through the steps hands
// the format and data PLAIN holds.
TEST_F(PutSteps, ForwardedMessageIsStoredAsOnAnUnprotectedQueue)
{
    qm.define("SRC");
    onIntegrityQueue([&](const Opened &o) {
        enum Md { kNoMd, kOutputOnly, kGiven };
        enum New { kNewSet, kNewBlank, kNewNeverSet, kNoNew };
        const char *const mdNames[] = {"no descriptor", "output only", "descriptor"};
        const char *const newNames[] = {"new RFH2", "new blank", "new never set", "no new"};
        Opened plain = open("PLAIN", VXOO_OUTPUT), input = open("Q", VXOO_INPUT_SHARED);
        ASSERT_EQ(plain.cc, VXCC_OK) << plain.reason;
        ASSERT_EQ(input.cc, VXCC_OK) << input.reason;
        const std::string message = rfh2("VXSTR   ") + "forwarded";
        // A handle of a message of format VXSTR got from SRC.
        auto gotHandle = [&] {
            vxtest::Conn raw(qm);
            VXHOBJ src = raw.open("SRC", VXOO_OUTPUT | VXOO_INPUT_SHARED);
            VXMD md = VXMD_DEFAULT;
            memcpy(md.Format, "VXSTR   ", 8);
            EXPECT_EQ(raw.put(src, "source", VXPMO_NO_SYNCPOINT, &md).cc, VXCC_OK);
            VXGMO gmo = VXGMO_DEFAULT;
            gmo.Version = VXGMO_VERSION_4;
            gmo.MsgHandle = handleWith(nullptr);
            EXPECT_EQ(raw.get(src, VXGMO_NO_SYNCPOINT, 4096, &gmo).cc, VXCC_OK);
            raw.close(&src);
            return gmo.MsgHandle;
        };
        // The case's put to the queue of the handle.
        auto forward = [&](VXHOBJ hobj, Md mdKind, New newKind, bool fromGet) {
            VXPMO pmo = VXPMO_DEFAULT;
            pmo.Version = VXPMO_VERSION_3;
            pmo.Options = VXPMO_NO_SYNCPOINT | (mdKind == kOutputOnly ? VXPMO_MD_FOR_OUTPUT_ONLY : 0);
            pmo.OriginalMsgHandle = fromGet ? gotHandle() : handleWith(nullptr);
            pmo.NewMsgHandle = newKind == kNewSet     ? handleWith("VXHRF2  ")
                               : newKind == kNewBlank ? handleWith("        ")
                               : newKind == kNewNeverSet ? handleWith(nullptr)
                                                         : VXHM_NONE;
            VXMD md = VXMD_DEFAULT;
            memcpy(md.Format, "APPFMT  ", 8);
            std::string data = message;
            return put(hobj, mdKind == kNoMd ? nullptr : &md, &pmo, &data[0], static_cast<VXLONG>(data.size()));
        };
        for (Md mdKind : {kNoMd, kOutputOnly, kGiven})
            for (New newKind : {kNewSet, kNewBlank, kNewNeverSet, kNoNew})
                for (bool fromGet : {true, false}) {
                    const std::string what = std::string(mdNames[mdKind]) + ", " + newNames[newKind] + ", " +
                                             (fromGet ? "original from a get" : "original never set");
                    Put clear = forward(plain.hobj, mdKind, newKind, fromGet);
                    Put safe = forward(o.hobj, mdKind, newKind, fromGet);
                    EXPECT_EQ(safe.cc, clear.cc) << what << " " << safe.reason << " " << clear.reason;
                    EXPECT_EQ(safe.reason, clear.reason) << what;
                    vxtest::Conn raw(qm);
                    VXHOBJ plainIn = raw.open("PLAIN", VXOO_INPUT_SHARED), qBrowse = raw.open("Q", VXOO_BROWSE);
                    auto stored = raw.get(plainIn, VXGMO_NO_SYNCPOINT);
                    auto onQ = raw.get(qBrowse, VXGMO_BROWSE_FIRST);
                    raw.close(&plainIn);
                    raw.close(&qBrowse);
                    if (safe.cc != VXCC_OK)
                        continue;
                    const bool header = std::string(onQ.md.Format, 8) == kRfh2Format;
                    EXPECT_EQ(onQ.data.substr(std::min<size_t>(onQ.data.size(), header ? 36 : 0), 4), "RKVX")
                        << what;
                    EXPECT_EQ(std::string(onQ.md.Format, 8), header ? kRfh2Format : "        ") << what;
                    Got got = getThroughSteps(input.hobj);
                    EXPECT_EQ(got.cc, VXCC_OK) << what << " " << got.reason;
                    if (clear.cc != VXCC_OK)
                        continue;
                    EXPECT_EQ(got.format, std::string(stored.md.Format, 8)) << what;
                    EXPECT_EQ(got.data, stored.data) << what;
                }
    });
}

// Message handles reused across puts, as a forwarding loop reuses them:
// before each put the original handle may take the next message got from
// SRC (a format given) or stay as it is (none). Each sequence runs with
// handles of its own against the unprotected PLAIN and the protected Q,
// and after every put both agree: the put's codes, the format and data a
// getter is handed, and each handle's format property, a property never
// set staying unset.
TEST_F(PutSteps, ReusedHandlesAreLeftAsTheApplicationLeftThem)
{
    qm.define("SRC");
    onIntegrityQueue([&](const Opened &o) {
        Opened plain = open("PLAIN", VXOO_OUTPUT), input = open("Q", VXOO_INPUT_SHARED);
        ASSERT_EQ(plain.cc, VXCC_OK) << plain.reason;
        ASSERT_EQ(input.cc, VXCC_OK) << input.reason;
        struct Case {
            const char *what;
            const char *newFormat; // of the new handle; null: never set
            bool withNew;          // false: no new handle
            VXLONG options;        // with VXPMO_MD_FOR_OUTPUT_ONLY a descriptor is given
            std::vector<const char *> gets;
        };
        const Case cases[] = {
            {"forwarding loop", nullptr, true, 0, {"FMTONE  ", "FMTTWO  ", "FMTTHREE"}},
            {"new handle of a format", "FMTNEW  ", true, 0, {"FMTONE  ", "FMTTWO  "}},
            {"new handle of blanks", "        ", true, 0, {"FMTONE  ", "FMTTWO  "}},
            {"no new handle", nullptr, false, 0, {"FMTONE  ", "FMTTWO  "}},
            {"descriptor for output only", nullptr, true, VXPMO_MD_FOR_OUTPUT_ONLY,
             {"FMTONE  ", "FMTTWO  "}},
            {"original never set", nullptr, true, 0, {nullptr, nullptr}},
            {"original kept between puts", nullptr, true, 0, {"FMTONE  ", nullptr, "FMTTWO  "}},
        };
        // Gets the next message of format from SRC into the handle.
        auto getInto = [&](VXHMSG handle, const char *format) {
            vxtest::Conn raw(qm);
            VXHOBJ src = raw.open("SRC", VXOO_OUTPUT | VXOO_INPUT_SHARED);
            VXMD md = VXMD_DEFAULT;
            memcpy(md.Format, format, 8);
            EXPECT_EQ(raw.put(src, std::string("data of ") + format, VXPMO_NO_SYNCPOINT, &md).cc, VXCC_OK);
            VXGMO gmo = VXGMO_DEFAULT;
            gmo.Version = VXGMO_VERSION_4;
            gmo.MsgHandle = handle;
            EXPECT_EQ(raw.get(src, VXGMO_NO_SYNCPOINT, 4096, &gmo).cc, VXCC_OK);
            raw.close(&src);
        };
        struct Handles {
            VXHMSG original, fresh;
        };
        for (const Case &c : cases) {
            Handles plainHandles = {handleWith(nullptr), c.withNew ? handleWith(c.newFormat) : VXHM_NONE};
            Handles qHandles = {handleWith(nullptr), c.withNew ? handleWith(c.newFormat) : VXHM_NONE};
            for (size_t i = 0; i < c.gets.size(); i++) {
                const std::string what = std::string(c.what) + ", put " + std::to_string(i + 1);
                auto forward = [&](VXHOBJ hobj, const Handles &h) {
                    if (c.gets[i] != nullptr)
                        getInto(h.original, c.gets[i]);
                    VXPMO pmo = VXPMO_DEFAULT;
                    pmo.Version = VXPMO_VERSION_3;
                    pmo.Options = VXPMO_NO_SYNCPOINT | c.options;
                    pmo.OriginalMsgHandle = h.original;
                    pmo.NewMsgHandle = h.fresh;
                    VXMD md = VXMD_DEFAULT;
                    std::string data = "forwarded " + std::to_string(i);
                    return put(hobj, c.options != 0 ? &md : nullptr, &pmo, &data[0],
                               static_cast<VXLONG>(data.size()));
                };
                Put clear = forward(plain.hobj, plainHandles);
                Put safe = forward(o.hobj, qHandles);
                EXPECT_EQ(safe.cc, clear.cc) << what << " " << safe.reason;
                EXPECT_EQ(safe.reason, clear.reason) << what;
                vxtest::Conn raw(qm);
                VXHOBJ plainIn = raw.open("PLAIN", VXOO_INPUT_SHARED);
                auto stored = raw.get(plainIn, VXGMO_NO_SYNCPOINT);
                raw.close(&plainIn);
                Got got = getThroughSteps(input.hobj);
                EXPECT_EQ(got.cc, VXCC_OK) << what << " " << got.reason;
                EXPECT_EQ(got.format, std::string(stored.md.Format, 8)) << what;
                EXPECT_EQ(got.data, stored.data) << what;
                EXPECT_EQ(formatOf(qHandles.original), formatOf(plainHandles.original)) << what;
                if (c.withNew) {
                    EXPECT_EQ(formatOf(qHandles.fresh), formatOf(plainHandles.fresh)) << what;
                }
            }
        }
    });
}

// After a protected put the application's message handles hold the format
// they held before; with a descriptor the queue manager reads, the handles
// are not touched at all.
TEST_F(PutSteps, MessageHandlesKeepTheirFormat)
{
    onIntegrityQueue([&](const Opened &o) {
        const struct {
            const char *what;
            const char *descriptorFormat; // null: no descriptor
            VXLONG options;
        } cases[] = {
            {"descriptor of blank format", "        ", VXPMO_NO_SYNCPOINT},
            {"descriptor of another format", "APPFMT  ", VXPMO_NO_SYNCPOINT},
            {"descriptor for output only", "APPFMT  ", VXPMO_MD_FOR_OUTPUT_ONLY},
            {"no descriptor", nullptr, VXPMO_NO_SYNCPOINT},
        };
        for (const auto &c : cases) {
            VXHMSG handle = handleWith("VXSTR   ");
            VXPMO pmo = VXPMO_DEFAULT;
            pmo.Version = VXPMO_VERSION_3;
            pmo.NewMsgHandle = handle;
            pmo.Options = c.options;
            VXMD md = VXMD_DEFAULT;
            if (c.descriptorFormat != nullptr)
                memcpy(md.Format, c.descriptorFormat, 8);
            char data[] = "handle kept";
            Put p = put(o.hobj, c.descriptorFormat != nullptr ? &md : nullptr, &pmo, data, 11);
            EXPECT_EQ(p.cc, VXCC_OK) << c.what << " " << p.reason;
            EXPECT_EQ(formatOf(handle), "VXSTR   ") << c.what;
        }
    });
}

// Refused puts: the application's structures are as it passed them and
// nothing is handed on.
TEST_F(PutSteps, RefusedPuts)
{
    onIntegrityQueue([&](const Opened &o) {
        VXMD md = VXMD_DEFAULT;
        VXPMO pmo = VXPMO_DEFAULT;
        Put noBuffer = put(o.hobj, &md, &pmo, nullptr, 5);
        EXPECT_EQ(noBuffer.cc, VXCC_FAILED);
        EXPECT_EQ(noBuffer.reason, VXRC_BUFFER_ERROR);
        EXPECT_EQ(noBuffer.response, VXXCC_SKIP_FUNCTION);

        Put unknown = put(o.hobj + 99, &md, &pmo, nullptr, 0);
        EXPECT_EQ(unknown.reason, VXRC_HOBJ_ERROR);

        o.object->policy.signAlg = 3; // no engine code
        MessageCapture capture;
        memcpy(md.Format, "VXSTR   ", 8);
        char data[] = "never signed";
        Put unmapped = put(o.hobj, &md, &pmo, data, 12);
        EXPECT_EQ(unmapped.cc, VXCC_FAILED);
        EXPECT_EQ(unmapped.reason, VXRC_SECURITY_ERROR);
        EXPECT_EQ(capture.inserts(KLVDM1329E), std::vector<std::string>{"3"});
        EXPECT_EQ(std::string(md.Format, 8), "VXSTR   ");
    });
}

// A put the queue manager refuses: its reason, the format back, no notice.
TEST_F(PutSteps, QueueManagerRefusalRestoresTheFormat)
{
    onIntegrityQueue([&](const Opened &o) {
        VXMD md = VXMD_DEFAULT;
        memcpy(md.Format, "VXSTR   ", 8);
        VXPMO pmo = VXPMO_DEFAULT;
        char data[] = "refused";
        MessageCapture capture;
        Put p = put(o.hobj, &md, &pmo, data, 7, true);
        EXPECT_EQ(p.handedFormat, "        ");
        EXPECT_EQ(p.cc, VXCC_FAILED);
        EXPECT_EQ(p.reason, VXRC_Q_FULL);
        EXPECT_EQ(std::string(md.Format, 8), "VXSTR   ");
        EXPECT_FALSE(capture.contains(KLVDM1413I));
        Put ok = put(o.hobj, &md, &pmo, data, 7);
        EXPECT_EQ(ok.cc, VXCC_OK);
        EXPECT_TRUE(capture.contains(KLVDM1413I));
    });
}

// A put-one leaves no object context for its pseudo handle, whatever
// became of it.
TEST_F(PutSteps, PutOneLeavesNoObject)
{
    qm.define("FULL", {"maxdepth=1"});
    ASSERT_EQ(vxtest::run({vxtest::bin("vxmput"), qm.name(), "FULL", "filler"}).status, 0);
    setPolicy("Q", SVXOP_QOP_INTEGRITY);
    setPolicy("FULL", SVXOP_QOP_INTEGRITY);
    writeKeystore();
    EXPECT_TRUE(engine_test::inChild([&] {
        struct Case {
            const char *what;
            std::string queue;
            VXLONG cc, reason;
        };
        const Case cases[] = {
            {"protected", "Q", VXCC_OK, VXRC_NONE},
            {"unprotected", "PLAIN", VXCC_OK, VXRC_NONE},
            {"refused by the queue manager", "FULL", VXCC_FAILED, VXRC_Q_FULL},
            {"no such queue", "NONE.SUCH", VXCC_FAILED, 2085},
        };
        for (const Case &k : cases) {
            VXMD md = VXMD_DEFAULT;
            VXPMO pmo = VXPMO_DEFAULT;
            Put p = put1(k.queue, &md, &pmo, "put-one");
            EXPECT_EQ(p.cc, k.cc) << k.what;
            EXPECT_EQ(p.reason, k.reason) << k.what;
            EXPECT_EQ(context->objectList, nullptr) << k.what;
            EXPECT_EQ(context->put1State, 0) << k.what;
            EXPECT_EQ(context->errorInBefore, 0) << k.what;
        }
        ASSERT_EQ(qm.adm({"hook", qm.name(), "deny", "browse"}).status, 0);
        VXMD md = VXMD_DEFAULT;
        VXPMO pmo = VXPMO_DEFAULT;
        Put unreadable = put1("Q", &md, &pmo, "never");
        EXPECT_EQ(unreadable.cc, VXCC_FAILED);
        EXPECT_EQ(unreadable.reason, VXRC_SECURITY_ERROR);
        EXPECT_EQ(context->objectList, nullptr);
    }));
}

} // namespace
