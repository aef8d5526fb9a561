// XML records read back with libxml2: every record a test sees must parse.
#ifndef RKVXSVC_XML_CHECK_H
#define RKVXSVC_XML_CHECK_H

#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

// One parsed record; its fields are read with XPath expressions.
class XmlRecord {
public:
    explicit XmlRecord(const std::string &text)
        : doc_(xmlReadMemory(text.data(), static_cast<int>(text.size()), "record.xml", nullptr,
                             XML_PARSE_NONET),
               xmlFreeDoc)
    {
    }
    bool parsed() const { return doc_ != nullptr; }

    // The string value of an expression ("" when it selects nothing).
    std::string field(const std::string &expr) const
    {
        if (!doc_)
            return "<not parsed>";
        std::unique_ptr<xmlXPathContext, void (*)(xmlXPathContextPtr)> ctx(
            xmlXPathNewContext(doc_.get()), xmlXPathFreeContext);
        std::string wrapped = "string(" + expr + ")";
        std::unique_ptr<xmlXPathObject, void (*)(xmlXPathObjectPtr)> obj(
            xmlXPathEvalExpression(reinterpret_cast<const xmlChar *>(wrapped.c_str()), ctx.get()),
            xmlXPathFreeObject);
        if (!obj || obj->stringval == nullptr)
            return "<no value>";
        return reinterpret_cast<const char *>(obj->stringval);
    }

    // The values of the parameter lines, in order.
    std::vector<std::string> params() const
    {
        std::vector<std::string> out;
        int n = std::stoi(field("count(/Message/TranslationInfo/Param)"));
        for (int i = 1; i <= n; i++)
            out.push_back(field("/Message/TranslationInfo/Param[" + std::to_string(i) + "]"));
        return out;
    }

private:
    std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> doc_;
};

// The records of a file of XML records, each ending with its element's
// end tag and an empty line.
inline std::vector<std::string> xmlRecords(const std::string &text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t m = text.find("</Message>\n\n", start);
        size_t t = text.find("</Trace>\n\n", start);
        size_t end = std::min(m == std::string::npos ? m : m + 12, t == std::string::npos ? t : t + 10);
        if (end == std::string::npos) {
            out.push_back(text.substr(start));
            break;
        }
        out.push_back(text.substr(start, end - start));
        start = end;
    }
    return out;
}

#endif
