// The put and get exit functions on an unprotected queue, with tracing off,
// against the interceptor's steps they stand for: whatever argument is
// missing or state is left, each pair of before and after functions gives
// the codes, responses and connection context the steps give.
#include "exit_steps.h"

#include "apiexit/svxx.h"
#include "core/intercpt/svxiGet.h"

#include <functional>

namespace {

// What a before+after pair left.
struct Outcome {
    // The before function's codes and exit responses are taken right after it returns, before the
    // after function overwrites the same fields.
    VXLONG beforeCc, beforeReason, response, response2;
    VXLONG cc, reason;
    VXLONG errorInBefore;
    SvxiObject *current;
    VXLONG putArtificialMd;
    // Only whether a token is still held counts; its bytes are not compared.
    bool tokenKept;
};

// Needed for EXPECT_EQ on whole outcomes; every field takes part, the current object compared by
// address.
bool operator==(const Outcome &a, const Outcome &b)
{
    return a.beforeCc == b.beforeCc && a.beforeReason == b.beforeReason && a.response == b.response &&
           a.response2 == b.response2 && a.cc == b.cc && a.reason == b.reason &&
           a.errorInBefore == b.errorInBefore && a.current == b.current &&
           a.putArtificialMd == b.putArtificialMd && a.tokenKept == b.tokenKept;
}

// Lets a failing EXPECT_EQ print each field of both outcomes.
std::ostream &operator<<(std::ostream &out, const Outcome &o)
{
    return out << "before " << o.beforeCc << "/" << o.beforeReason << " response " << o.response << "/"
               << o.response2 << " after " << o.cc << "/" << o.reason << " errorInBefore "
               << o.errorInBefore << " current " << o.current << " artificial " << o.putArtificialMd
               << " token " << o.tokenKept;
}

// The arguments of one call, as the driver passes them; a case takes some
// away or spoils them.
struct Args {
    VXHCONN hconn;
    VXHOBJ hobj;
    // Each value has a pointer to it and a pointer to that pointer, so a case can null the outer
    // or the inner level separately.
    VXMD md = VXMD_DEFAULT;
    PVXMD pmd = &md;
    VXPMO pmo = VXPMO_DEFAULT;
    PVXPMO ppmo = &pmo;
    VXGMO gmo = VXGMO_DEFAULT;
    PVXGMO pgmo = &gmo;
    char data[16] = "in clear";
    // Eight is the length of "in clear", the bytes handed in as message data.
    VXLONG length = 8;
    VXPTR buf = data;
    VXLONG dataLength = 0;
    PVXLONG pdl = &dataLength;
    VXLONG cc = VXCC_OK, reason = VXRC_NONE;
    // the pointers handed to the functions
    PVXAXP pParms;
    PVXHCONN pHconn = &hconn;
    PVXHOBJ pHobj = &hobj;
    PVXMD *ppMd = &pmd;
    PVXPMO *ppPmo = &ppmo;
    PVXGMO *ppGmo = &pgmo;
    PVXLONG pLength = &length;
    VXPTR *ppBuf = &buf;
    PVXLONG *ppDataLength = &pdl;
    PVXLONG pCc = &cc, pReason = &reason;
};

// A named way of removing or spoiling arguments, or of leaving connection state behind, before a
// call.
struct Case {
    const char *name;
    std::function<void(Args &, ConnContext *)> spoil;
};

// Each case runs first through the interceptor's steps and then through the exit functions, on the
// same opened queue, and the two outcomes must be equal.
class Unprotected : public ExitSteps {
protected:
    void SetUp() override
    {
        ExitSteps::SetUp();
        // Opened for both output and shared input, so the put and get tests use one handle.
        opened = open("PLAIN", VXOO_OUTPUT | VXOO_INPUT_SHARED);
        ASSERT_EQ(opened.cc, VXCC_OK) << opened.reason;
        ASSERT_NE(opened.object, nullptr);
        ASSERT_FALSE(RK_TRACE_ON(vxm_svc_handle, RK_VXM_VXPUT, 4));
        ASSERT_FALSE(RK_TRACE_ON(vxm_svc_handle, RK_VXM_VXGET, 4));
    }
    // A fresh context state and the call's arguments, spoiled by the case.
    Args prepare(const Case &c)
    {
        // These context fields are reset so that both runs of a case start alike; the get token is
        // released by finish instead.
        context->errorInBefore = 0;
        context->currentObject = nullptr;
        context->putArtificialMd = 0;
        Args a;
        a.hconn = hconn;
        a.hobj = opened.hobj;
        a.pParms = &parms;
        c.spoil(a, context);
        // The responses are reset after the spoiling, so values left by the previous pair never
        // carry over.
        parms.ExitResponse = VXXCC_OK;
        parms.ExitResponse2 = VXXR2_DEFAULT_CONTINUATION;
        return a;
    }
    Outcome finish(const Args &a, VXLONG beforeCc, VXLONG beforeReason, VXLONG response,
                   VXLONG response2)
    {
        Outcome o{beforeCc, beforeReason, response, response2, a.cc, a.reason,
                  context->errorInBefore, context->currentObject, context->putArtificialMd,
                  context->getMsgToken != nullptr};
        // The token is freed here so that the next run starts without one; free of null does
        // nothing.
        free(context->getMsgToken);
        context->getMsgToken = nullptr;
        return o;
    }
    Outcome put(const Case &c, VX_PUT_EXIT *before, VX_PUT_EXIT *after)
    {
        Args a = prepare(c);
        before(a.pParms, &exitContext, a.pHconn, a.pHobj, a.ppMd, a.ppPmo, a.pLength, a.ppBuf, a.pCc,
               a.pReason);
        // Taken now because the after function writes its codes through the same pointers.
        const VXLONG cc = a.cc, reason = a.reason;
        const VXLONG response = parms.ExitResponse, response2 = parms.ExitResponse2;
        after(a.pParms, &exitContext, a.pHconn, a.pHobj, a.ppMd, a.ppPmo, a.pLength, a.ppBuf, a.pCc,
              a.pReason);
        return finish(a, cc, reason, response, response2);
    }
    Outcome get(const Case &c, VX_GET_EXIT *before, VX_GET_EXIT *after)
    {
        Args a = prepare(c);
        before(a.pParms, &exitContext, a.pHconn, a.pHobj, a.ppMd, a.ppGmo, a.pLength, a.ppBuf,
               a.ppDataLength, a.pCc, a.pReason);
        const VXLONG cc = a.cc, reason = a.reason;
        const VXLONG response = parms.ExitResponse, response2 = parms.ExitResponse2;
        after(a.pParms, &exitContext, a.pHconn, a.pHobj, a.ppMd, a.ppGmo, a.pLength, a.ppBuf,
              a.ppDataLength, a.pCc, a.pReason);
        return finish(a, cc, reason, response, response2);
    }
    Opened opened;
};

// Spoilings both calls share.
const Case kCommon[] = {
    {"all there", [](Args &, ConnContext *) {}},
    {"no length", [](Args &a, ConnContext *) { a.pLength = nullptr; }},
    {"negative length", [](Args &a, ConnContext *) { a.length = -1; }},
    {"no buffer address", [](Args &a, ConnContext *) { a.ppBuf = nullptr; }},
    {"no connection handle", [](Args &a, ConnContext *) { a.pHconn = nullptr; }},
    {"no object handle", [](Args &a, ConnContext *) { a.pHobj = nullptr; }},
    {"unknown object handle", [](Args &a, ConnContext *) { a.hobj += 99; }},
    {"no exit parameters", [](Args &a, ConnContext *) { a.pParms = nullptr; }},
    {"no descriptor address", [](Args &a, ConnContext *) { a.ppMd = nullptr; }},
    {"no descriptor", [](Args &a, ConnContext *) { a.pmd = nullptr; }},
    {"no completion code", [](Args &a, ConnContext *) { a.pCc = nullptr; }},
    {"no reason", [](Args &a, ConnContext *) { a.pReason = nullptr; }},
    {"an earlier failure noted", [](Args &, ConnContext *c) { c->errorInBefore = 1; }},
};

TEST_F(Unprotected, PutFunctionsAnswerAsTheSteps)
{
    std::vector<Case> cases(std::begin(kCommon), std::end(kCommon));
    cases.push_back({"no buffer for data", [](Args &a, ConnContext *) { a.buf = nullptr; }});
    // The comma operator sets both fields in one statement.
    cases.push_back({"no buffer, no data", [](Args &a, ConnContext *) { a.buf = nullptr, a.length = 0; }});
    cases.push_back({"no options address", [](Args &a, ConnContext *) { a.ppPmo = nullptr; }});
    cases.push_back({"no options", [](Args &a, ConnContext *) { a.ppmo = nullptr; }});
    cases.push_back({"a save area left", [](Args &, ConnContext *c) { c->putArtificialMd = 2; }});
    for (const Case &c : cases) {
        const Outcome steps = put(c, svxiPutBefore, svxiPutAfter);
        EXPECT_EQ(put(c, svxxPutBefore, svxxPutAfter), steps) << c.name;
    }
    // Shows that the equal outcomes above are not two failures: an untouched put succeeds and
    // leaves no current object.
    const Outcome clean = put(cases[0], svxxPutBefore, svxxPutAfter);
    EXPECT_EQ(clean.response, VXXCC_OK);
    EXPECT_EQ(clean.cc, VXCC_OK);
    EXPECT_EQ(clean.current, nullptr);
}

TEST_F(Unprotected, GetFunctionsAnswerAsTheSteps)
{
    std::vector<Case> cases(std::begin(kCommon), std::end(kCommon));
    cases.push_back({"no options address", [](Args &a, ConnContext *) { a.ppGmo = nullptr; }});
    cases.push_back({"no options", [](Args &a, ConnContext *) { a.pgmo = nullptr; }});
    cases.push_back({"no data length address", [](Args &a, ConnContext *) { a.ppDataLength = nullptr; }});
    cases.push_back({"no data length", [](Args &a, ConnContext *) { a.pdl = nullptr; }});
    // Each run gets a fresh 16-byte token, which finish frees.
    cases.push_back({"a browsed message's token kept", [](Args &, ConnContext *c) {
                         c->getMsgToken = static_cast<VXBYTE *>(calloc(1, 16));
                     }});
    for (const Case &c : cases) {
        const Outcome steps = get(c, svxiGetBefore, svxiGetAfter);
        EXPECT_EQ(get(c, svxxGetBefore, svxxGetAfter), steps) << c.name;
    }
    const Outcome clean = get(cases[0], svxxGetBefore, svxxGetAfter);
    EXPECT_EQ(clean.response, VXXCC_OK);
    // Unlike put, an untouched get leaves the opened object as the context's current object.
    EXPECT_EQ(clean.current, opened.object);
}

} // namespace
