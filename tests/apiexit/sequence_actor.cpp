// Sequence actor: one connection to QM, driven over standard input by the
// sequence test, one queuing call per command line and one answer line per
// command. Handles live in numbered slots; an empty slot is passed to the
// queue manager as an unknown handle. Data travels in hexadecimal; of a
// buffer the answer carries the part the call says it filled and the count
// of other bytes that are neither the fill byte nor zero.
//
//   open SLOT QUEUE OPTIONS        (QUEUE "-": no object descriptor; a slot
//                                  in use is closed first: "cc reason closed cc reason")
//   close SLOT                     (deregisters its consumer first)
//   put SLOT HEX FORMAT CCSID FLAGS        -> cc reason msgid
//   put1 QUEUE HEX FORMAT CCSID FLAGS      -> cc reason msgid
//   get SLOT OPTIONS BUFLEN CCSID FLAGS    -> cc reason datalength hex stray
//   cb SLOT OPTIONS MAXLEN CCSID FLAGS | cbdereg SLOT
//   consume COUNT QUIETMS -> cc reason, then per delivery
//                            "calltype,cc,reason,datalength,hex,stray"
//   cmit | back | sub TOPIC | quit
// FLAGS: 1 no descriptor, 2 no put or get options, 4 syncpoint, 8 message
// handle, 16 persistent (a put) or syncpoint if persistent (a get); get
// options version in FLAGS >> 8 (0: 4).
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <vx/vxc.h>

