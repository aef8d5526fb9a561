// XML records: the head with the record's fields, one parameter line per
// insert of a message, the formatted text as character data, and the end.
// Everything written is well-formed UTF-8 that an XML parser accepts,
// whatever the texts, names and inserts hold.
#include "util/rkvxsvc/rk_svc_xml.h"

#include "util/rkvxsvc/rk_msg.h"
#include "util/rkvxsvc/rkvx_printf.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

const char kFailedParam[] = "(Failed to handle a data type in svcprintf, printPrefix())";

// Length of the well-formed UTF-8 sequence at p (at most left bytes) and
// its code point; 0 when the bytes there are ill-formed.
size_t utf8Sequence(const unsigned char *p, size_t left, uint32_t *cp)
{
    unsigned b = p[0];
    if (b < 0x80) {
        *cp = b;
        return 1;
    }
    if (b < 0xC2 || b > 0xF4)
        return 0;
    size_t n = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if (left < n)
        return 0;
    // The second byte's range rules out overlong forms, surrogates and
    // values above U+10FFFF.
    unsigned lo = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
    unsigned hi = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
    if (p[1] < lo || p[1] > hi)
        return 0;
    uint32_t value = b & (0x7Fu >> n);
    for (size_t i = 1; i < n; i++) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        value = value << 6 | (p[i] & 0x3Fu);
    }
    *cp = value;
    return n;
}

