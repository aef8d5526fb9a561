// The message and trace calls: level tests, formatting, and hand-over of
// the record to the back end.
#include "util/rkvxsvc/rk_svc.h"

#include "util/rkvxsvc/rk_svc_backend.h"
#include "util/rkvxsvc/rk_svc_format.h"
#include "util/rkvxsvc/rk_svc_observe.h"

#include <pthread.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

rk_svc_message_observer observer = nullptr;
void *observerContext = nullptr;

// Holds the serviceability mutex with cancellation disabled, so that a
// cancelled thread never leaves the mutex locked or a record half written.
class RecordLock {
public:
    RecordLock()
    {
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &oldState_);
        rk_svc__lock();
    }
    ~RecordLock()
    {
        rk_svc__unlock();
        pthread_setcancelstate(oldState_, nullptr);
    }
    RecordLock(const RecordLock &) = delete;
    RecordLock &operator=(const RecordLock &) = delete;

private:
    int oldState_ = PTHREAD_CANCEL_ENABLE;
};

// Sets the component up once (levels and debug routes); false on failure.
// Runs under the mutex.
bool fillIn(rk_svc_handle handle)
{
    if (handle->filledin)
        return true;
    if (!rk_svc_backend_fillin(handle))
        return false;
    __atomic_store_n(&handle->filledin, 1, __ATOMIC_RELEASE);
    return true;
}

const char *baseName(const char *path)
{
    if (path == nullptr)
        return "?";
    const char *slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

void notifyObserver(const rk_svc_record &record, const std::vector<std::string> &inserts)
{
    std::vector<const char *> pointers;
    for (const std::string &s : inserts)
        pointers.push_back(s.c_str());
    observer(observerContext, record.handle, record.subcomp, record.attributes, record.msgid,
             record.text, static_cast<uint32_t>(pointers.size()), pointers.data());
}

// Ends the process when the attributes ask for it; called with the mutex
// already released.
void endIfAsked(uint32_t attributes)
{
    if (attributes & RK_SVC_ABORT)
        abort();
    if (attributes & RK_SVC_EXIT1)
        exit(1);
    if (attributes & RK_SVC_EXIT0)
        exit(0);
}

void writeMessage(const rk_svc_record &record)
{
    if (!(record.attributes & RK_SVC_NO_ROUTES)) {
        if (record.attributes & RK_SVC_LEVEL_MASK) {
            if (!fillIn(record.handle))
                return;
            rk_svc_backend_debug(&record);
        } else {
            rk_svc_backend_message(&record);
        }
    }
    if (record.attributes & RK_SVC_STDERR_COPY)
        rk_svc_backend_stderr(&record);
}

std::string formatTrace(const char *format, va_list args)
{
    va_list measure;
    va_copy(measure, args);
    int n = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (n <= 0)
        return std::string();
    std::string body(static_cast<size_t>(n) + 1, '\0');
    vsnprintf(&body[0], body.size(), format, args);
    body.resize(static_cast<size_t>(n));
    return body;
}

} // namespace

extern "C" {

void rk_svc__set_message_observer(rk_svc_message_observer fn, void *context)
{
    rk_svc__lock();
    observer = fn;
    observerContext = context;
    rk_svc__unlock();
}

uint32_t rk_svc__debug_fillin2(rk_svc_handle handle, uint32_t subcomp)
{
    RecordLock lock;
    if (!fillIn(handle))
        return 0;
    return handle->table[subcomp].level;
}

void rk_svc_printf_withfile(rk_svc_handle handle, const char *file, int line, const char *argtypes,
                            uint32_t subcomp, uint32_t attributes, uint32_t msgid, ...)
{
    (void)argtypes;
    if (handle == nullptr)
        return;
    va_list args;
    va_start(args, msgid);
    try {
        RecordLock lock;
        std::string text = rk_svc_backend_text(msgid);
        std::string body;
        std::vector<std::string> inserts;
        rk_svc_format_message(text.c_str(), args, &body, observer != nullptr ? &inserts : nullptr);
        rk_svc_record record = {handle, baseName(file), line, subcomp, attributes, msgid, body.c_str()};
        if (observer != nullptr)
            notifyObserver(record, inserts);
        writeMessage(record);
    } catch (const std::bad_alloc &) {
        // Without memory the record is lost; the caller is never told.
    }
    va_end(args);
    endIfAsked(attributes);
}

void rk_svc__debug(rk_svc_handle handle, uint32_t subcomp, uint32_t level, const char *format, ...)
{
    if (handle == nullptr)
        return;
    RecordLock lock;
    if (!fillIn(handle) || handle->table[subcomp].level < level)
        return;
    va_list args;
    va_start(args, format);
    try {
        std::string body = formatTrace(format, args);
        rk_svc_record record = {handle, "?", 0, subcomp, level, 0, body.c_str()};
        rk_svc_backend_debug(&record);
    } catch (const std::bad_alloc &) {
        // Without memory the record is lost; the caller is never told.
    }
    va_end(args);
}

} // extern "C"
