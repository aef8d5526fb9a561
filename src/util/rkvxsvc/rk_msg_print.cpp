// Catalogued message printing for commands, local-code-page path.
#include "util/rkvxsvc/rk_msg_print.h"

#include "util/rkvxsvc/rk_msg.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>

namespace {

// Disables thread cancellation for its lifetime and puts the previous
// state back afterwards.
class NoCancel {
public:
    NoCancel() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &oldState_); }
    ~NoCancel() { pthread_setcancelstate(oldState_, nullptr); }
    NoCancel(const NoCancel &) = delete;
    NoCancel &operator=(const NoCancel &) = delete;

private:
    int oldState_ = PTHREAD_CANCEL_ENABLE;
};

// The program name of the prefix. No program of the system sets one, so
// the prefix reads as a colon and two blanks.
const char *programName()
{
    return "";
}

// Formats the message onto the stream, between the prefix and a newline
// when asked for.
int printMessage(FILE *stream, uint32_t msgid, va_list args, bool withProgram)
{
    NoCancel noCancel;
    char *text = rk_print__get_text(msgid);
    if (text == nullptr)
        return -1;
    if (withProgram)
        fprintf(stream, "%s:  ", programName());
    int count = vfprintf(stream, text, args);
    if (withProgram)
        fputc('\n', stream);
    free(text);
    return count;
}

} // namespace

extern "C" {

char *rk_print__get_text(uint32_t msgid)
{
    return rk_msg__text(msgid);
}

int rk_vprintf(uint32_t msgid, va_list args)
{
    return printMessage(stdout, msgid, args, false);
}

int rk_printf(uint32_t msgid, ...)
{
    va_list args;
    va_start(args, msgid);
    int count = rk_vprintf(msgid, args);
    va_end(args);
    return count;
}

int rk_vfprintf(FILE *stream, uint32_t msgid, va_list args)
{
    return printMessage(stream, msgid, args, false);
}

int rk_fprintf(FILE *stream, uint32_t msgid, ...)
{
    va_list args;
    va_start(args, msgid);
    int count = rk_vfprintf(stream, msgid, args);
    va_end(args);
    return count;
}

int rk_pgm_vprintf(uint32_t msgid, va_list args)
{
    return printMessage(stdout, msgid, args, true);
}

int rk_pgm_printf(uint32_t msgid, ...)
{
    va_list args;
    va_start(args, msgid);
    int count = rk_pgm_vprintf(msgid, args);
    va_end(args);
    return count;
}

int rk_pgm_vfprintf(FILE *stream, uint32_t msgid, va_list args)
{
    return printMessage(stream, msgid, args, true);
}

int rk_pgm_fprintf(FILE *stream, uint32_t msgid, ...)
{
    va_list args;
    va_start(args, msgid);
    int count = rk_pgm_vfprintf(stream, msgid, args);
    va_end(args);
    return count;
}

} // extern "C"
