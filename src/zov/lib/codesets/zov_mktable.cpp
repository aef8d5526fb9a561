// Build-time generator of a conversion table: takes the mappings of a code
// set from the C library's iconv, in each direction on its own, and writes
// the table file under the code set's canonical name.
//
//   zov_mktable NAME TYPE OUTPUT
//
// NAME is the canonical name, which iconv also knows; TYPE the converter
// type. A code set that breaks the fixed rules of its type is refused (exit
// status 1): ASCII types keep every byte below 0x80 as itself; EBCDIC types
// keep the invariant characters (X'15' aside); every character of a table
// type is one value of the 16-bit range.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <map>
#include <string>
#include <vector>

#include "zov/lib/zov_ebcdic_invariants.h"
#include "zov/lib/zov_table.h"

namespace {

using Bytes = std::string;
constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr uint16_t kNoMap = 0xFFFF;

[[noreturn]] void refuse(const std::string &why) {
  fprintf(stderr, "zov_mktable: %s\n", why.c_str());
  exit(1);
}

// iconv in both directions between the code set and UTF-32.
class Iconv {
 public:
  explicit Iconv(const std::string &name) {
    to_ = iconv_open("UTF-32LE", name.c_str());
    from_ = iconv_open(name.c_str(), "UTF-32LE");
    if (to_ == iconv_t(-1) || from_ == iconv_t(-1)) refuse("iconv does not know " + name);
  }
  ~Iconv() {
    iconv_close(to_);
    iconv_close(from_);
  }
  Iconv(const Iconv &) = delete;
  Iconv &operator=(const Iconv &) = delete;

  // The one value bytes convert to; kNone when iconv refuses them, when they
  // are incomplete or give other than one value; 0x10000 and up as they are.
  uint32_t toUcs(const Bytes &in) {
    char out[64];
    size_t n = run(to_, in, out, sizeof out);
    if (n != 4) return kNone;
    uint32_t v;
    memcpy(&v, out, 4);
    return v;
  }

  // The bytes value converts to from the initial state, shift-in included;
  // empty when iconv refuses it.
  Bytes fromUcs(uint32_t v) {
    char in[4], out[64];
    memcpy(in, &v, 4);
    size_t n = run(from_, Bytes(in, 4), out, sizeof out);
    return n == size_t(-1) ? Bytes() : Bytes(out, n);
  }

 private:
  static size_t run(iconv_t cd, const Bytes &in, char *out, size_t room) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char *ip = const_cast<char *>(in.data()), *op = out;
    size_t il = in.size(), ol = room;
    if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1) || il != 0) return size_t(-1);
    if (iconv(cd, nullptr, nullptr, &op, &ol) == size_t(-1)) return size_t(-1);
    return room - ol;
  }

  iconv_t to_, from_;
};

// The image under construction; the mapping area grows in 4-byte units.
class Image {
 public:
  Image(const std::string &name, uint16_t type) : bytes_(1504, 0) {
    memcpy(&bytes_[zov::kMagic], "ucv", 3);
    if (name.size() >= zov::kNameField) refuse("name too long: " + name);
    memcpy(&bytes_[zov::kName], name.data(), name.size());
    put16(zov::kType, type);
    if (type == 8) put16(zov::kEbcdicMark, zov::kEbcdicSbcsMark);
    put16(zov::kSubstChar, '?');
    bytes_[zov::kSubstByte] = type == 8 || type == 4 ? zov::kEbcdicSubst : '?';
    put32(zov::kMapOffset, uint32_t(bytes_.size()));
  }

  void put16(size_t at, uint32_t v) {
    bytes_[at] = uint8_t(v >> 8);
    bytes_[at + 1] = uint8_t(v);
  }
  void put32(size_t at, uint32_t v) {
    put16(at, v >> 16);
    put16(at + 2, v & 0xFFFF);
  }

  // Appends a block to the mapping area; returns its index in units of
  // `unit` bytes from the start of the area.
  uint32_t add(const Bytes &block, unsigned unit = 4) {
    while ((bytes_.size() - 1504) % unit) bytes_.push_back(0);
    uint32_t index = uint32_t((bytes_.size() - 1504) / unit);
    bytes_ += block;
    while (bytes_.size() % 4) bytes_.push_back(0);
    if (unit == 4 && index > 0xFFFE) refuse("mapping area too large");
    return index;
  }

