/* qguard_calls QM STEP...: one connection to QM makes the steps in order,
 * each an argument of words separated by blanks, and prints a line per
 * call. Handles are numbered in the order of the opens (0, 1, ...); "bad"
 * is one the queue manager never gave.
 *   open QUEUE input|browse|output[+...]  OPEN cc=C reason=R
 *       (options joined by "+" are opened together)
 *   close H                             CLOSE cc=C reason=R
 *   reopen QUEUE input|browse|output[+...] N: N opens, each closed again; a line
 *       OPEN or CLOSE cc=C reason=R per failed call, then
 *                                       REOPEN opens=N failed=F
 *   put H [nomd] [syncpoint] TEXT       PUT cc=C reason=R
 *   put1 QUEUE [nood] TEXT              PUT1 cc=C reason=R
 *   get H [buffer=N] [first|next|cursor] [convert] [ccsid=N] [nomd] [truncate]
 *       [syncpoint|ifpersistent] [handle [noprops]] [wait=MS] [md2|md0] [showmd]
 *       GET cc=C reason=R datalength=D data=HEX dirty=B
 *       (cursor: the message under the browse cursor; handle: no descriptor,
 *       a message handle of the connection's own; noprops: 0x4000000;
 *       md2: a descriptor of version 2, md0: of version 0, else 1; showmd: then a line
 *       MD version=V group=HEX seq=N offset=N flags=N length=N of the
 *       descriptor as the get left it, fields of version 2 included, or
 *       MD none; wait: waits MS milliseconds, -1 without limit)
 *   commit | backout                    CMIT|BACK cc=C reason=R
 *   register H [max=N] [browse] [convert] [ccsid=N] [nomd] [truncate]
 *       [selfresume] [md2|md0] [showmd] CB cc=C reason=R maxlength=M (as the
 *       registration left the descriptor)
 *       (showmd: an MD line after each CALLBACK line, as for get)
 *       (selfresume: called with an event, the consumer resumes itself,
 *       CALLBACK resume cc=C reason=R)
 *   start COUNT: delivery runs until COUNT calls or 1.5 s without one, with
 *       CALLBACK calltype=T cc=C reason=R datalength=D state=S data=HEX dirty=B
 *       buffer=L (the buffer length of the callback context)
 *       per call, then CTL stop cc=C reason=R deliveries=N
 *   deregister H | resume H             CB deregister|resume cc=C reason=R
 * data is what the application was handed (data length, at most the
 * buffer); dirty is the number of bytes of the whole buffer that are not 0.
 * Exits 0 after the last step. */
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <vx/vxc.h>

#include "vxm_sample.h"

