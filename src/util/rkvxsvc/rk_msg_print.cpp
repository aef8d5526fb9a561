// Catalogued message printing for commands.
#include "util/rkvxsvc/rk_msg_print.h"

#include "util/rkvxsvc/rk_msg.h"
#include "util/rkvxsvc/rk_svc.h"
#include "util/rkvxsvc/rk_svc_convert.h"
#include "util/rkvxsvc/rkvxsvc.h"
#include "zov/lib/zov_fmt.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Room of a local-code-page string: 4095 bytes of text and the terminator.
constexpr size_t kStringRoom = 4096;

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

// The prefix "<program name>:  ", the name as rk_svc_set_progname set it
// (none: a colon and two blanks).
std::string prefix()
{
    return std::string(rk_svc_get_progname()) + ":  ";
}

// The text of the id the program itself holds: the message tables', else
// the compiled table's; null when it holds none.
const char *referenceText(uint32_t msgid)
{
    uint32_t status = 0;
    const char *text = rk_msg_get_default_msg(msgid, &status);
    return text != nullptr ? text : rk_msg__compiled_text(msgid);
}

// The text of the id in the local code page, as looked up.
char *lookupText(uint32_t msgid)
{
    uint32_t status = 0;
    return rk_msg_get_msg(msgid, &status);
}

// The text of the id in UTF-8: the catalogue's for the process locale,
// else a copy of the program's own; null when there is none.
char *lookupUtf8Text(uint32_t msgid)
{
    uint32_t status = 0;
    char *text = rk_msg_get_locale_cat_msg(msgid, nullptr, rk_svc_utf8_cs, 4, &status);
    if (text != nullptr)
        return text;
    const char *own = referenceText(msgid);
    return own != nullptr ? strdup(own) : nullptr;
}

// The UTF-8 text of the id, checked; null when there is none.
char *utf8Text(uint32_t msgid)
{
    return rk_print__checked_text(msgid, lookupUtf8Text(msgid));
}

// The UTF-8 text filled with the arguments, converted to the calling
// thread's local code page or kept in UTF-8.
std::string formatUtf8(const char *text, va_list args, bool toLocal)
{
    rk_svc_nls_init(nullptr);
    zov_cs_handle target = toLocal ? rkvxsvc_get_local_code_page() : rk_svc_cs_utf8;
    return formatandconvert(rk_svc_cs_utf8, target, text, args);
}

// Writes the body (write gives its count) onto the stream, between the
// prefix and a newline when asked for; the body's count.
template <typename Write>
int framed(FILE *stream, bool withProgram, Write write)
{
    if (withProgram)
        fputs(prefix().c_str(), stream);
    int count = write();
    if (withProgram)
        fputc('\n', stream);
    return count;
}

// Formats the message onto the stream by the C library.
int printLocal(FILE *stream, uint32_t msgid, va_list args, bool withProgram)
{
    NoCancel noCancel;
    char *text = rk_print__get_text(msgid);
    if (text == nullptr)
        return -1;
    int count = framed(stream, withProgram, [&] { return vfprintf(stream, text, args); });
    free(text);
    return count;
}

// The message formatted by the text services into a new string of at most
// 4095 bytes in all, behind the prefix when asked for.
char *sprintLocal(uint32_t msgid, va_list args, bool withProgram)
{
    NoCancel noCancel;
    char *text = rk_print__get_text(msgid);
    if (text == nullptr)
        return nullptr;
    char *buffer = static_cast<char *>(malloc(kStringRoom));
    if (buffer != nullptr) {
        const std::string head = withProgram ? prefix() : "";
        size_t used = head.size();
        memcpy(buffer, head.data(), used);
        va_list copy;
        va_copy(copy, args);
        int count = zov_vsnprintf(nullptr, nullptr, buffer + used, kStringRoom - used, text, copy);
        va_end(copy);
        size_t length = count >= 0 ? used + static_cast<size_t>(count) : strlen(buffer);
        char *shrunk = static_cast<char *>(realloc(buffer, length + 1));
        if (shrunk != nullptr)
            buffer = shrunk;
    }
    free(text);
    return buffer;
}

// Formats the UTF-8 text of the message and writes it in the local code
// page.
int printUtf8(FILE *stream, uint32_t msgid, va_list args, bool withProgram)
{
    NoCancel noCancel;
    char *text = utf8Text(msgid);
    if (text == nullptr)
        return -1;
    std::string local = formatUtf8(text, args, true);
    free(text);
    return framed(stream, withProgram, [&] {
        fwrite(local.data(), 1, local.size(), stream);
        return static_cast<int>(local.size());
    });
}