  // A block of 16-bit values, deduplicated.
  uint16_t addWords(const std::vector<uint16_t> &w) {
    Bytes b;
    for (uint16_t v : w) { b.push_back(char(v >> 8)); b.push_back(char(v)); }
    return addShared(b);
  }
  uint16_t addShared(const Bytes &b) {
    auto it = shared_.find(b);
    if (it != shared_.end()) return it->second;
    uint16_t r = uint16_t(add(b));
    shared_[b] = r;
    return r;
  }

  Bytes &bytes() { return bytes_; }

  void write(const char *path) {
    while (bytes_.size() < zov::kMinTable) bytes_.push_back(0);
    FILE *f = fopen(path, "wb");
    if (!f || fwrite(bytes_.data(), 1, bytes_.size(), f) != bytes_.size() || fclose(f) != 0)
      refuse(std::string("cannot write ") + path);
  }

 private:
  Bytes bytes_;
  std::map<Bytes, uint16_t> shared_;
};

std::string hex(uint32_t v) {
  char b[16];
  snprintf(b, sizeof b, "%X", v);
  return b;
}

Bytes byte(unsigned b) { return Bytes(1, char(b)); }

void checkAscii(Iconv &cv) {
  for (unsigned b = 0; b < 0x80; ++b)
    if (cv.toUcs(byte(b)) != b || cv.fromUcs(b) != byte(b))
      refuse("byte " + hex(b) + " is not itself");
}

// The invariants save X'15' (read as U+000A, which is written as X'15') and,
// with shift states, the shift bytes.
void checkEbcdic(Iconv &cv, bool shifts) {
  const zov::EbcdicFixed &f = zov::kEbcdicFixed;
  auto shift = [shifts](unsigned b) { return shifts && (b == zov::kShiftOut || b == zov::kShiftIn); };
  for (unsigned b = 0; b < 256; ++b)
    if (b != 0x15 && !shift(b) && f.toUcs[b] != kNoMap && cv.toUcs(byte(b)) != f.toUcs[b])
      refuse("invariant byte " + hex(b) + " differs");
  for (unsigned v = 0; v < 256; ++v)
    if (v != 0x0A && !shift(v) && f.fromUcs[v] >= 0 && cv.fromUcs(v) != byte(unsigned(f.fromUcs[v])))
      refuse("invariant character U+" + hex(v) + " differs");
}

// A to-UCS value of a table type: one value of the 16-bit range (U+FFFF,
// a noncharacter, stands for no mapping).
uint16_t bmp(uint32_t v, const Bytes &seq) {
  if (v == kNone || v == kNoMap) return kNoMap;
  if (v > 0xFFFF) refuse("sequence of " + hex(uint8_t(seq[0])) + " leaves the 16-bit range");
  return uint16_t(v);
}

bool surrogate(uint32_t v) { return v >= 0xD800 && v <= 0xDFFF; }

// From-UCS rows of 16-bit entries: rows[h] for each high byte, shared.
void fromRows16(Image &im, const std::vector<uint16_t> &map) {
  for (unsigned h = 0; h < 256; ++h) {
    std::vector<uint16_t> row(map.begin() + h * 256, map.begin() + h * 256 + 256);
    im.put16(zov::kFromRows + 2 * h, im.addWords(row));
  }
}

void singleByte(Image &im, Iconv &cv, bool ebcdic) {
  if (ebcdic) checkEbcdic(cv, false); else checkAscii(cv);
  for (unsigned b = 0; b < 256; ++b) im.put16(zov::kToEntries + 2 * b, bmp(cv.toUcs(byte(b)), byte(b)));
  uint8_t subst = uint8_t(im.bytes()[zov::kSubstByte]);
  for (unsigned h = 0; h < 256; ++h) {
    Bytes row(256, char(subst));
    for (unsigned l = 0; l < 256; ++l) {
      uint32_t v = h << 8 | l;
      if (surrogate(v)) continue;
      Bytes out = cv.fromUcs(v);
      if (out.size() == 1) row[l] = out[0];
    }
    im.put16(zov::kFromRows + 2 * h, im.addShared(row));
  }
}

