// XML records of the serviceability layer: each message or trace as a
// Message or Trace element in UTF-8, for the XMLSTDOUT, XMLSTDERR and
// XMLFILE destinations.
#ifndef RK_SVC_XML_H
#define RK_SVC_XML_H

#include "util/rkvxsvc/rk_utc.h"
#include "zov/lib/zov_cs.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

// What one XML record shows. Texts and names are in the local code page
// and are converted to UTF-8 as they are written.
struct rk_svc_xml_record {
    bool trace;
    uint32_t level; // a trace's level
    uint32_t msgid; // a message's id
    const char *text; // message text or trace format; none: unknown message
    const char *component;
    const char *subcomp;
    const char *file;
    int line;
    const char *process;
    unsigned long thread;
    rk_utc_value time;
    zov_cs_handle local;     // the local code page (none: the default code set)
    void *(*alloc)(size_t);  // buffers of string parameters and of the body
    bool formatted = false;  // text already formatted: no parameter lines, no arguments
};

// Sizes of the converted texts: a string parameter and the body.
#define RK_SVC_XML_PARAM_MAX 10000
#define RK_SVC_XML_BODY_MAX  20000

// Appends the whole record (head, body, end and the two closing newlines)
// to out. The arguments are the record's inserts, read once for the
// parameter lines and once for the body.
void rk_svc__xml_record(const rk_svc_xml_record &record, va_list args, std::string *out);

// The text made fit for XML: ill-formed UTF-8 and characters that XML 1.0
// forbids become '?'; for CDATA "]]>" is split across two sections, for
// attribute values and element texts & < > " are escaped.
enum rk_svc_xml_context { RK_XML_CDATA, RK_XML_ESCAPED };
void rk_svc__xml_append(std::string *out, const char *utf8, size_t length,
                        rk_svc_xml_context context);

#endif
