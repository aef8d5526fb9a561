// The toolkit directory from the queue manager itself: a guarded walk from
// the value-query reference through the queue manager's internal blocks to
// its service table, and value query 41.
#include <fcntl.h>
#include <stddef.h>
#include <string.h>
#include <unistd.h>

#include <vx/vxxc.h>

#include "core/idup/svxodBind.h"
#include "core/idup/svxodTrace.h"

namespace {

const int kEyeLength = 4;

// One block of the walk: the eye-catchers it may carry and where the
// pointer to the next block lies.
struct Block {
    const char *eyes[2];
    size_t next;
};

const Block kWalk[] = {
    {{VXZSAX_STRUC_ID, nullptr}, offsetof(VXZSAX, Connection)},
    {{VXZSTP_STRUC_ID, VXZSTP_STRUC_ID_VARIANT}, offsetof(VXZSTP, Iep)},
    {{VXIEP_STRUC_ID, nullptr}, offsetof(VXIEP, Ziep)},
};
const Block kZiep = {{VXZIEP_STRUC_ID, nullptr}, offsetof(VXZIEP, ServiceTable)};

bool hasEye(const void *address, const Block &b)
{
    for (const char *eye : b.eyes)
        if (eye != nullptr && memcmp(address, eye, kEyeLength) == 0)
            return true;
    for (const char *eye : b.eyes)
        if (eye != nullptr)
            svxodTraceWrongIdentifier(eye, address);
    return false;
}

// The pointer of block b at address, after checking that the block can be
// read and carries its eye-catcher; null when it cannot be followed.
void *follow(const void *address, const Block &b)
{
    if (address == nullptr) {
        svxodTraceWrongIdentifier(b.eyes[0], nullptr);
        return nullptr;
    }
    if (!svxodCheckPointer(address, b.next + sizeof(void *))) {
        SVXOD_TRACE(9, "\nThe structure at %p cannot be read\n", address);
        return nullptr;
    }
    if (!hasEye(address, b))
        return nullptr;
    void *next;
    memcpy(&next, static_cast<const char *>(address) + b.next, sizeof next);
    if (next == nullptr)
        SVXOD_TRACE(9, "\nThe structure \"%s\" holds a null pointer\n", b.eyes[0]);
    return next;
}

// The value query of this build's service-table entry, or null.
VXSVC_VALUE_QUERY_FN *valueQuery(void *ziep)
{
    if (ziep == nullptr)
        return nullptr;
    VXSVCENTRY *table = static_cast<VXSVCENTRY *>(follow(ziep, kZiep));
    if (table == nullptr || !svxodCheckPointer(table + svxodValueQueryEntry, sizeof *table))
        return nullptr;
    return table[svxodValueQueryEntry].ValueQuery;
}

} // namespace

extern "C" int svxodCheckPointer(const void *address, size_t count)
{
    // The kernel reads the bytes for us: an unreadable byte fails the write
    // with EFAULT instead of raising a signal.
    int fds[2];
    if (address == nullptr || pipe2(fds, O_CLOEXEC) != 0)
        return 0;
    ssize_t written = write(fds[1], address, count);
    close(fds[0]);
    close(fds[1]);
    return written >= 0 && static_cast<size_t>(written) == count;
}

extern "C" void svxodTraceWrongIdentifier(const char *expected, const void *found)
{
    if (!RK_TRACE_ON(vxo_svc_handle, RK_VXO_IDUP, 9))
        return;
    char text[kEyeLength + 1] = "";
    if (found != nullptr)
        memcpy(text, found, strnlen(expected, kEyeLength));
    SVXOD_TRACE(9, "Invalid structure, expected \"%s\", found \"%s\".", expected,
                found != nullptr ? text : "(null pointer)");
}

extern "C" void *svxodPtr2Ziep(void *valueQueryRef)
{
    SVXOD_TRACE_ENTRY(8);
    void *block = valueQueryRef;
    for (const Block &b : kWalk) {
        block = follow(block, b);
        if (block == nullptr)
            break;
    }
    SVXOD_TRACE_EXIT(8);
    return block;
}

extern "C" int svxodGetVtrLocation(void *valueQueryRef, char *buffer, int16_t size)
{
    SVXOD_TRACE_ENTRY(8);
    int rc = 2;
    if (buffer != nullptr && size > 0) {
        memset(buffer, 0, static_cast<size_t>(size));
        VXSVC_VALUE_QUERY_FN *query = valueQuery(svxodPtr2Ziep(valueQueryRef));
        int16_t length = size;
        if (query == nullptr)
            SVXOD_TRACE(9, "\nThe queue manager's value query cannot be reached\n");
        else if (query(VXSVC_VALUE_TOOLKIT_DIR, buffer, &length) != 0)
            SVXOD_TRACE(9, "\nThe queue manager's value query %d failed\n", VXSVC_VALUE_TOOLKIT_DIR);
        else
            rc = 0;
    }
    if (rc == 0)
        SVXOD_TRACE(9, "\nVentrel location from the queue manager: %s\n", buffer);
    else
        RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2035E);
    SVXOD_TRACE_EXIT_STATUS(8, rc);
    return rc;
}