// Double-byte types: ASCII (lead bytes by class) and EBCDIC (shift-out).
void doubleByte(Image &im, Iconv &cv, bool ebcdic) {
  if (ebcdic) checkEbcdic(cv, true); else checkAscii(cv);
  std::vector<uint16_t> singles(256, kNoMap);
  for (unsigned b = 0; b < 256; ++b) {
    if (ebcdic && b == zov::kShiftOut) continue;
    singles[b] = bmp(cv.toUcs(byte(b)), byte(b));
  }
  std::vector<uint16_t> none(256, kNoMap);
  uint16_t noneRow = im.addWords(none);
  for (unsigned b = 0; b < 256; ++b) im.put16(zov::kToEntries + 2 * b, noneRow);
  for (unsigned b = ebcdic ? 0x40 : 0x80; b < (ebcdic ? 0xFF : 0x100u); ++b) {
    std::vector<uint16_t> row(256, kNoMap);
    bool any = false;
    for (unsigned c = 0; c < 256; ++c) {
      Bytes seq = ebcdic ? byte(zov::kShiftOut) + byte(b) + byte(c) : byte(b) + byte(c);
      row[c] = bmp(cv.toUcs(seq), seq);
      any |= row[c] != kNoMap;
    }
    if (!any) continue;
    if (!ebcdic && singles[b] != kNoMap) refuse("byte " + hex(b) + " is a character and a lead");
    im.put16(zov::kToEntries + 2 * b, im.addWords(row));
    if (!ebcdic) im.bytes()[zov::kClasses + b] = 2;
  }
  for (unsigned b = 0; b < 256; ++b)
    if (!ebcdic && im.bytes()[zov::kClasses + b] != 2 && (b < 0x80 || singles[b] != kNoMap))
      im.bytes()[zov::kClasses + b] = 1;
  im.put16(zov::kToEntries, im.addWords(singles));
  std::vector<uint16_t> from(0x10000, kNoMap);
  for (uint32_t v = 0; v < 0x10000; ++v) {
    if (surrogate(v)) continue;
    Bytes out = cv.fromUcs(v);
    if (ebcdic && out.size() == 4 && uint8_t(out[0]) == zov::kShiftOut && uint8_t(out[3]) == zov::kShiftIn)
      out = out.substr(1, 2);
    if (out.size() == 1) from[v] = uint8_t(out[0]);
    else if (out.size() == 2) from[v] = uint16_t(uint8_t(out[0]) << 8 | uint8_t(out[1]));
  }
  fromRows16(im, from);
}

