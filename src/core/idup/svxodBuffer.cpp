// Toolkit output buffers handed over to the engine's callers.
#include "core/idup/svxodBuffer.h"

#include <stdlib.h>
#include <string.h>

#include "core/idup/svxod.h"
#include "core/idup/svxodTrace.h"

void svxodDropBuffer(gss_buffer_t buffer, bool wipe, const char *name)
{
    // With no bytes there is nothing to wipe or release.
    if (buffer->value == nullptr)
        return;
    // explicit_bzero clears the bytes before the toolkit frees them, and the compiler cannot
    // remove it as a dead store.
    if (wipe)
        explicit_bzero(buffer->value, buffer->length);
    OM_uint32 minor = 0;
    if (svxodOxleIdup.gss_release_buffer(&minor, buffer) == 0)
        return;
    if (name != nullptr)
        RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2002W, name, (int)minor);
    else
        SVXOD_TRACE(1, "\nFailed to release a Ventrel buffer, minor status %lu\n", (unsigned long)minor);
}

int32_t svxodTakeBuffer(gss_buffer_t buffer, const char *name, unsigned char **copy, int32_t *length, bool wipe)
{
    int32_t why = 0;
    unsigned char *bytes = nullptr;
    // *length is an int32_t. A longer buffer gives reason 2063 and no copy, but it is still
    // released below.
    if (buffer->length > INT32_MAX) {
        SVXOD_TRACE(1, "\nVentrel returned %lu bytes, too many for one message\n", (unsigned long)buffer->length);
        why = SVXOD_REASON_SECURITY;
    } else if ((bytes = static_cast<unsigned char *>(malloc(buffer->length ? buffer->length : 1))) == nullptr) {
        RK_MESSAGE(vxm_svc_handle, 0, KLVDM1001E);
        why = SVXOD_REASON_RESOURCE;
    } else {
        if (buffer->length != 0)
            memcpy(bytes, buffer->value, buffer->length);
        *copy = bytes;
        *length = static_cast<int32_t>(buffer->length);
    }
    // The toolkit's buffer is released on every path. On failure *copy and *length are left
    // unchanged.
    svxodDropBuffer(buffer, wipe, name);
    return why;
}

int svxodComplete(int32_t why, int32_t *compCode, int32_t *reason)
{
    // For example, why 2102 sets compCode 2 and reason 2102 and returns 2. Why 0 sets compCode 0
    // and leaves reason untouched.
    if (compCode != nullptr)
        *compCode = why == 0 ? 0 : 2;
    if (why != 0 && reason != nullptr)
        *reason = why;
    return why == 0 ? 0 : 2;
}
