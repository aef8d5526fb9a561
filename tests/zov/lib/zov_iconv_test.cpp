// Every generated table against iconv, exhaustively and in each direction on
// its own (iconv maps many to one, so these are not round trips): every
// UCS-2 value (and for GB18030 every value up to U+10FFFF) through
// zov_from_ucs2 and zov_from_utf8, every byte sequence of the code set
// through zov_to_ucs2 and zov_to_utf8. Where iconv refuses, the result is
// the substitution character, counted once. The only other differences are
// the fixed EBCDIC ones (X'15' and U+000A, the shift bytes) and the GB18030
// two-byte forms that iconv reads beyond U+FFFF, which the table's 16-bit
// data cannot hold, and U+FFFF, which a table cannot name.
#include <iconv.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zov_test_support.h"

namespace {

using zovtest::Cs;

struct Table {
  std::string name;
  int type;
};

std::vector<Table> generatedTables() {
  std::vector<Table> t;
  std::ifstream in(ZOV_TEST_CODESET_LIST);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Table e;
    if (fields >> e.name >> e.type) t.push_back(e);
  }
  return t;
}

using Values = std::vector<uint32_t>;

class Peer {
 public:
  explicit Peer(const std::string &cs)
      : to_(iconv_open("UTF-32LE", cs.c_str())), from_(iconv_open(cs.c_str(), "UTF-32LE")) {}
  ~Peer() {
    iconv_close(to_);
    iconv_close(from_);
  }
  bool ok() const { return to_ != iconv_t(-1) && from_ != iconv_t(-1); }

  // Values of the bytes, false when iconv refuses them.
  bool toUcs(const std::string &in, Values &out) {
    char buf[64];
    size_t n;
    if (!run(to_, in, buf, sizeof buf, n)) return false;
    out.assign(n / 4, 0);
    memcpy(out.data(), buf, n);
    return true;
  }
  bool fromUcs(uint32_t v, std::string &out) {
    char buf[64];
    size_t n;
    if (!run(from_, std::string(reinterpret_cast<char *>(&v), 4), buf, sizeof buf, n)) return false;
    out.assign(buf, n);
    return true;
  }

 private:
  static bool run(iconv_t cd, const std::string &in, char *out, size_t room, size_t &n) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char *ip = const_cast<char *>(in.data()), *op = out;
    size_t il = in.size(), ol = room;
    if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1) || il) return false;
    if (iconv(cd, nullptr, nullptr, &op, &ol) == size_t(-1)) return false;
    n = room - ol;
    return true;
  }
  iconv_t to_, from_;
};

std::string utf8(const Values &v) {
  std::string s;
  for (uint32_t c : v) {
    if (c < 0x80) {
      s += char(c);
    } else if (c < 0x800) {
      s += char(0xC0 | c >> 6);
      s += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      s += char(0xE0 | c >> 12);
      s += char(0x80 | (c >> 6 & 0x3F));
      s += char(0x80 | (c & 0x3F));
    } else {
      s += char(0xF0 | c >> 18);
      s += char(0x80 | (c >> 12 & 0x3F));
      s += char(0x80 | (c >> 6 & 0x3F));
      s += char(0x80 | (c & 0x3F));
    }
  }
  return s;
}

std::vector<zov_ucs2> ucs2(uint32_t v) {
  if (v < 0x10000) return {zov_ucs2(v)};
  return {zov_ucs2(0xD800 | (v - 0x10000) >> 10), zov_ucs2(0xDC00 | (v & 0x3FF))};
}

std::string hex(const std::string &s) {
  std::string h;
  char b[4];
  for (unsigned char c : s) {
    snprintf(b, sizeof b, "%02X", c);
    h += b;
  }
  return h;
}

class ZovIconv : public ::testing::TestWithParam<Table> {
 protected:
  void SetUp() override {
    zov_uninit();
    zov_set_dir(zovtest::zovDir().c_str());
    h_.reset(zov_cs_new(GetParam().name.c_str()));
    ASSERT_NE(h_, nullptr);
    ASSERT_TRUE(peer_.ok());
  }
  void TearDown() override { zov_uninit(); }

  bool ebcdic() const { return GetParam().type == 4 || GetParam().type == 8; }
  bool gb() const { return GetParam().type == 10; }

