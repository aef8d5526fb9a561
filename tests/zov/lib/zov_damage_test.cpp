// Damaged tables: generated files patched byte by byte and cut at every
// length. A damaged table either fails the check before use or converts
// without reading outside its image (the image is held in a buffer of its
// exact size, so the sanitizer build sees any over-read).
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zov/lib/zov_internal.h"
#include "zov_test_support.h"

namespace {

// Reads the whole table file in binary mode, so every byte, including zeros and line-end bytes,
// reaches the image unchanged.
std::string readTable(const char *name) {
  std::ifstream in(zovtest::tableDir() + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A handle over an image of exactly its size, when the image passes the
// check; the handle owns the image.
struct Loaded {
  // The buffer is exactly the image's size, so any read past the end lands outside the allocation.
  // An empty image still gets one byte, so the pointer is non-null and can be freed. The type is
  // read only from images of at least 52 bytes; shorter images pass type 0 to the check. The
  // handle is filled whether or not the check passes, but the tests convert through it only when
  // valid is true.
  explicit Loaded(const std::string &image) {
    t = static_cast<unsigned char *>(malloc(image.size() ? image.size() : 1));
    memcpy(t, image.data(), image.size());
    unsigned type = image.size() >= 52 ? zov_table_type(t) : 0;
    valid = zov_table_valid(t, image.size(), type) != 0;
    h = zov_cs{t, uint16_t(type), "", 0, 0, 0, 0, uint32_t(image.size()), nullptr};
  }
  ~Loaded() { free(t); }
  unsigned char *t;
  bool valid;
  // The handle borrows t and stores the image length as its size, so it must not be used after
  // this object is destroyed.
  zov_cs h;
};

// Every direction over every byte pair and a spread of values.
void convertEverything(zov_cs *h) {
  // The input pairs each first byte 0 to 255 with the second bytes 0, 17, 34 and so on up to 255.
  // That is 16 values, giving 4096 pairs or 8192 bytes. Every result and status is ignored,
  // because the only aim is to drive each conversion path over the damaged table.
  std::string in;
  for (unsigned b = 0; b < 256; ++b)
    for (unsigned c = 0; c < 256; c += 17) in += {char(b), char(c)};
  // Room is two units per input byte for UCS-2 and four bytes per input byte for UTF-8. The out
  // buffer is reused by the later calls.
  std::vector<zov_ucs2> wide(in.size() * 2);
  zov_to_ucs2(h, in.data(), int(in.size()), wide.data(), uint32_t(wide.size()));
  std::string out(in.size() * 4, '\0');
  zov_to_utf8(h, in.data(), int(in.size()), &out[0], uint32_t(out.size()));
  std::vector<zov_ucs2> values;
  // The values are 1, 8, 15 and so on up to 65528, which is 9362 values in all. Surrogate values
  // are included.
  for (uint32_t v = 1; v < 0x10000; v += 7) values.push_back(zov_ucs2(v));
  zov_from_ucs2(h, values.data(), int(values.size()), &out[0], uint32_t(out.size()));
  std::string u8(512, '\0');
  // A fixed 10-byte UTF-8 text first goes through a UTF8 handle. The returned length n is then the
  // amount the damaged handle reads.
  int n = zov_to_utf8(zov_cs_new("UTF8"), "\xE4\xB8\xAD\xE2\x82\xAC\xF0\x9F\x98\x80", 10, &u8[0], 512);
  zov_from_utf8(h, u8.data(), n, &out[0], uint32_t(out.size()));
}

class ZovDamage : public zovtest::ZovTest {};

// Each generated table, read whole, must pass the check. The damage tests start from these images,
// so they have to be valid before they are cut or patched.
TEST_F(ZovDamage, GeneratedTablesPassTheCheck) {
  for (const char *name : {"ISO88591", "CP1252", "CP037", "CP932", "GBK", "BIG5", "EUCJP", "CP939",
                           "GB18030"}) {
    Loaded l(readTable(name));
    EXPECT_TRUE(l.valid) << name;
  }
}

TEST_F(ZovDamage, EveryTruncation) {
  for (const char *name : {"CP037", "CP1252", "CP939", "EUCJP", "GB18030", "CP932"}) {
    std::string image = readTable(name);
    // Every table has at least 1760 bytes, and every cut shorter than that must fail the check.
    ASSERT_GE(image.size(), 1760u);
    // Small tables at every length; large ones at every length of their
    // first 4 KB and last 512 bytes, and every 61st length between.
    for (size_t len = 0; len < image.size(); ++len) {
      // A table of up to 4096 bytes is tried at every length. In a longer one, a length such as
      // 4941 (61 × 81) is tried but 4942 is not, unless it lies within 512 bytes of the end.
      bool edge = len < 4096 || image.size() - len <= 512 || len % 61 == 0;
      if (!edge) continue;
      Loaded l(image.substr(0, len));
      if (len < 1760) {
        EXPECT_FALSE(l.valid) << name << " cut at " << len;
        continue;
      }
      // Cuts that pass are converted only at multiples of 61 or within 8 bytes of the full size.
      // This bounds the run time while still converting nearly complete images.
      if (l.valid && (len % 61 == 0 || image.size() - len <= 8)) convertEverything(&l.h);
    }
  }
}

// Writes v high byte first, so 0x1234 at offset 10 gives 0x12 at 10 and 0x34 at 11. The other
// three helpers use the same big-endian order.
void put16(std::string &s, size_t at, unsigned v) {
  s[at] = char(v >> 8);
  s[at + 1] = char(v);
}
void put32(std::string &s, size_t at, uint32_t v) {
  put16(s, at, v >> 16);
  put16(s, at + 2, v & 0xFFFF);
}
// Each byte is cast to uint8_t before shifting, so bytes of 0x80 and above are not sign-extended
// through char.
unsigned get16(const std::string &s, size_t at) {
  return unsigned(uint8_t(s[at])) << 8 | uint8_t(s[at + 1]);
}
uint32_t get32(const std::string &s, size_t at) { return get16(s, at) << 16 | get16(s, at + 2); }

// One damage case: the table to read, a description for the trace, an edit applied to a fresh copy
// of the image, and the check result expected afterwards.
struct Patch {
  const char *table;
  const char *what;
  void (*apply)(std::string &);
  bool valid;  // whether the check still passes (then conversion must be safe)
};

TEST_F(ZovDamage, BytePatches) {
  const Patch patches[] = {
      {"CP037", "mapping area far beyond the end", [](std::string &t) { put32(t, 0, 0xFFFFFFF0u); },
       false},
      {"CP037", "from-UCS row beyond the end", [](std::string &t) { put16(t, 224 + 2 * 0x4E, 0xFFFF); },
       false},
      {"CP037", "name without a terminator", [](std::string &t) { memset(&t[16], 'N', 22); }, true},
      {"CP932", "to-UCS row of a lead byte beyond the end",
       [](std::string &t) { put16(t, 736 + 2 * 0x82, 0xFFF0); }, false},
      {"CP932", "class 2 on a byte whose row is outside",
       [](std::string &t) {
         t[1248 + 0xA0] = 2;
         put16(t, 736 + 2 * 0xA0, 0xFFFF);
       },
       false},
      {"CP939", "double-byte row beyond the end", [](std::string &t) { put16(t, 736 + 2 * 0x44, 0xFFFE); },
       false},
      {"EUCJP", "prefix record with a count of 15",
       [](std::string &t) {
         // The edit follows the image's own offsets. The 32-bit word at 0 gives the mapping area.
         // The 16-bit entry at 224 + 2 * 0x4E selects a row there in 4-byte steps. That row's
         // entry at 4 * 0x02 selects a 16-byte record, whose field at offset 14 becomes 15.
         uint32_t map = get32(t, 0);
         size_t row = map + 4 * get16(t, 224 + 2 * 0x4E);
         unsigned p = get16(t, row + 4 * 0x02);
         put16(t, map + 16 * p + 14, 15);
       },
       false},
      {"EUCJP", "trie node with a huge count",
       [](std::string &t) {
         uint32_t map = get32(t, 0);
         // The 16-bit entry at 736 + 2 * 0x8F picks a 4-byte slot in the mapping area, and the
         // slot's first 16-bit field is set to 0xFFFF.
         put16(t, map + 4 * get16(t, 736 + 2 * 0x8F), 0xFFFF);
       },
       true},
      {"EUCJP", "trie node index beyond the end", [](std::string &t) { put16(t, 736 + 2 * 0xA4, 0xFFFE); },
       true},
      {"EUCJP", "class 200 on a lead byte", [](std::string &t) { t[1248 + 0xA4] = char(200); }, true},
      {"GB18030", "header word beyond the end",
       [](std::string &t) { put32(t, get16(t, 38) + 4, 0x7FFFFFFFu); }, false},
      {"GB18030", "area beyond the end", [](std::string &t) { put16(t, 38, 0xFFFF); }, false},
      {"GB18030", "block index entry beyond the records",
       [](std::string &t) {
         size_t area = get16(t, 38);
         // The offset skips the area's 32-byte start and a list of 16-bit words whose length is
         // the 32-bit count at area + 20. The sixth entry after that list is then overwritten.
         put16(t, area + 32 + 2 * get32(t, area + 20) + 2 * 5, 0xFFFF);
       },
       false},
      {"GB18030", "data index of every record far out",
       [](std::string &t) {
         // The to-records, their end mark and the from-records run to the end.
         size_t area = get16(t, 38);
         // Steps through whole 8-byte records to the end of the image and never touches a partial
         // record. Each record whose 16-bit field at offset 4 is 1 has its field at offset 6 set
         // to 0xFFF0.
         for (size_t r = area + 32 + 2 * get32(t, area + 16); r + 8 <= t.size(); r += 8)
           if (get16(t, r + 4) == 1) put16(t, r + 6, 0xFFF0);
       },
       true},
      {"GB18030", "records that never end",
       [](std::string &t) {
         size_t area = get16(t, 38), words = area + 32;
         size_t recs = words + 2 * get32(t, area);
         // Zeroes the first 16-bit field of every whole 8-byte record from the record start to the
         // end of the image.
         for (size_t r = recs; r + 8 <= t.size(); r += 8) put16(t, r, 0);
       },
       true},
  };
  // Each patch starts from a freshly read image, so edits never pile up. SCOPED_TRACE names the
  // table and damage in any failure.
  for (const Patch &p : patches) {
    SCOPED_TRACE(std::string(p.table) + ": " + p.what);
    std::string image = readTable(p.table);
    p.apply(image);
    Loaded l(image);
    EXPECT_EQ(l.valid, p.valid);
    // A patched image that still passes the check must also convert without reading outside its
    // exact-size buffer.
    if (l.valid) convertEverything(&l.h);
  }
}

TEST_F(ZovDamage, NameIsReadFromItsFieldOnly) {
  std::string image = readTable("CP037");
  // Bytes 16 to 37 become 22 'N's with no terminator, and the 10 bytes after them become 'X's. A
  // name read that runs past its field would pick up X's.
  memset(&image[16], 'N', 22);
  memset(&image[38], 'X', 10);
  // mkdtemp rewrites the trailing X's of the array in place, so the template must be a writable
  // array, not a string literal.
  char tmpl[] = "/tmp/zov-name-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::ofstream(dir + "/T", std::ios::binary) << image;
  // The table is opened by its file path, so the name comes from this patched image.
  zovtest::Cs h(zov_cs_new((dir + "/T").c_str()));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(std::string(h->name), std::string(22, 'N'));
  // Removes the temporary directory. The single quotes keep the path as one shell word.
  std::string cmd = "rm -rf '" + dir + "'";
  EXPECT_EQ(system(cmd.c_str()), 0);
}

}  // namespace