// The message formatted from its UTF-8 text into a new UTF-8 string, behind
// the prefix when asked for.
char *sprintUtf8(uint32_t msgid, va_list args, bool withProgram)
{
    NoCancel noCancel;
    char *text = utf8Text(msgid);
    if (text == nullptr)
        return nullptr;
    std::string result = (withProgram ? prefix() : "") + formatUtf8(text, args, false);
    free(text);
    return strdup(result.c_str());
}

} // namespace

// The variadic member of a pair: collects the arguments for its list member.
#define RK_PRINT_VARIADIC(type, name, listName)                                \
    type name(uint32_t msgid, ...)                                             \
    {                                                                          \
        va_list args;                                                          \
        va_start(args, msgid);                                                 \
        type result = listName(msgid, args);                                   \
        va_end(args);                                                          \
        return result;                                                         \
    }
#define RK_PRINT_VARIADIC_STREAM(name, listName)                               \
    int name(FILE *stream, uint32_t msgid, ...)                                \
    {                                                                          \
        va_list args;                                                          \
        va_start(args, msgid);                                                 \
        int result = listName(stream, msgid, args);                            \
        va_end(args);                                                          \
        return result;                                                         \
    }

extern "C" {

char *rk_print__checked_text(uint32_t msgid, char *text)
{
    if (text == nullptr)
        return nullptr;
    const char *reference = referenceText(msgid);
    if ((reference != nullptr && strcmp(text, reference) == 0)
        || rk_print__format_fits(text, reference))
        return text;
    free(text);
    return reference != nullptr ? strdup(reference) : nullptr;
}

char *rk_print__get_text(uint32_t msgid)
{
    char *text = lookupText(msgid);
    if (text == nullptr)
        return nullptr;
    char *checked = rk_print__checked_text(msgid, text);
    uint32_t status = 0;
    return checked != nullptr ? checked : rk_msg__text(msgid, &status);
}

int rk_vprintf(uint32_t msgid, va_list args) { return printLocal(stdout, msgid, args, false); }
int rk_vfprintf(FILE *stream, uint32_t msgid, va_list args)
{
    return printLocal(stream, msgid, args, false);
}
int rk_pgm_vprintf(uint32_t msgid, va_list args) { return printLocal(stdout, msgid, args, true); }
int rk_pgm_vfprintf(FILE *stream, uint32_t msgid, va_list args)
{
    return printLocal(stream, msgid, args, true);
}
char *rk_vsprintf(uint32_t msgid, va_list args) { return sprintLocal(msgid, args, false); }
char *rk_pgm_vsprintf(uint32_t msgid, va_list args) { return sprintLocal(msgid, args, true); }

int rk_vprintf_utf8(uint32_t msgid, va_list args) { return printUtf8(stdout, msgid, args, false); }
int rk_vfprintf_utf8(FILE *stream, uint32_t msgid, va_list args)
{
    return printUtf8(stream, msgid, args, false);
}
int rk_pgm_vprintf_utf8(uint32_t msgid, va_list args)
{
    return printUtf8(stdout, msgid, args, true);
}
int rk_pgm_vfprintf_utf8(FILE *stream, uint32_t msgid, va_list args)
{
    return printUtf8(stream, msgid, args, true);
}
char *rk_vsprintf_utf8(uint32_t msgid, va_list args) { return sprintUtf8(msgid, args, false); }
char *rk_pgm_vsprintf_utf8(uint32_t msgid, va_list args) { return sprintUtf8(msgid, args, true); }

RK_PRINT_VARIADIC(int, rk_printf, rk_vprintf)
RK_PRINT_VARIADIC_STREAM(rk_fprintf, rk_vfprintf)
RK_PRINT_VARIADIC(int, rk_pgm_printf, rk_pgm_vprintf)
RK_PRINT_VARIADIC_STREAM(rk_pgm_fprintf, rk_pgm_vfprintf)
RK_PRINT_VARIADIC(char *, rk_sprintf, rk_vsprintf)
RK_PRINT_VARIADIC(char *, rk_pgm_sprintf, rk_pgm_vsprintf)
RK_PRINT_VARIADIC(int, rk_printf_utf8, rk_vprintf_utf8)
RK_PRINT_VARIADIC_STREAM(rk_fprintf_utf8, rk_vfprintf_utf8)
RK_PRINT_VARIADIC(int, rk_pgm_printf_utf8, rk_pgm_vprintf_utf8)
RK_PRINT_VARIADIC_STREAM(rk_pgm_fprintf_utf8, rk_pgm_vfprintf_utf8)
RK_PRINT_VARIADIC(char *, rk_sprintf_utf8, rk_vsprintf_utf8)
RK_PRINT_VARIADIC(char *, rk_pgm_sprintf_utf8, rk_pgm_vsprintf_utf8)

} // extern "C"