  // Checks one byte sequence in both to-directions. Returns false for a
  // difference the table format imposes (GB18030 beyond U+FFFF).
  bool checkTo(const std::string &seq) {
    Values want;
    bool known = peer_.toUcs(seq, want);
    if (ebcdic() && seq == "\x15") want = {'\n'};
    if (known && gb() && want.size() == 1 && want[0] > 0xFFFF && seq.size() == 2) return false;
    if (known && want == Values{0xFFFF}) return false;  // 0xFFFF is "no mapping" in a table
    if (!known) want = {'?'};
    zov_ucs2 wide[8];
    int n = zov_to_ucs2(h_.get(), seq.data(), int(seq.size()), wide, 8);
    Values got;
    for (int i = 0; i < n; ++i) {
      if (wide[i] >= 0xD800 && wide[i] < 0xDC00 && i + 1 < n) {
        got.push_back(0x10000 + ((wide[i] & 0x3FFu) << 10 | (wide[i + 1] & 0x3FFu)));
        ++i;
      } else {
        got.push_back(wide[i]);
      }
    }
    EXPECT_EQ(got, want) << "bytes " << hex(seq);
    EXPECT_EQ(zov_check_subs(h_.get()), known ? 0u : 1u) << "bytes " << hex(seq);
    char out[32];
    n = zov_to_utf8(h_.get(), seq.data(), int(seq.size()), out, sizeof out);
    EXPECT_EQ(std::string(out, size_t(n)), utf8(want)) << "bytes " << hex(seq);
    EXPECT_EQ(zov_check_subs(h_.get()), known ? 0u : 1u) << "bytes " << hex(seq);
    return true;
  }

  // Checks one value in both from-directions.
  bool checkFrom(uint32_t v) {
    std::string want;
    bool known = peer_.fromUcs(v, want);
    if (ebcdic() && v == '\n') want = "\x15";
    if (known && gb() && v > 0xFFFF && want.size() == 2) return false;
    if (!known) want = ebcdic() ? "\x6F" : "?";
    std::vector<zov_ucs2> u = ucs2(v);
    char out[16];
    int n = zov_from_ucs2(h_.get(), u.data(), int(u.size()), out, sizeof out);
    EXPECT_EQ(hex(std::string(out, size_t(n))), hex(want)) << "U+" << std::hex << v;
    EXPECT_EQ(zov_check_subs(h_.get()), known ? 0u : 1u) << "U+" << std::hex << v;
    std::string in = utf8({v});
    n = zov_from_utf8(h_.get(), in.data(), int(in.size()), out, sizeof out);
    EXPECT_EQ(hex(std::string(out, size_t(n))), hex(want)) << "U+" << std::hex << v;
    EXPECT_EQ(zov_check_subs(h_.get()), known ? 0u : 1u) << "U+" << std::hex << v;
    return true;
  }

  // The class byte of the table (types 2 and 3).
  unsigned cls(unsigned b) const { return h_->table[1248 + b]; }

  Cs h_;
  Peer peer_{GetParam().name};
};

std::string bytes(std::initializer_list<unsigned> b) {
  std::string s;
  for (unsigned c : b) s += char(c);
  return s;
}

TEST_P(ZovIconv, EveryValueToTheCodeSet) {
  int beyond = 0;
  uint32_t last = gb() ? 0x10FFFF : 0xFFFF;
  for (uint32_t v = 0; v <= last; ++v) {
    if ((v >= 0xD800 && v <= 0xDFFF) || v == 0xFFFF) continue;
    if (GetParam().type == 4 && (v == 0x0E || v == 0x0F)) continue;  // shift bytes
    if (!checkFrom(v)) ++beyond;
    if (HasFailure()) break;
  }
  EXPECT_LE(beyond, 16);
}

TEST_P(ZovIconv, EverySequenceFromTheCodeSet) {
  int type = GetParam().type, beyond = 0;
  auto check = [&](const std::string &s) {
    if (!checkTo(s)) ++beyond;
    return !HasFailure();
  };
  for (unsigned b = 0; b < 256; ++b) {
    bool lead = (type == 2 && cls(b) == 2) || (type == 3 && cls(b) >= 2 && cls(b) != 255) ||
                (type == 10 && b >= 0x81 && b <= 0xFE);
    if (type == 4 && (b == 0x0E || b == 0x0F)) continue;
    if (!lead && !check(bytes({b}))) return;
    if (type == 2 || (type == 3 && cls(b) == 2))
      for (unsigned c = 0; lead && c < 256; ++c)
        if (!check(bytes({b, c}))) return;
    if (type == 3 && cls(b) == 3)
      for (unsigned c = 0; c < 256; ++c)
        for (unsigned d = 0; d < 256; ++d)
          if (!check(bytes({b, c, d}))) return;
    if (type == 4 && b >= 0x40 && b <= 0xFE)
      for (unsigned c = 0; c < 256; ++c)
        if (!check(bytes({0x0E, b, c}))) return;
    if (type == 10 && lead) {
      for (unsigned c = 0x40; c <= 0xFE; ++c)
        if (!check(bytes({b, c}))) return;
      for (unsigned c = 0x30; c <= 0x39; ++c)
        for (unsigned d = 0x81; d <= 0xFE; ++d)
          for (unsigned e = 0x30; e <= 0x39; ++e)
            if (!check(bytes({b, c, d, e}))) return;
    }
  }
  EXPECT_LE(beyond, 16);
}

INSTANTIATE_TEST_SUITE_P(Generated, ZovIconv, ::testing::ValuesIn(generatedTables()),
                         [](const ::testing::TestParamInfo<Table> &i) { return i.param.name; });

}  // namespace
