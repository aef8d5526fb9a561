// Code-set handles: the built-in handles, the default and OS-locale code
// sets, canonical code-set names, the aliases file and the search for
// conversion-table files.
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "zov/lib/zov_internal.h"
#include "zov/lib/zov_members.h"
#include "zov/lib/zov_table.h"

namespace {

constexpr size_t kNameMax = 127;    // longest code-set name
constexpr size_t kPathMax = 255;    // longest table path
constexpr int kChainFiles = 5;      // a chain holds at most four links
constexpr size_t kLinkText = 32;    // bytes of a link's text in the default code set

zov_cs utf8Cs = {nullptr, ZOV_CS_UTF8, "UTF8", 0, 0, 0, 0, 0, nullptr};
zov_cs osCs = {nullptr, ZOV_CS_OS, "OS", 0, 0, 0, 0, 0, nullptr};
zov_cs_handle defCs = &osCs;
zov_cs_handle osLocCs = &osCs;

// Racing first calls run the set-up once; calls made by the set-up itself
// return at once and see the built-in handles.
std::atomic<bool> initialized{false};
std::mutex initMutex;
thread_local bool settingUp = false;

bool builtIn(zov_cs_handle h) { return h == &utf8Cs || h == &osCs; }

void upperCase(char *s) {
  for (; *s; ++s) *s = char(toupper(static_cast<unsigned char>(*s)));
}

// One line of the aliases file in pieces of at most size - 1 bytes, as
// fgets reads it. Returns false at the end.
bool nextPiece(const char *&p, const char *end, char *piece, size_t size) {
  if (p >= end) return false;
  size_t n = 0;
  while (p < end && n < size - 1) {
    char c = *p++;
    piece[n++] = c;
    if (c == '\n') break;
  }
  piece[n] = '\0';
  return true;
}

bool isSpace(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }

// Applies the first matching line of an aliases image to name.
void applyAliases(const char *text, size_t length, char *name, size_t size) {
  const char *p = text, *end = text + length;
  char line[128];
  while (nextPiece(p, end, line, sizeof line)) {
    if (line[0] == '#') continue;
    char *f = line;
    while (isSpace(*f)) ++f;
    char *fe = f;
    while (*fe && !isSpace(*fe)) ++fe;
    if (size_t(fe - f) != strlen(name) || strncmp(f, name, size_t(fe - f)) != 0) continue;
    char *s = fe;
    while (isSpace(*s)) ++s;
    char *se = s;
    while (*se && !isSpace(*se)) ++se;
    if (se == s || !isSpace(*se)) continue;
    size_t n = size_t(se - s) < size - 1 ? size_t(se - s) : size - 1;
    memmove(name, s, n);
    name[n] = '\0';
    return;
  }
}

unsigned char *readAliases(const std::string &path, size_t *size) {
  return zov_read_file(path.c_str(), ZOV_TABLE_LIMIT, size);
}

// Looks name up in the aliases file of ZOVDIR/codeset, ZOVDIR or the
// current directory.
void lookUpAlias(char *name, size_t size) {
  const char *dir = zov_get_dir();
  size_t n = 0, dl = strlen(dir);
  unsigned char *text = nullptr;
  if (dl > 0 && dl < 238) text = readAliases(std::string(dir) + "/codeset/aliases", &n);
  if (!text && dl > 0 && dl < 246) text = readAliases(std::string(dir) + "/aliases", &n);
  if (!text && !zov_secure()) text = readAliases("aliases", &n);
  if (!text) return;
  applyAliases(reinterpret_cast<const char *>(text), n, name, size);
  free(text);
}

// Canonical code-set name into buffer; a name over 127 characters gives the
// empty name.
void canonicalise(const char *name, char *buffer, size_t size) {
  if (size == 0) return;
  buffer[0] = '\0';
  if (strlen(name) > kNameMax) return;
  char work[kNameMax + 1];
  strcpy(work, name);
  upperCase(work);
  if (!strcmp(work, "DOS") || !strcmp(work, "WIN") || !strcmp(work, "OS")) {
    zov_os_codeset(work, sizeof work);
    upperCase(work);
  }
  const char *s = strncmp(work, "TARVEX", 6) == 0 ? work + 6 : work;
  size_t n = 0;
  for (; *s && n < size - 1; ++s)
    if (isalnum(static_cast<unsigned char>(*s))) buffer[n++] = *s;
  buffer[n] = '\0';
  lookUpAlias(buffer, size);
}

// The text of a link file in the default code set without control and
// white-space characters; false when it names no file in the same directory.
bool linkTarget(const unsigned char *bytes, size_t size, std::string &target) {
  char text[kLinkText];
  int n = zov_from_utf8(nullptr, reinterpret_cast<const char *>(bytes),
                        size > 0x7FFFFFFF ? 0x7FFFFFFF : int(size), text, sizeof text);
  target.clear();
  for (int i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (iscntrl(c) || isspace(c)) continue;
    if (c == '/' || c == '\\') return false;
    target += char(c);
  }
  return !target.empty();
}

// Follows a chain of at most four links from path to a sound table.
unsigned char *loadChain(std::string path, size_t *size) {
  for (int i = 0; i < kChainFiles; ++i) {
    unsigned char *image = zov_read_file(path.c_str(), ZOV_TABLE_LIMIT, size);
    if (!image) return nullptr;
    if (*size >= zov::kMinTable && memcmp(image + zov::kMagic, "ucv", 3) == 0) {
      if (zov_table_valid(image, *size, zov_table_type(image))) return image;
      free(image);
      return nullptr;
    }
    std::string target;
    bool ok = linkTarget(image, *size, target);
    free(image);
    if (!ok) return nullptr;
    size_t slash = path.find_last_of('/');
    path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + target;
    if (path.size() > kPathMax - 1) path.resize(kPathMax - 1);
  }
  return nullptr;
}

// Tries the search prefixes in order; the first that yields a table wins.
unsigned char *findTable(const char *name, size_t *size) {
  std::string prefixes[4];
  int count = 0;
  const char *dir = zov_get_dir();
  size_t dl = strlen(dir);
  if (dl > 0 && dl < 245) prefixes[count++] = std::string(dir) + "/codeset/";
  if (dl > 0 && dl < 253) prefixes[count++] = std::string(dir) + "/";
  const char *bin = zov_env_get("BINDIR", -1);
  if (bin && *bin && strlen(bin) < 234) prefixes[count++] = std::string(bin) + "/../generic/codeset/";
  if (!zov_secure() || name[0] == '/') prefixes[count++] = std::string();
  for (int i = 0; i < count; ++i) {
    if (prefixes[i].size() + strlen(name) + 2 > kPathMax) continue;
    unsigned char *image = loadChain(prefixes[i] + name, size);
    if (image) return image;
  }
  return nullptr;
}

void freeHandle(zov_cs_handle h) {
  if (!h || builtIn(h)) return;
  if (h == defCs) defCs = &osCs;
  if (h == osLocCs) osLocCs = &osCs;
  if (!h->shared) {
    free(h->table);
    free(h->gb_lookups);
  }
  free(h);
}

}  // namespace