// Multibyte: classes, a byte trie for to-UCS, prefix records for from-UCS.
void multiByte(Image &im, Iconv &cv) {
  checkAscii(cv);
  // Prefix records come first so that their 16-byte indexes stay small.
  std::map<Bytes, uint16_t> prefixes;
  std::vector<std::pair<uint16_t, uint16_t>> from(0x10000, {kNoMap, kNoMap});
  std::vector<Bytes> outs(0x10000);
  for (uint32_t v = 0x80; v < 0x10000; ++v)
    if (!surrogate(v)) outs[v] = cv.fromUcs(v);
  for (uint32_t v = 0x80; v < 0x10000; ++v) {
    const Bytes &o = outs[v];
    if (o.size() >= 2 && o.size() <= 16) prefixes.emplace(o.substr(0, o.size() - 2), 0);
  }
  for (auto &p : prefixes) {
    Bytes rec(16, '\0');
    memcpy(&rec[0], p.first.data(), p.first.size());
    rec[14] = 0;
    rec[15] = char(p.first.size());
    p.second = uint16_t(im.add(rec, 16));
  }
  for (uint32_t v = 0x80; v < 0x10000; ++v) {
    const Bytes &o = outs[v];
    if (o.size() == 1) from[v] = {kNoMap, uint8_t(o[0])};
    else if (o.size() >= 2 && o.size() <= 16)
      from[v] = {prefixes[o.substr(0, o.size() - 2)],
                 uint16_t(uint8_t(o[o.size() - 2]) << 8 | uint8_t(o[o.size() - 1]))};
  }
  // To-UCS: one byte, else the trie of two- or three-byte characters.
  for (unsigned b = 0x80; b < 256; ++b) {
    uint32_t single = cv.toUcs(byte(b));
    if (single != kNone) {
      im.bytes()[zov::kClasses + b] = 1;
      im.put16(zov::kToEntries + 2 * b, bmp(single, byte(b)));
      continue;
    }
    im.bytes()[zov::kClasses + b] = char(255);
    im.put16(zov::kToEntries + 2 * b, kNoMap);
    for (unsigned len = 2; len <= 3; ++len) {
      // Values (last level) or the nodes of the next byte, per second byte.
      std::vector<uint16_t> second(256, kNoMap);
      bool any = false;
      for (unsigned c = 0; c < 256; ++c) {
        if (len == 2) {
          second[c] = bmp(cv.toUcs(byte(b) + byte(c)), byte(b));
        } else {
          std::vector<uint16_t> third(256, kNoMap);
          bool some = false;
          for (unsigned d = 0; d < 256; ++d) {
            third[d] = bmp(cv.toUcs(byte(b) + byte(c) + byte(d)), byte(b));
            some |= third[d] != kNoMap;
          }
          if (some) {
            unsigned lo = 0, hi = 255;
            while (third[lo] == kNoMap) ++lo;
            while (third[hi] == kNoMap) --hi;
            std::vector<uint16_t> node{uint16_t(hi - lo + 1), uint16_t(lo)};
            node.insert(node.end(), third.begin() + lo, third.begin() + hi + 1);
            second[c] = im.addWords(node);
          }
        }
        any |= second[c] != kNoMap;
      }
      if (!any) continue;
      unsigned lo = 0, hi = 255;
      while (second[lo] == kNoMap) ++lo;
      while (second[hi] == kNoMap) --hi;
      std::vector<uint16_t> node{uint16_t(hi - lo + 1), uint16_t(lo)};
      node.insert(node.end(), second.begin() + lo, second.begin() + hi + 1);
      im.bytes()[zov::kClasses + b] = char(len);
      im.put16(zov::kToEntries + 2 * b, im.addWords(node));
      break;
    }
  }
  for (unsigned b = 0; b < 0x80; ++b) {
    im.bytes()[zov::kClasses + b] = 1;
    im.put16(zov::kToEntries + 2 * b, b);
  }
  for (unsigned h = 0; h < 256; ++h) {
    Bytes row;
    for (unsigned l = 0; l < 256; ++l) {
      auto e = h == 0 && l < 0x80 ? std::make_pair(kNoMap, uint16_t(l)) : from[h << 8 | l];
      for (uint16_t w : {e.first, e.second}) { row.push_back(char(w >> 8)); row.push_back(char(w)); }
    }
    im.put16(zov::kFromRows + 2 * h, im.addShared(row));
  }
}

// GB18030 range records of one direction over keys 0..0xFFFF: runs where
// the value grows with the key become kind 2, the rest kind 1 with data
// words. Records are {start, end, kind, value}.
struct GbRecords {
  std::vector<uint16_t> records, data, block;
};

GbRecords gbRecords(const std::vector<uint32_t> &map) {
  GbRecords g;
  auto addRecord = [&g](uint32_t s, uint32_t e, uint16_t kind, uint32_t value) {
    for (uint32_t w : {s, e, uint32_t(kind), value}) g.records.push_back(uint16_t(w));
  };
  // Few records keep the converters' walks short: only long linear runs get
  // a record of their own, everything else goes into data words.
  constexpr uint32_t kLinear = 64;
  auto linearFrom = [&map](uint32_t k) {
    uint32_t run = k;
    while (run + 1 < map.size() && map[run] != kNone && map[run + 1] == map[run] + 1) ++run;
    return run - k + 1;
  };
  uint32_t k = 0;
  while (k < map.size()) {
    if (map[k] == kNone) { ++k; continue; }
    uint32_t len = linearFrom(k);
    if (len >= kLinear) {
      addRecord(k, k + len - 1, 2, map[k]);
      k += len;
      continue;
    }
    uint32_t e = k;
    while (e + 1 < map.size() && map[e + 1] != kNone && linearFrom(e + 1) < kLinear) ++e;
    if (g.data.size() > 0xFFFF) refuse("GB18030 data words overflow");
    addRecord(k, e, 1, uint32_t(g.data.size()));
    for (uint32_t i = k; i <= e; ++i) g.data.push_back(uint16_t(map[i]));
    k = e + 1;
  }
  size_t n = g.records.size() / 4;
  for (uint32_t b = 0; b < 128; ++b) {
    size_t first = 0;
    while (first < n && g.records[4 * first + 1] < b * 512) ++first;
    g.block.push_back(uint16_t(first));
  }
  return g;
}

