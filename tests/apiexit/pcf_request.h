// PCF command messages built byte by byte for tests (including malformed
// ones), and the replies read back.
#ifndef PCF_REQUEST_H
#define PCF_REQUEST_H

#include <cstring>
#include <string>
#include <vector>

#include <vx/vxc.h>
#include <vx/vxcfc.h>

namespace pcftest {

// The four bytes of v in host byte order.
inline std::string int32(VXLONG v)
{
    return std::string(reinterpret_cast<const char *>(&v), 4);
}

class Request {
public:
    explicit Request(VXLONG command) { header_.Command = command; }
    // A string parameter, blank padded to a multiple of four.
    Request &str(VXLONG id, const std::string &text)
    {
        // Pads to the next multiple of four: "ABCDE" (5 bytes) gets 3 blanks and becomes 8, while
        // "ABCD" gets none.
        std::string padded = text + std::string((4 - text.size() % 4) % 4, ' ');
        // Five four-byte words come before the text: type, total length (20 plus the padded text),
        // id, a zero word and the padded text length.
        return raw(int32(VXCFT_STRING) + int32(static_cast<VXLONG>(20 + padded.size())) +
                   int32(id) + int32(0) + int32(static_cast<VXLONG>(padded.size())) + padded);
    }
    Request &integer(VXLONG id, VXLONG value)
    {
        // The integer structure is four words, 16 bytes in all: type, length, id and value.
        return raw(int32(VXCFT_INTEGER) + int32(16) + int32(id) + int32(value));
    }
    // Any bytes, counted as one parameter.
    Request &raw(const std::string &structure)
    {
        params_ += structure;
        // The count rises by one for each call, whatever bytes were added.
        header_.ParameterCount++;
        return *this;
    }
    // Overrides the count already gathered, so it is called after the parameters to send a count
    // that does not match them. Any later str, integer or raw call increments it again.
    Request &count(VXLONG parameterCount)
    {
        header_.ParameterCount = parameterCount;
        return *this;
    }
    std::string bytes() const
    {
        // The header bytes as laid out in memory, followed by the parameter bytes.
        return std::string(reinterpret_cast<const char *>(&header_), sizeof header_) + params_;
    }

private:
    VXCFH header_ = VXCFH_DEFAULT;
    std::string params_;
};

struct Param {
    VXLONG type = 0, id = 0, value = 0;
    std::string text;
};

struct Reply {
    VXMD md;
    size_t length = 0;
    VXCFH header;
    std::vector<Param> params;
    // The integer value of a parameter, -1 when absent.
    VXLONG integer(VXLONG id) const
    {
        for (const Param &p : params)
            if (p.type == VXCFT_INTEGER && p.id == id)
                return p.value;
        // A match with no integer type falls through, so -1 is returned for it as well.
        return -1;
    }
    std::vector<std::string> strings(VXLONG id) const
    {
        std::vector<std::string> out;
        for (const Param &p : params)
            if (p.type == VXCFT_STRING && p.id == id)
                out.push_back(p.text);
        return out;
    }
};

// Reads a reply (header and integer and string parameters).
inline Reply parseReply(const VXMD &md, const std::string &data)
{
    Reply r;
    r.md = md;
    r.length = data.size();
    memset(&r.header, 0, sizeof r.header);
    // A reply shorter than a header gives a zeroed header and no parameters.
    if (data.size() < sizeof r.header)
        return r;
    memcpy(&r.header, data.data(), sizeof r.header);
    size_t at = sizeof r.header;
    // Each structure needs at least the 16 bytes of type, length, id and one more word.
    while (at + 16 <= data.size()) {
        VXLONG f[5] = {};
        // A fifth word, the string length, is read only when 20 bytes remain; otherwise f[4] stays
        // 0.
        memcpy(f, data.data() + at, at + 20 <= data.size() ? 20 : 16);
        Param p;
        p.type = f[0];
        p.id = f[2];
        if (p.type == VXCFT_INTEGER)
            p.value = f[3];
        else if (p.type == VXCFT_STRING && at + 20 + f[4] <= data.size())
            p.text = data.substr(at + 20, static_cast<size_t>(f[4]));
        r.params.push_back(p);
        // A stated length below 8 ends the walk, so a zero length cannot repeat the same structure
        // forever.
        if (f[1] < 8)
            break;
        at += static_cast<size_t>(f[1]);
    }
    return r;
}

} // namespace pcftest

#endif