// The characters XML 1.0 allows.
bool xmlChar(uint32_t cp)
{
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
           (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

void appendEscaped(std::string *out, char c)
{
    switch (c) {
    case '&': out->append("&amp;"); break;
    case '<': out->append("&lt;"); break;
    case '>': out->append("&gt;"); break;
    case '"': out->append("&quot;"); break;
    default: out->push_back(c);
    }
}

// A buffer from the record's allocator, freed on leaving the scope.
struct FreeBuffer {
    void operator()(char *p) const { free(p); }
};
using Buffer = std::unique_ptr<char, FreeBuffer>;

Buffer allocate(const rk_svc_xml_record &r, size_t size)
{
    return Buffer(static_cast<char *>(r.alloc != nullptr ? r.alloc(size) : malloc(size)));
}

// Local text converted to UTF-8 into a buffer of size bytes; the number of
// bytes written. A UTF-8 local code page is copied as it is, so that its
// ill-formed bytes reach rk_svc__xml_append, which marks each of them.
size_t toUtf8(const rk_svc_xml_record &r, const char *text, size_t length, char *out,
              size_t size)
{
    zov_cs_handle local = r.local != nullptr ? r.local : zov_get_def_cs();
    if (local->type == ZOV_CS_UTF8) {
        size_t n = length < size ? length : size;
        memcpy(out, text, n);
        return n;
    }
    int n = zov_to_utf8(local, text, static_cast<int>(length), out, static_cast<uint32_t>(size));
    return n > 0 ? static_cast<size_t>(n) : 0;
}

// A name or other short local text as an attribute value or element text.
void appendName(std::string *out, const rk_svc_xml_record &r, const char *text, size_t length)
{
    std::string utf8(3 * length + 1, '\0');
    size_t n = toUtf8(r, text, length, &utf8[0], utf8.size());
    rk_svc__xml_append(out, utf8.data(), n, RK_XML_ESCAPED);
}

void appendName(std::string *out, const rk_svc_xml_record &r, const char *text)
{
    if (text != nullptr)
        appendName(out, r, text, strlen(text));
}

// The format with its arguments printed in the local code page (at most max
// bytes), converted to UTF-8 (at most max bytes) and appended as character
// data; false without memory for the two buffers, with nothing appended.
// The positional engine prints it: it refuses what it cannot pair with an
// argument (an unknown length such as "%zx", "%n") instead of taking the
// following arguments out of turn.
bool appendFormatted(std::string *out, const rk_svc_xml_record &r, size_t max,
                     const char *format, va_list args)
{
    Buffer local = allocate(r, max + 1);
    Buffer utf8 = allocate(r, max + 1);
    if (!local || !utf8)
        return false;
    va_list copy;
    va_copy(copy, args);
    int n = rkvx_vsnprintf_cs(local.get(), static_cast<int>(max + 1), r.local, format, copy);
    va_end(copy);
    // A text cut at max bytes keeps what fits; a format the engine refuses
    // gives no text.
    size_t length = n < 0 ? 0 : static_cast<size_t>(n) < max ? static_cast<size_t>(n) : max;
    size_t written = toUtf8(r, local.get(), length, utf8.get(), max);
    rk_svc__xml_append(out, utf8.get(), written, RK_XML_CDATA);
    return true;
}

// One value printed with its own conversion (at most max bytes).
bool appendValue(std::string *out, const rk_svc_xml_record &r, size_t max, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    bool done = appendFormatted(out, r, max, format, args);
    va_end(args);
    return done;
}

// Scans a message text for its conversions and writes a parameter line for
// each, taking the arguments in order. The lines end at the first conversion
// that cannot be matched to its argument exactly (a '*' width or precision,
// a numbered argument, a conversion outside the table): what follows could
// no longer be paired with the right argument. "%%" takes no argument.
class ParamScanner {
public:
    ParamScanner(std::string *out, const rk_svc_xml_record &r, va_list *args)
        : out_(out), r_(r), args_(args)
    {
    }

    void run(const char *text)
    {
        for (const char *p = strchr(text, '%'); p != nullptr; p = strchr(p, '%')) {
            if (p[1] == '%') {
                line(nullptr);
                p += 2;
                continue;
            }
            size_t taken = strspn(p + 1, "01234567890.#*%");
            std::string spec(p, taken + 1);
            const char *conv = p + 1 + taken;
            if (spec.find_first_of("*%", 1) != std::string::npos || !param(spec, conv)) {
                line(nullptr);
                return;
            }
            p = conv + (conv[0] == 'l' || (conv[0] == 'u' && conv[1] == 'l') ? 2 : 1);
        }
    }

private:
    // The line of one conversion (spec is '%' and the taken characters);
    // false for a conversion outside the table, which takes no argument.
    bool param(const std::string &spec, const char *conv)
    {
        switch (conv[0]) {
        case 's':
            return line(spec + "s", va_arg(*args_, const char *));
        case 'S':
            return line(spec + "S", va_arg(*args_, const zov_ucs2 *));
        case 'd': case 'x': case 'o': case 'c':
            return line(spec + conv[0], va_arg(*args_, int));
        case 'u':
            if (conv[1] == 'l')
                return line(spec + "ul", static_cast<unsigned>(va_arg(*args_, long)));
            return line(spec + "u", va_arg(*args_, int));
        case 'f':
            return line(spec + "f", static_cast<double>(static_cast<float>(va_arg(*args_, double))));
        case 'l':
            if (conv[1] == 'd' || conv[1] == 'x')
                return line(spec + conv[0] + conv[1], va_arg(*args_, long));
            return false;
        default:
            return false;
        }
    }

    // A parameter line with the value printed; without memory for it the
    // value is empty. Without a format it holds the failure text.
    template <typename T>
    bool line(const std::string &format, T value)
    {
        out_->append("  <Param><![CDATA[");
        appendValue(out_, r_, RK_SVC_XML_PARAM_MAX, format.c_str(), value);
        out_->append("]]></Param>\n");
        return true;
    }

    void line(std::nullptr_t)
    {
        out_->append("  <Param><![CDATA[");
        out_->append(kFailedParam);
        out_->append("]]></Param>\n");
    }

    std::string *out_;
    const rk_svc_xml_record &r_;
    va_list *args_;
};

const char *levelWord(uint32_t level)
{
    return level <= 3 ? "MIN" : level <= 6 ? "MID" : "MAX";
}

// Time, component, and (for messages) the message number: the lines both
// heads share up to the source line.
void appendTimeAndComponent(std::string *out, const rk_svc_xml_record &r)
{
    struct timespec time = {0, 0};
    struct timespec inaccuracy;
    long tdf = 0;
    if (rk_utc_bintime(&time, &inaccuracy, &tdf, &r.time) != 0)
        time = {0, 0};
    char text[50] = "";
    rk_utc_asclocaltime(text, sizeof text, &r.time);
    char line[128];
    snprintf(line, sizeof line, " <Time Millis=\"%u%03ld\">%.23s</Time>\n",
             static_cast<unsigned>(time.tv_sec), time.tv_nsec / 1000000, text);
    out->append(line);
    out->append(" <Component>");
    appendName(out, r, r.component);
    out->push_back('/');
    appendName(out, r, r.subcomp);
    out->append("</Component>\n");
}

void appendSourceProcessThread(std::string *out, const rk_svc_xml_record &r)
{
    out->append(" <Source FileName=\"");
    appendName(out, r, r.file);
    char line[64];
    snprintf(line, sizeof line, "\" Method=\"unknown\" Line=\"%d\"></Source>\n", r.line);
    out->append(line);
    out->append(" <Process>");
    appendName(out, r, r.process);
    snprintf(line, sizeof line, "</Process>\n <Thread>0x%8.8lx</Thread>\n", r.thread);
    out->append(line);
}

void appendTraceHead(std::string *out, const rk_svc_xml_record &r)
{
    out->append("<Trace Level=\"");
    out->append(levelWord(r.level));
    out->append("\">\n");
    appendTimeAndComponent(out, r);
    appendSourceProcessThread(out, r);
    char line[160];
    snprintf(line, sizeof line,
             " <LogAttribs><KeyName><![CDATA[Numeric Trace Level]]></KeyName> "
             "<Value><![CDATA[%u]]></Value></LogAttribs>\n",
             r.level);
    out->append(line);
}

// The message's identifier when its text begins with one (a digit in
// each of the seventh to ninth characters and E, W or I in the tenth), else
// ten blanks; the severity word from the tenth character.
void appendMessageStart(std::string *out, const rk_svc_xml_record &r)
{
    const char *text = r.text != nullptr ? r.text : "";
    size_t length = strnlen(text, 10);
    char tenth = length == 10 ? text[9] : '\0';
    bool identifier = length == 10 && strchr("EWI", tenth) != nullptr &&
                      strspn(text + 6, "0123456789") >= 3;
    out->append("<Message Id=\"");
    if (identifier)
        appendName(out, r, text, 10);
    else
        out->append(10, ' ');
    out->append("\" Severity=\"");
    out->append(tenth == 'E' ? "ERROR" : tenth == 'W' ? "WARN" : "INFO");
    out->append("\">\n");
}

void appendMessageHead(std::string *out, const rk_svc_xml_record &r, va_list args)
{
    appendMessageStart(out, r);
    appendTimeAndComponent(out, r);
    char line[200];
    snprintf(line, sizeof line,
             " <LogAttribs><KeyName><![CDATA[Message Number]]></KeyName> "
             "<Value><![CDATA[0x%8.8lX]]></Value></LogAttribs>\n",
             static_cast<unsigned long>(r.msgid));
    out->append(line);
    appendSourceProcessThread(out, r);
    char catalogue[RK_MSG_CAT_NAME_SIZE];
    rk_msg__cat_name(r.msgid, catalogue);
    out->append(" <TranslationInfo Type=\"XPG4\" Catalog=\"");
    appendName(out, r, catalogue);
    snprintf(line, sizeof line, "\" SetId=\"1\" MsgKey=\"%x\">\n", r.msgid);
    out->append(line);
    if (r.text != nullptr && !r.formatted) {
        va_list copy;
        va_copy(copy, args);
        ParamScanner(out, r, &copy).run(r.text);
        va_end(copy);
    }
    out->append(" </TranslationInfo>\n");
}

void appendBody(std::string *out, const rk_svc_xml_record &r, va_list args)
{
    if (r.text != nullptr && r.formatted) {
        appendValue(out, r, RK_SVC_XML_BODY_MAX, "%s", r.text);
        return;
    }
    if (r.text != nullptr) {
        appendFormatted(out, r, RK_SVC_XML_BODY_MAX, r.text, args);
        return;
    }
    char unknown[40];
    snprintf(unknown, sizeof unknown, "Unknown message 0x%8.8x", r.msgid);
    out->append(unknown);
}

} // namespace

void rk_svc__xml_append(std::string *out, const char *utf8, size_t length,
                        rk_svc_xml_context context)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(utf8);
    const unsigned char *end = p + length;
    while (p < end) {
        uint32_t cp = 0;
        size_t n = utf8Sequence(p, static_cast<size_t>(end - p), &cp);
        if (n == 0 || !xmlChar(cp)) {
            out->push_back('?');
            p += n == 0 ? 1 : n;
            continue;
        }
        if (n > 1) {
            out->append(reinterpret_cast<const char *>(p), n);
        } else if (context == RK_XML_ESCAPED) {
            appendEscaped(out, static_cast<char>(*p));
        } else if (*p == '>' && out->size() >= 2 && out->compare(out->size() - 2, 2, "]]") == 0) {
            // "]]>" would end the section: close it before '>' and reopen.
            out->append("]]><![CDATA[>");
        } else {
            out->push_back(static_cast<char>(*p));
        }
        p += n;
    }
}

void rk_svc__xml_record(const rk_svc_xml_record &record, va_list args, std::string *out)
{
    if (record.trace)
        appendTraceHead(out, record);
    else
        appendMessageHead(out, record, args);
    out->append(" <LogText><![CDATA[");
    appendBody(out, record, args);
    out->append(" ]]></LogText>\n");
    out->append(record.trace ? "</Trace>\n\n" : "</Message>\n\n");
}
