// Soak getter: THREADS threads, each on a connection of its own, get from
// QUEUE until it is empty, half of them with a buffer too small for a
// protected message. Prints "GOT <data>" for each delivered message and
// "FAIL <reason>" for each get that failed otherwise than with 2033; a
// failure other than 2063 ends the thread.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <vx/vxc.h>

namespace {

std::mutex outputMutex;

void field(char *to, size_t length, const char *text)
{
    size_t n = strnlen(text, length);
    memcpy(to, text, n);
    memset(to + n, ' ', length - n);
}

void getAll(const char *qmName, const char *queue, VXLONG bufferLength)
{
    char name[48];
    field(name, sizeof name, qmName);
    VXHCONN hconn = VXHC_UNUSABLE_HCONN;
    VXLONG cc, rc;
    VXCONN(name, &hconn, &cc, &rc);
    if (cc == VXCC_FAILED) {
        std::lock_guard<std::mutex> lock(outputMutex);
        printf("FAIL connect %d\n", (int)rc);
        return;
    }
    VXOD od = VXOD_DEFAULT;
    field(od.ObjectName, sizeof od.ObjectName, queue);
    VXHOBJ hobj = VXHO_UNUSABLE_HOBJ;
    VXOPEN(hconn, &od, VXOO_INPUT_SHARED, &hobj, &cc, &rc);
    std::vector<char> buffer(static_cast<size_t>(bufferLength));
    for (bool more = cc == VXCC_OK; more;) {
        VXMD md = VXMD_DEFAULT;
        VXGMO gmo = VXGMO_DEFAULT;
        gmo.Version = VXGMO_VERSION_4;
        gmo.Options = VXGMO_NO_SYNCPOINT;
        VXLONG dataLength = 0;
        VXGET(hconn, hobj, &md, &gmo, bufferLength, buffer.data(), &dataLength, &cc, &rc);
        std::lock_guard<std::mutex> lock(outputMutex);
        if (cc == VXCC_OK)
            printf("GOT %.*s\n", (int)dataLength, buffer.data());
        else if (rc != VXRC_NO_MSG_AVAILABLE)
            printf("FAIL %d\n", (int)rc);
        fflush(stdout);
        // A failed message has gone to the error queue: go on with the next.
        more = cc != VXCC_FAILED || rc == VXRC_SECURITY_ERROR;
    }
    VXCLOSE(hconn, &hobj, VXCO_NONE, &cc, &rc);
    VXDISC(&hconn, &cc, &rc);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: qguard_soak_getter QM QUEUE THREADS\n");
        return 1;
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < atoi(argv[3]); t++)
        threads.emplace_back(getAll, argv[1], argv[2], t % 2 ? 400 : 65536);
    for (std::thread &t : threads)
        t.join();
    return 0;
}