namespace {

const unsigned char kFill = 0xA5;
// The handle of a slot not open: one the queue manager never hands out (it
// counts up from 1), so that it names no handle even after many opens.
const VXHOBJ kUnknownHandle = -0x5A5A;
const int kSlots = 8;

VXHCONN hconn = VXHC_UNUSABLE_HCONN;
VXHOBJ slots[kSlots];
bool consumers[kSlots];
VXHMSG hmsg = VXHM_NONE;

void field(char *to, size_t length, const std::string &text)
{
    size_t n = text.size() < length ? text.size() : length;
    memcpy(to, text.data(), n);
    memset(to + n, ' ', length - n);
}

std::string hex(const void *data, size_t length)
{
    static const char digits[] = "0123456789ABCDEF";
    const unsigned char *p = static_cast<const unsigned char *>(data);
    std::string out;
    for (size_t i = 0; i < length; i++) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out.empty() ? "-" : out;
}

std::string unhex(const std::string &text)
{
    std::string out;
    for (size_t i = 0; text != "-" && i + 1 < text.size(); i += 2)
        out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return out;
}

// The filled part of a buffer and the count of stray bytes beyond it.
std::string bufferAnswer(const unsigned char *buffer, VXLONG bufferLength, VXLONG dataLength)
{
    if (buffer == nullptr)
        return "- 0";
    VXLONG shown = dataLength < 0 ? 0 : dataLength < bufferLength ? dataLength : bufferLength;
    long stray = 0;
    for (VXLONG i = shown; i < bufferLength; i++)
        stray += buffer[i] != kFill && buffer[i] != 0;
    return hex(buffer, static_cast<size_t>(shown)) + " " + std::to_string(stray);
}

VXHOBJ *slot(int n) { return n >= 0 && n < kSlots ? &slots[n] : nullptr; }

VXHOBJ handle(int n) { return slot(n) != nullptr && slots[n] != VXHO_UNUSABLE_HOBJ ? slots[n] : kUnknownHandle; }

std::string codes(VXLONG cc, VXLONG rc) { return std::to_string(cc) + " " + std::to_string(rc); }

std::string close(int n)
{
    VXHOBJ h = handle(n);
    VXLONG cc, rc;
    // A consumer goes with its handle (the queue manager would keep it): a
    // deregistration that failed is tried once more.
    if (slot(n) != nullptr && consumers[n]) {
        VXCB(hconn, VXOP_DEREGISTER, nullptr, h, nullptr, nullptr, &cc, &rc);
        if (cc == VXCC_FAILED)
            VXCB(hconn, VXOP_DEREGISTER, nullptr, h, nullptr, nullptr, &cc, &rc);
        consumers[n] = false;
    }
    VXCLOSE(hconn, &h, VXCO_NONE, &cc, &rc);
    if (cc != VXCC_FAILED && slot(n) != nullptr)
        slots[n] = VXHO_UNUSABLE_HOBJ;
    return codes(cc, rc);
}

std::string open(int n, const std::string &queue, VXLONG options)
{
    VXOD od = VXOD_DEFAULT;
    field(od.ObjectName, sizeof od.ObjectName, queue);
    // A slot in use is closed first, so that no handle is left behind.
    std::string closed = slot(n) != nullptr && slots[n] != VXHO_UNUSABLE_HOBJ ? " closed " + close(n) : "";
    VXHOBJ h = VXHO_UNUSABLE_HOBJ;
    VXLONG cc, rc;
    VXOPEN(hconn, queue == "-" ? nullptr : &od, options, &h, &cc, &rc);
    if (cc != VXCC_FAILED && slot(n) != nullptr)
        slots[n] = h;
    return codes(cc, rc) + closed;
}

std::string put(int n, const std::string &queue, const std::string &data, const std::string &format,
                VXLONG ccsid, int flags)
{
    VXMD md = VXMD_DEFAULT;
    field(md.Format, sizeof md.Format, format == "-" ? "" : format);
    md.CodedCharSetId = ccsid;
    md.Persistence = flags & 16 ? VXPER_PERSISTENT : VXPER_NOT_PERSISTENT;
    VXPMO pmo = VXPMO_DEFAULT;
    pmo.Options = flags & 4 ? VXPMO_SYNCPOINT : VXPMO_NO_SYNCPOINT;
    PVXMD pmd = flags & 1 ? nullptr : &md;
    PVXPMO ppmo = flags & 2 ? nullptr : &pmo;
    std::string buffer = data;
    VXLONG cc, rc;
    if (n < 0) {
        VXOD od = VXOD_DEFAULT;
        field(od.ObjectName, sizeof od.ObjectName, queue);
        VXPUT1(hconn, queue == "-" ? nullptr : &od, pmd, ppmo, static_cast<VXLONG>(buffer.size()),
               buffer.empty() ? nullptr : &buffer[0], &cc, &rc);
    } else {
        VXPUT(hconn, handle(n), pmd, ppmo, static_cast<VXLONG>(buffer.size()), buffer.empty() ? nullptr : &buffer[0],
              &cc, &rc);
    }
    return codes(cc, rc) + " " + hex(md.MsgId, sizeof md.MsgId);
}

std::string get(int n, VXLONG options, VXLONG bufferLength, VXLONG ccsid, int flags)
{
    VXMD md = VXMD_DEFAULT;
    md.CodedCharSetId = ccsid;
    VXGMO gmo = VXGMO_DEFAULT;
    gmo.Version = flags >> 8 ? flags >> 8 : VXGMO_VERSION_4;
    gmo.Options = options | (flags & 4    ? VXGMO_SYNCPOINT
                             : flags & 16 ? VXGMO_SYNCPOINT_IF_PERSISTENT
                                          : VXGMO_NO_SYNCPOINT);
    if (flags & 8) {
        if (hmsg == VXHM_NONE) {
            VXCMHO cmho = VXCMHO_DEFAULT;
            VXLONG cc, rc;
            VXCRTMH(hconn, &cmho, &hmsg, &cc, &rc);
        }
        gmo.Version = VXGMO_VERSION_4;
        gmo.Options |= VXGMO_PROPERTIES_IN_HANDLE;
        gmo.MsgHandle = hmsg;
    }
    std::vector<unsigned char> buffer(static_cast<size_t>(bufferLength), kFill);
    VXLONG dataLength = -1, cc, rc;
    VXGET(hconn, handle(n), flags & 1 ? nullptr : &md, flags & 2 ? nullptr : &gmo, bufferLength, buffer.data(),
          &dataLength, &cc, &rc);
    return codes(cc, rc) + " " + std::to_string(dataLength) + " " +
           bufferAnswer(buffer.data(), bufferLength, dataLength);
}

// Deliveries to the consumer, kept until a consume answers them.
struct Deliveries {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::string> records;
} deliveries;

void onDelivery(VXHCONN, PVXMD, PVXGMO, VXPTR buffer, PVXCBC ctx)
{
    std::string record = std::to_string(ctx->CallType) + "," + codes(ctx->CompCode, ctx->Reason) + "," +
                         std::to_string(ctx->DataLength) + "," +
                         bufferAnswer(static_cast<unsigned char *>(buffer), ctx->BufferLength, ctx->DataLength);
    for (char &c : record)
        if (c == ' ')
            c = ',';
    std::lock_guard<std::mutex> lock(deliveries.mutex);
    deliveries.records.push_back(record);
    deliveries.arrived.notify_all();
}

std::string registerConsumer(int n, VXLONG options, VXLONG maxLength, VXLONG ccsid, int flags)
{
    VXCBD cbd = VXCBD_DEFAULT;
    cbd.CallbackFunction = onDelivery;
    cbd.MaxMsgLength = maxLength;
    VXMD md = VXMD_DEFAULT;
    md.CodedCharSetId = ccsid;
    VXGMO gmo = VXGMO_DEFAULT;
    gmo.Version = VXGMO_VERSION_4;
    gmo.Options = options;
    VXLONG cc, rc;
    VXCB(hconn, VXOP_REGISTER, &cbd, handle(n), flags & 1 ? nullptr : &md, flags & 2 ? nullptr : &gmo, &cc, &rc);
    if (cc != VXCC_FAILED && slot(n) != nullptr)
        consumers[n] = true;
    return codes(cc, rc);
}

std::string deregisterConsumer(int n)
{
    VXLONG cc, rc;
    VXCB(hconn, VXOP_DEREGISTER, nullptr, handle(n), nullptr, nullptr, &cc, &rc);
    if (cc != VXCC_FAILED && slot(n) != nullptr)
        consumers[n] = false;
    return codes(cc, rc);
}

// Starts delivery, waits for count deliveries or quietMs without one, stops.
std::string consume(size_t count, int quietMs)
{
    VXLONG cc, rc;
    VXCTL(hconn, VXOP_START, &cc, &rc);
    if (cc == VXCC_FAILED)
        return codes(cc, rc);
    {
        std::unique_lock<std::mutex> lock(deliveries.mutex);
        size_t seen = deliveries.records.size();
        while (deliveries.records.size() < count &&
               deliveries.arrived.wait_for(lock, std::chrono::milliseconds(quietMs),
                                           [&] { return deliveries.records.size() != seen; }))
            seen = deliveries.records.size();
    }
    VXCTL(hconn, VXOP_STOP, &cc, &rc);
    std::lock_guard<std::mutex> lock(deliveries.mutex);
    std::string answer = codes(cc, rc);
    for (const std::string &r : deliveries.records)
        answer += " " + r;
    deliveries.records.clear();
    return answer;
}

std::string subscribe(const std::string &topic)
{
    VXSD sd = VXSD_DEFAULT;
    field(sd.ObjectName, sizeof sd.ObjectName, topic);
    VXHOBJ hobj = VXHO_UNUSABLE_HOBJ, hsub = VXHO_UNUSABLE_HOBJ;
    VXLONG cc, rc, closeCc, closeRc;
    VXSUB(hconn, &sd, &hobj, &hsub, &cc, &rc);
    if (cc != VXCC_FAILED) {
        VXCLOSE(hconn, &hsub, VXCO_NONE, &closeCc, &closeRc);
        VXCLOSE(hconn, &hobj, VXCO_NONE, &closeCc, &closeRc);
    }
    return codes(cc, rc);
}

std::string endUnitOfWork(bool commit)
{
    VXLONG cc, rc;
    if (commit)
        VXCMIT(hconn, &cc, &rc);
    else
        VXBACK(hconn, &cc, &rc);
    return codes(cc, rc);
}

std::string execute(const std::string &line)
{
    std::istringstream in(line);
    std::string verb, queue, data, format;
    in >> verb;
    int n = -1;
    long a = 0, b = 0, c = 0, flags = 0;
    if (verb == "open" && in >> n >> queue >> a)
        return open(n, queue, a);
    if (verb == "close" && in >> n)
        return close(n);
    if (verb == "put" && in >> n >> data >> format >> c >> flags)
        return put(n, "", unhex(data), format, c, static_cast<int>(flags));
    if (verb == "put1" && in >> queue >> data >> format >> c >> flags)
        return put(-1, queue, unhex(data), format, c, static_cast<int>(flags));
    if (verb == "get" && in >> n >> a >> b >> c >> flags)
        return get(n, a, b, c, static_cast<int>(flags));
    if (verb == "cb" && in >> n >> a >> b >> c >> flags)
        return registerConsumer(n, a, b, c, static_cast<int>(flags));
    if (verb == "cbdereg" && in >> n)
        return deregisterConsumer(n);
    if (verb == "consume" && in >> a >> b)
        return consume(static_cast<size_t>(a), static_cast<int>(b));
    if (verb == "cmit" || verb == "back")
        return endUnitOfWork(verb == "cmit");
    if (verb == "sub" && in >> queue)
        return subscribe(queue);
    return "? " + line;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: qguard_sequence_actor QM < commands\n");
        return 2;
    }
    for (VXHOBJ &h : slots)
        h = VXHO_UNUSABLE_HOBJ;
    char name[VX_Q_MGR_NAME_LENGTH];
    field(name, sizeof name, argv[1]);
    VXLONG cc, rc;
    VXCONN(name, &hconn, &cc, &rc);
    std::cout << "connect " << codes(cc, rc) << std::endl;
    if (cc == VXCC_FAILED)
        return 1;
    std::string line;
    while (std::getline(std::cin, line) && line != "quit")
        std::cout << execute(line) << std::endl;
    for (int n = 0; n < kSlots; n++)
        if (slots[n] != VXHO_UNUSABLE_HOBJ)
            std::cout << "close " << n << " " << close(n) << std::endl;
    if (hmsg != VXHM_NONE) {
        VXDMHO dmho = VXDMHO_DEFAULT;
        VXDLTMH(hconn, &hmsg, &dmho, &cc, &rc);
    }
    VXDISC(&hconn, &cc, &rc);
    std::cout << "disconnect " << codes(cc, rc) << std::endl;
    return 0;
}