extern "C" {

int zov_init(void) {
  if (initialized.load(std::memory_order_acquire) || settingUp) return 0;
  std::lock_guard<std::mutex> lock(initMutex);
  if (initialized.load(std::memory_order_relaxed)) return 0;
  settingUp = true;
  char name[kNameMax + 1];
  const char *wanted = zov_env_get("ZOV_CODESET", -1);
  canonicalise(wanted && *wanted ? wanted : "OS", name, sizeof name);
  defCs = zov_cs_new_or_os(name);
  zov_os_cs_name(name, sizeof name);
  osLocCs = zov_cs_new_or_os(name);
  settingUp = false;
  initialized.store(true, std::memory_order_release);
  return 0;
}

int zov_uninit(void) {
  std::lock_guard<std::mutex> lock(initMutex);
  if (!initialized.load(std::memory_order_relaxed)) return 0;
  initialized.store(false, std::memory_order_release);
  freeHandle(defCs);
  freeHandle(osLocCs);
  defCs = &osCs;
  osLocCs = &osCs;
  zov_env_release();
  return 0;
}

zov_cs_handle zov_handle_or_default(zov_cs_handle h) {
  if (h) return h;
  zov_init();
  return defCs;
}

zov_cs_handle zov_os_loc_cs(void) {
  zov_init();
  return osLocCs;
}

zov_cs_handle zov_cs_new(const char *name) {
  if (!name) return nullptr;
  char canonical[kNameMax + 1];
  if (strpbrk(name, "/\\")) {
    if (strlen(name) > kPathMax) return nullptr;
  } else {
    canonicalise(name, canonical, sizeof canonical);
    if (!canonical[0]) return nullptr;
    name = canonical;
  }
  if (!strcmp(name, "UTF8")) return &utf8Cs;
  size_t size = 0;
  unsigned char *table = findTable(name, &size);
  if (!table) return nullptr;
  zov_cs_handle h = static_cast<zov_cs_handle>(calloc(1, sizeof(zov_cs)));
  if (!h) {
    free(table);
    return nullptr;
  }
  h->table = table;
  h->table_size = uint32_t(size);
  h->type = uint16_t(zov_table_type(table));
  memcpy(h->name, table + zov::kName, zov::kNameField);
  h->name[strnlen(h->name, zov::kNameField)] = '\0';
  if (h->type == ZOV_CS_GB18030) h->gb_lookups = zov_gb18030_lookups(h);
  return h;
}

zov_cs_handle zov_cs_new_or_os(const char *name) {
  zov_cs_handle h = zov_cs_new(name);
  return h ? h : &osCs;
}

int zov_cs_free(zov_cs_handle h) {
  freeHandle(h);
  return 0;
}

zov_cs_handle zov_dup_handle(zov_cs_handle h) {
  h = zov_handle_or_default(h);
  zov_cs_handle copy = static_cast<zov_cs_handle>(malloc(sizeof(zov_cs)));
  if (!copy) return nullptr;
  *copy = *h;
  copy->from_shift = copy->to_shift = 0;
  copy->substitutions = 0;
  copy->shared = 1;
  return copy;
}

const void *zov_cs_table(zov_cs_handle h, uint32_t *size) {
  h = zov_handle_or_default(h);
  if (size) *size = h->table ? h->table_size : 0;
  return h->table;
}

int zov_set_def_cs(zov_cs_handle h) {
  zov_init();
  defCs = h ? h : &osCs;
  return 0;
}

zov_cs_handle zov_get_def_cs(void) { return zov_handle_or_default(nullptr); }

const char *zov_get_cs_name(zov_cs_handle h) { return zov_handle_or_default(h)->name; }

int zov_os_cs_name(char *buffer, uint32_t size) {
  canonicalise("OS", buffer, size);
  return 0;
}

unsigned zov_check_subs(zov_cs_handle h) {
  h = zov_handle_or_default(h);
  return __atomic_exchange_n(&h->substitutions, uint16_t(0), __ATOMIC_RELAXED);
}

const char *zov_get_dir(void) {
  const char *d = zov_env_get("ZOVDIR", ZOV_ENV_DIR);
  return d ? d : "";
}

int zov_set_dir(const char *directory) {
  return zov_env_put(ZOV_ENV_DIR, "ZOVDIR", directory ? directory : "");
}
}
