// Racing consumers: CONSUMERS consumers, each on a connection of its own,
// take messages from QUEUE with the maximum length MAXLEN until none has
// been called for QUIET milliseconds. Prints "GOT <data>" for each message
// delivered and "CALLBACK calltype= cc= reason= state=" for any other call.
// With "selfresume" after QUIET, a consumer called with an event resumes
// itself from the callback and prints "RESUME cc= reason=".
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <vx/vxc.h>

namespace {

struct Calls {
    std::mutex mutex;
    std::condition_variable called;
    long count = 0;
    bool resumeOnEvent = false;
};

void field(char *to, size_t length, const char *text)
{
    size_t n = strnlen(text, length);
    memcpy(to, text, n);
    memset(to + n, ' ', length - n);
}

void consumer(VXHCONN hconn, PVXMD, PVXGMO, VXPTR buffer, PVXCBC ctx)
{
    auto *calls = static_cast<Calls *>(ctx->CallbackArea);
    std::lock_guard<std::mutex> lock(calls->mutex);
    if (ctx->CompCode == VXCC_OK && ctx->CallType == VXCBCT_MSG_REMOVED)
        printf("GOT %.*s\n", (int)ctx->DataLength, static_cast<const char *>(buffer));
    else
        printf("CALLBACK calltype=%d cc=%d reason=%d state=%d\n", (int)ctx->CallType, (int)ctx->CompCode,
               (int)ctx->Reason, (int)ctx->State);
    if (calls->resumeOnEvent && ctx->CallType == VXCBCT_EVENT_CALL) {
        VXLONG cc, rc;
        VXCB(hconn, VXOP_RESUME, nullptr, ctx->Hobj, nullptr, nullptr, &cc, &rc);
        printf("RESUME cc=%d reason=%d\n", (int)cc, (int)rc);
    }
    fflush(stdout);
    ++calls->count;
    calls->called.notify_all();
}

struct Consumer {
    VXHCONN hconn = VXHC_UNUSABLE_HCONN;
    VXHOBJ hobj = VXHO_UNUSABLE_HOBJ;
};

// A started consumer on a connection of its own; false when a call fails.
bool start(const char *qmName, const char *queue, VXLONG maxLength, Calls *calls, Consumer *c)
{
    char name[48];
    field(name, sizeof name, qmName);
    VXLONG cc, rc;
    VXCONN(name, &c->hconn, &cc, &rc);
    if (cc == VXCC_FAILED)
        return fprintf(stderr, "connect: %d\n", (int)rc), false;
    VXOD od = VXOD_DEFAULT;
    field(od.ObjectName, sizeof od.ObjectName, queue);
    VXOPEN(c->hconn, &od, VXOO_INPUT_SHARED, &c->hobj, &cc, &rc);
    if (cc == VXCC_FAILED)
        return fprintf(stderr, "open: %d\n", (int)rc), false;
    VXCBD cbd = VXCBD_DEFAULT;
    cbd.CallbackFunction = consumer;
    cbd.CallbackArea = calls;
    cbd.MaxMsgLength = maxLength;
    VXMD md = VXMD_DEFAULT;
    VXGMO gmo = VXGMO_DEFAULT;
    gmo.Version = VXGMO_VERSION_4;
    gmo.Options = VXGMO_NO_SYNCPOINT;
    VXCB(c->hconn, VXOP_REGISTER, &cbd, c->hobj, &md, &gmo, &cc, &rc);
    if (cc == VXCC_FAILED)
        return fprintf(stderr, "register: %d\n", (int)rc), false;
    VXCTL(c->hconn, VXOP_START, &cc, &rc);
    if (cc == VXCC_FAILED)
        return fprintf(stderr, "start: %d\n", (int)rc), false;
    return true;
}

void stop(Consumer *c)
{
    VXLONG cc, rc;
    VXCTL(c->hconn, VXOP_STOP, &cc, &rc);
    VXCLOSE(c->hconn, &c->hobj, VXCO_NONE, &cc, &rc);
    VXDISC(&c->hconn, &cc, &rc);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 6 && !(argc == 7 && strcmp(argv[6], "selfresume") == 0)) {
        fprintf(stderr, "usage: qguard_race_consumers QM QUEUE CONSUMERS MAXLEN QUIET [selfresume]\n");
        return 1;
    }
    Calls calls;
    calls.resumeOnEvent = argc == 7;
    std::vector<Consumer> consumers(static_cast<size_t>(atoi(argv[3])));
    bool started = true;
    for (Consumer &c : consumers)
        started = start(argv[1], argv[2], atoi(argv[4]), &calls, &c) && started;
    {
        std::unique_lock<std::mutex> lock(calls.mutex);
        for (long seen = -1; seen != calls.count;) {
            seen = calls.count;
            calls.called.wait_for(lock, std::chrono::milliseconds(atoi(argv[5])),
                                  [&] { return calls.count != seen; });
        }
    }
    for (Consumer &c : consumers)
        stop(&c);
    return started ? 0 : 2;
}