namespace {

using vxsample::to_hex;

const VXHOBJ kBadHandle = 4242;

std::vector<std::string> words(const std::string &step)
{
    std::istringstream in(step);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

bool has(const std::vector<std::string> &w, const std::string &word)
{
    for (const std::string &x : w)
        if (x == word)
            return true;
    return false;
}

// The value of "key=N" among the words, or fallback.
long valueOf(const std::vector<std::string> &w, const std::string &key, long fallback)
{
    for (const std::string &x : w)
        if (x.compare(0, key.size() + 1, key + "=") == 0)
            return atol(x.c_str() + key.size() + 1);
    return fallback;
}

size_t dirty(const void *buffer, long length)
{
    size_t n = 0;
    for (long i = 0; i < length; i++)
        n += static_cast<const unsigned char *>(buffer)[i] != 0;
    return n;
}

std::string shown(const void *buffer, VXLONG dataLength, VXLONG bufferLength)
{
    VXLONG n = dataLength < bufferLength ? dataLength : bufferLength;
    return to_hex(buffer, static_cast<size_t>(n > 0 ? n : 0));
}

struct Deliveries {
    std::mutex mutex;
    std::condition_variable arrived;
    long count = 0;
    bool resumeOnEvent = false;
    bool showMd = false;
};

// The MD line of showmd.
void printMd(const VXMD *md)
{
    if (md == nullptr) {
        printf("MD none\n");
        return;
    }
    printf("MD version=%d group=%s seq=%d offset=%d flags=%d length=%d\n", md->Version,
           to_hex(md->GroupId, sizeof md->GroupId).c_str(), md->MsgSeqNumber, md->Offset, md->MsgFlags,
           md->OriginalLength);
}

void printDelivery(VXHCONN hconn, PVXMD md, PVXGMO, VXPTR buffer, PVXCBC ctx)
{
    auto *d = static_cast<Deliveries *>(ctx->CallbackArea);
    std::lock_guard<std::mutex> g(d->mutex);
    printf("CALLBACK calltype=%d cc=%d reason=%d datalength=%d state=%d data=%s dirty=%zu buffer=%d\n",
           ctx->CallType, ctx->CompCode, ctx->Reason, ctx->DataLength, ctx->State,
           shown(buffer, ctx->DataLength, ctx->BufferLength).c_str(), dirty(buffer, ctx->BufferLength),
           ctx->BufferLength);
    if (d->showMd)
        printMd(md);
    if (d->resumeOnEvent && ctx->CallType == VXCBCT_EVENT_CALL) {
        VXLONG cc, rc;
        VXCB(hconn, VXOP_RESUME, nullptr, ctx->Hobj, nullptr, nullptr, &cc, &rc);
        printf("CALLBACK resume cc=%d reason=%d\n", cc, rc);
    }
    fflush(stdout);
    ++d->count;
    d->arrived.notify_all();
}

class Calls {
public:
    explicit Calls(VXHCONN hconn) : hconn_(hconn) {}

    void run(const std::vector<std::string> &w)
    {
        const std::string &op = w[0];
        if (op == "open")
            open(w);
        else if (op == "close")
            close(w);
        else if (op == "reopen")
            reopen(w);
        else if (op == "put")
            put(w);
        else if (op == "put1")
            put1(w);
        else if (op == "get")
            get(w);
        else if (op == "register")
            registerConsumer(w);
        else if (op == "start")
            start(w);
        else if (op == "deregister")
            changeConsumer(w, VXOP_DEREGISTER);
        else if (op == "resume")
            changeConsumer(w, VXOP_RESUME);
        else if (op == "commit" || op == "backout")
            vxsample::end_unit_of_work(hconn_, op == "backout");
        else
            printf("UNKNOWN %s\n", op.c_str());
        fflush(stdout);
    }

private:
    VXHOBJ handle(const std::string &word)
    {
        if (word == "bad")
            return kBadHandle;
        size_t i = static_cast<size_t>(atol(word.c_str()));
        return i < handles_.size() ? handles_[i] : kBadHandle;
    }

    // Options named by input, browse or output, joined by "+".
    static VXLONG openOptions(const std::string &word)
    {
        VXLONG options = 0;
        std::istringstream names(word);
        for (std::string name; std::getline(names, name, '+');)
            options |= name == "input" ? VXOO_INPUT_SHARED : name == "browse" ? VXOO_BROWSE : VXOO_OUTPUT;
        return options;
    }

    void open(const std::vector<std::string> &w)
    {
        VXOD od = vxsample::queue_od(w[1], "", nullptr);
        VXHOBJ hobj = VXHO_UNUSABLE_HOBJ;
        VXLONG cc, rc;
        VXOPEN(hconn_, &od, openOptions(w[2]), &hobj, &cc, &rc);
        printf("OPEN cc=%d reason=%d\n", cc, rc);
        handles_.push_back(hobj);
    }

    void reopen(const std::vector<std::string> &w)
    {
        const long count = atol(w[3].c_str());
        long failed = 0;
        for (long i = 0; i < count; i++) {
            VXOD od = vxsample::queue_od(w[1], "", nullptr);
            VXHOBJ hobj = VXHO_UNUSABLE_HOBJ;
            VXLONG cc, rc;
            VXOPEN(hconn_, &od, openOptions(w[2]), &hobj, &cc, &rc);
            const bool opened = cc == VXCC_OK;
            if (opened)
                VXCLOSE(hconn_, &hobj, VXCO_NONE, &cc, &rc);
            if (cc != VXCC_OK) {
                printf("%s cc=%d reason=%d\n", opened ? "CLOSE" : "OPEN", cc, rc);
                failed++;
            }
        }
        printf("REOPEN opens=%ld failed=%ld\n", count, failed);
    }

    void close(const std::vector<std::string> &w)
    {
        VXHOBJ hobj = handle(w[1]);
        VXLONG cc, rc;
        VXCLOSE(hconn_, &hobj, VXCO_NONE, &cc, &rc);
        printf("CLOSE cc=%d reason=%d\n", cc, rc);
    }

    void put(const std::vector<std::string> &w)
    {
        VXMD md = VXMD_DEFAULT;
        memcpy(md.Format, VXFMT_STRING, VX_FORMAT_LENGTH);
        VXPMO pmo = VXPMO_DEFAULT;
        pmo.Options = has(w, "syncpoint") ? VXPMO_SYNCPOINT : VXPMO_NO_SYNCPOINT;
        std::string text = w.back();
        VXLONG cc, rc;
        VXPUT(hconn_, handle(w[1]), has(w, "nomd") ? nullptr : &md, &pmo, static_cast<VXLONG>(text.size()),
              &text[0], &cc, &rc);
        printf("PUT cc=%d reason=%d\n", cc, rc);
    }

    void put1(const std::vector<std::string> &w)
    {
        VXOD od = vxsample::queue_od(w[1], "", nullptr);
        VXMD md = VXMD_DEFAULT;
        VXPMO pmo = VXPMO_DEFAULT;
        pmo.Options = VXPMO_NO_SYNCPOINT;
        std::string text = w.back();
        VXLONG cc, rc;
        VXPUT1(hconn_, has(w, "nood") ? nullptr : &od, &md, &pmo, static_cast<VXLONG>(text.size()), &text[0],
               &cc, &rc);
        printf("PUT1 cc=%d reason=%d\n", cc, rc);
    }

    // The get options and descriptor a get or a consumer asks with.
    static void request(const std::vector<std::string> &w, VXMD *md, VXGMO *gmo)
    {
        *md = VXMD_DEFAULT;
        if (has(w, "md2"))
            md->Version = VXMD_VERSION_2;
        if (has(w, "md0"))
            md->Version = 0;
        md->CodedCharSetId = static_cast<VXLONG>(valueOf(w, "ccsid", VXCCSI_Q_MGR));
        *gmo = VXGMO_DEFAULT;
        gmo->Version = VXGMO_VERSION_4;
        gmo->Options = VXGMO_NO_SYNCPOINT;
        if (has(w, "first"))
            gmo->Options |= VXGMO_BROWSE_FIRST;
        if (has(w, "next"))
            gmo->Options |= VXGMO_BROWSE_NEXT;
        if (has(w, "cursor"))
            gmo->Options |= VXGMO_MSG_UNDER_CURSOR;
        if (has(w, "noprops"))
            gmo->Options |= VXGMO_NO_PROPERTIES;
        if (has(w, "browse"))
            gmo->Options |= VXGMO_BROWSE_FIRST | VXGMO_BROWSE_NEXT;
        if (has(w, "convert"))
            gmo->Options |= VXGMO_CONVERT;
        if (has(w, "truncate"))
            gmo->Options |= VXGMO_ACCEPT_TRUNCATED_MSG;
        if (has(w, "syncpoint"))
            gmo->Options = (gmo->Options & ~VXGMO_NO_SYNCPOINT) | VXGMO_SYNCPOINT;
        if (has(w, "ifpersistent"))
            gmo->Options = (gmo->Options & ~VXGMO_NO_SYNCPOINT) | VXGMO_SYNCPOINT_IF_PERSISTENT;
        const long kNoWait = -2;
        const long wait = valueOf(w, "wait", kNoWait);
        if (wait != kNoWait) {
            gmo->Options |= VXGMO_WAIT;
            gmo->WaitInterval = static_cast<VXLONG>(wait);
        }
    }

    VXHMSG messageHandle()
    {
        if (hmsg_ == VXHM_NONE) {
            VXCMHO cmho = VXCMHO_DEFAULT;
            VXLONG cc, rc;
            VXCRTMH(hconn_, &cmho, &hmsg_, &cc, &rc);
        }
        return hmsg_;
    }

    void get(const std::vector<std::string> &w)
    {
        VXMD md;
        VXGMO gmo;
        request(w, &md, &gmo);
        if (has(w, "handle"))
            gmo.MsgHandle = messageHandle();
        std::vector<char> buffer(static_cast<size_t>(valueOf(w, "buffer", 4096)), 0);
        VXLONG length = static_cast<VXLONG>(buffer.size()), dataLength = 0, cc, rc;
        PVXMD given = has(w, "nomd") || has(w, "handle") ? nullptr : &md;
        VXGET(hconn_, handle(w[1]), given, &gmo, length, buffer.data(), &dataLength, &cc, &rc);
        printf("GET cc=%d reason=%d datalength=%d data=%s dirty=%zu\n", cc, rc, dataLength,
               shown(buffer.data(), dataLength, length).c_str(), dirty(buffer.data(), length));
        if (has(w, "showmd"))
            printMd(given);
    }

    void registerConsumer(const std::vector<std::string> &w)
    {
        VXCBD cbd = VXCBD_DEFAULT;
        cbd.CallbackFunction = printDelivery;
        cbd.CallbackArea = &deliveries_;
        cbd.MaxMsgLength = static_cast<VXLONG>(valueOf(w, "max", VXCBD_FULL_MSG_LENGTH));
        VXMD md;
        VXGMO gmo;
        request(w, &md, &gmo);
        {
            std::lock_guard<std::mutex> g(deliveries_.mutex);
            deliveries_.resumeOnEvent = has(w, "selfresume");
            deliveries_.showMd = has(w, "showmd");
        }
        VXLONG cc, rc;
        VXCB(hconn_, VXOP_REGISTER, &cbd, handle(w[1]), has(w, "nomd") ? nullptr : &md, &gmo, &cc, &rc);
        printf("CB cc=%d reason=%d maxlength=%d\n", cc, rc, cbd.MaxMsgLength);
    }

    void start(const std::vector<std::string> &w)
    {
        long count = atol(w[1].c_str());
        {
            std::lock_guard<std::mutex> g(deliveries_.mutex);
            deliveries_.count = 0;
        }
        VXLONG cc, rc;
        VXCTL(hconn_, VXOP_START, &cc, &rc);
        {
            std::unique_lock<std::mutex> lock(deliveries_.mutex);
            deliveries_.arrived.wait_for(lock, std::chrono::milliseconds(1500),
                                         [&] { return deliveries_.count >= count; });
        }
        VXCTL(hconn_, VXOP_STOP, &cc, &rc);
        std::lock_guard<std::mutex> g(deliveries_.mutex);
        printf("CTL stop cc=%d reason=%d deliveries=%ld\n", cc, rc, deliveries_.count);
    }

    void changeConsumer(const std::vector<std::string> &w, VXLONG operation)
    {
        VXLONG cc, rc;
        VXCB(hconn_, operation, nullptr, handle(w[1]), nullptr, nullptr, &cc, &rc);
        printf("CB %s cc=%d reason=%d\n", w[0].c_str(), cc, rc);
    }

    VXHCONN hconn_;
    std::vector<VXHOBJ> handles_;
    VXHMSG hmsg_ = VXHM_NONE;
    Deliveries deliveries_;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: qguard_calls QM STEP...\n");
        return 1;
    }
    VXHCONN hconn = vxsample::connect_qm(argv[1]);
    Calls calls(hconn);
    for (int i = 2; i < argc; i++) {
        std::vector<std::string> w = words(argv[i]);
        if (!w.empty())
            calls.run(w);
    }
    VXLONG cc, rc;
    VXDISC(&hconn, &cc, &rc);
    printf("DISC cc=%d reason=%d\n", cc, rc);
    return 0;
}
