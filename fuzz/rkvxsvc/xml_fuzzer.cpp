// The XML record writer over arbitrary texts, names and inserts. The first
// byte chooses trace or message, the level and the local code page; the
// rest, split at NUL bytes, gives the text, the component, sub-component,
// file and process names and four inserts. Every argument is a pointer to
// an insert that reads as bytes and as 16-bit characters, so any
// conversion fetches something harmless. Every record must parse as XML.
#include "util/rkvxsvc/rk_svc_xml.h"
#include "zov/lib/zov_cs.h"

#include "format_bounds.h"

#include <libxml/parser.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A text with room for a 16-bit terminator after its bytes.
struct Insert {
    std::vector<uint16_t> units;
    explicit Insert(const std::string &bytes) : units(bytes.size() / 2 + 2, 0)
    {
        memcpy(units.data(), bytes.data(), bytes.size());
    }
    const void *get() const { return units.data(); }
};

std::string write(const rk_svc_xml_record *r, ...)
{
    va_list args;
    va_start(args, r);
    std::string out;
    rk_svc__xml_record(*r, args, &out);
    va_end(args);
    return out;
}

void silent(void *, const char *, ...) {}

zov_cs_handle latin1()
{
    static zov_cs_handle h = [] {
        zov_set_dir(XML_FUZZ_CODESET_DIR);
        xmlSetGenericErrorFunc(nullptr, silent);
        return zov_cs_new("ISO88591");
    }();
    return h;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    zov_cs_handle local = latin1();
    if (size == 0)
        return 0;
    std::vector<std::string> fields;
    std::string rest(reinterpret_cast<const char *>(data) + 1, size - 1);
    for (size_t start = 0; fields.size() < 9; ) {
        size_t end = rest.find('\0', start);
        fields.push_back(rest.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    fields.resize(9);
    if (!bounded(fields[0]))
        return 0;
    rk_svc_xml_record r;
    r.trace = data[0] & 1;
    r.level = (data[0] >> 1) & 15;
    r.msgid = r.trace ? 0 : 0x386e4000u | data[0];
    r.text = (data[0] & 0x20) && !r.trace ? nullptr : fields[0].c_str();
    r.component = fields[1].c_str();
    r.subcomp = fields[2].c_str();
    r.file = fields[3].c_str();
    r.line = static_cast<int>(size);
    r.process = fields[4].c_str();
    r.thread = size * 0x10001;
    struct timespec t = {static_cast<time_t>(size) * 86400 * 7, static_cast<long>(size) * 1000003};
    rk_utc_mkbintime(&r.time, &t, nullptr, 0);
    r.local = data[0] & 0x40 ? local : nullptr;
    r.alloc = malloc;
    Insert a(fields[5]), b(fields[6]), c(fields[7]), d(fields[8]);
    std::string out = write(&r, a.get(), b.get(), c.get(), d.get(), A192(a.get()));
    xmlDocPtr doc = xmlReadMemory(out.data(), static_cast<int>(out.size()), "record.xml", nullptr,
                                  XML_PARSE_NONET);
    if (doc == nullptr || out.compare(out.size() - 2, 2, "\n\n") != 0) {
        fwrite(out.data(), 1, out.size(), stderr);
        abort();
    }
    xmlFreeDoc(doc);
    return 0;
}