Bytes gbSequence(uint32_t index) {
  if (index <= 24066) {
    uint32_t r = index - 1;
    return byte(0x81 + r / 191) + byte(0x40 + r % 191);
  }
  uint32_t l = index - 24067;
  return byte(0x81 + l / 12600) + byte(0x30 + l / 1260 % 10) + byte(0x81 + l / 10 % 126) +
         byte(0x30 + l % 10);
}

uint32_t gbIndex(const Bytes &s) {
  const uint8_t *b = reinterpret_cast<const uint8_t *>(s.data());
  if (s.size() == 2) return b[0] * 191u + b[1] - 24702u;
  return ((((b[0] & 0x7Fu) * 10 + b[1]) * 126 + b[2]) * 10 + b[3]) - 50351u;
}

void gb18030(Image &im, Iconv &cv) {
  checkAscii(cv);
  std::vector<uint32_t> to(65535, kNone), from(0x10000, kNone);
  for (uint32_t i = 1; i <= 65534; ++i) {
    Bytes s = gbSequence(i);
    // Trail bytes 0x7F and 0xFF never reach the table: their indexes join
    // the data words around them, so that one record covers a whole run.
    if (s.size() == 2 && (uint8_t(s[1]) == 0x7F || uint8_t(s[1]) == 0xFF)) {
      to[i] = kNoMap;
      continue;
    }
    // Two-byte forms that iconv reads beyond U+FFFF have no place in the
    // table's 16-bit data: they read as unmapped.
    uint32_t v = cv.toUcs(s);
    if (v < 0xFFFF) to[i] = v;
  }
  for (uint32_t v = 0x80; v < 0x10000; ++v) {
    if (surrogate(v)) continue;
    Bytes s = cv.fromUcs(v);
    if (s.empty()) continue;
    if (s.size() != 2 && s.size() != 4) refuse("U+" + hex(v) + " is not two or four bytes");
    from[v] = gbIndex(s);
  }
  GbRecords t = gbRecords(to), f = gbRecords(from);
  // Words: to block, from block, to data, from data, to records and their
  // end mark, from records last (their walk is bounded by the file's end).
  std::vector<uint16_t> words;
  auto place = [&words](const std::vector<uint16_t> &w) {
    uint32_t at = uint32_t(words.size());
    words.insert(words.end(), w.begin(), w.end());
    return at;
  };
  uint32_t tb = place(t.block), fb = place(f.block), td = place(t.data), fd = place(f.data);
  uint32_t tr = place(t.records);
  place({0xFFFF, 0xFFFF, 0, 0});
  uint32_t fr = place(f.records);
  size_t area = im.bytes().size();
  if (area > 0xFFFF) refuse("GB18030 area out of reach");
  im.put16(zov::kGbArea, uint32_t(area));
  Bytes header(32, '\0');
  im.bytes() += header;
  uint32_t head[8] = {fr, fb, fd, 0, tr, tb, td, 0};
  for (int i = 0; i < 8; ++i) im.put32(area + 4 * i, head[i]);
  for (uint16_t w : words) { im.bytes().push_back(char(w >> 8)); im.bytes().push_back(char(w)); }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: zov_mktable NAME TYPE OUTPUT\n");
    return 2;
  }
  std::string name = argv[1];
  int type = atoi(argv[2]);
  Iconv cv(name);
  Image im(name, uint16_t(type));
  switch (type) {
    case 1: singleByte(im, cv, false); break;
    case 8: singleByte(im, cv, true); break;
    case 2: doubleByte(im, cv, false); break;
    case 4: doubleByte(im, cv, true); break;
    case 3: multiByte(im, cv); break;
    case 10: gb18030(im, cv); break;
    default: refuse("no tables of type " + std::string(argv[2]));
  }
  im.write(argv[3]);
  return 0;
}
