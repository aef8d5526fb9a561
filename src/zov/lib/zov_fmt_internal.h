// Internals of the formatting engine: the parsed format, the fetched
// arguments and the output sink.
#ifndef ZOV_FMT_INTERNAL_H
#define ZOV_FMT_INTERNAL_H

#include <cstdint>
#include <cstdio>

#include "zov/lib/zov_fmt.h"

namespace zovfmt {

enum : unsigned { KIND_VALUE = 1, KIND_WIDTH_ARG = 2, KIND_PREC_ARG = 4 };
enum : unsigned { F_LEFT = 1, F_PLUS = 2, F_SPACE = 4, F_ALT = 8, F_ZERO = 16, F_GROUP = 32 };

struct Segment {
    unsigned kind;        // KIND_* bits; 0 for literal text
    const char *text;     // literal text, into the format
    unsigned length;
    unsigned flags;       // F_* bits
    int width;
    int width_arg;
    int precision;        // -1 none
    int prec_arg;
    char length_mod;      // 'h', 'l', 'L' or 0
    char conversion;
    int value_arg;
    unsigned type;
};

struct Arg {
    unsigned type;
    union {
        int64_t i;
        double d;
        void *p;
    } v;
};

// Segments kept without allocating; a format with more grows the array.
constexpr int INLINE_SEGMENTS = 20;

// The parsed format: segments and the number of arguments they use.
struct Parsed {
    Segment inline_segs[INLINE_SEGMENTS];
    Segment *segs = inline_segs;
    int count = 0;
    int room = INLINE_SEGMENTS;
    int nargs = 0;
    bool failed = false;   // an argument number beyond ZOV_FMT_MAX_ARG, or no memory
    bool no_memory = false;
    bool nonstandard = false; // C printf may read the format otherwise
};

// Parses fmt into p; false when the format cannot be used.
bool parse_format(const char *fmt, Parsed *p);
void free_parsed(Parsed *p);

// The argument type of every argument number (from 1), the later use
// winning; types has nargs + 1 entries, types[0] unused. False on a gap or
// on one argument used as types taken differently from the list.
bool argument_types(const Parsed &p, unsigned *types);

// Output sink: writes pad fill characters before the text (pad > 0) or
// -pad after it (pad < 0); returns the bytes accounted for or SINK_FULL.
enum { SINK_FULL = -6 };
struct Sink {
    int mode;
    char *str;
    size_t size;        // string mode: 0 unbounded
    size_t written;     // string mode: bytes stored
    FILE *stream;
    char *buf;          // stream mode buffer
    size_t used;
    int64_t total;      // bytes accounted so far
};
constexpr size_t STREAM_BUFFER = 496;

// Puts len bytes of text (len may be 0) with pad fill bytes; false when the
// output is full or the total passes INT_MAX.
bool sink_put(Sink *s, const char *text, size_t len, int64_t pad, char fill);
// Pads only.
inline bool sink_fill(Sink *s, int64_t n, char fill) { return sink_put(s, "", 0, n, fill); }
bool sink_flush(Sink *s);

// Numeric conversions; false when the sink stopped.
bool print_integer(Sink *s, const Segment &seg, int width, int precision, int64_t value);
bool print_float(Sink *s, const Segment &seg, int width, int precision, double value);

// Digit grouping: the length of ndigits digits grouped with the current
// locale's separator, and their output through the sink.
size_t grouped_length(size_t ndigits);
bool put_grouped(Sink *s, const char *digits, size_t ndigits);

} // namespace zovfmt

#endif
