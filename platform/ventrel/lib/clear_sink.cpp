/*
 * Implements the custom BIO behind vtrClearSink. A Sink holding one fixed buffer is attached as
 * the BIO's data, writes append to it, and destroying the BIO cleanses and frees it.
 * vtrClearSinkTake detaches the buffer, so destroy then frees only the Sink.
 */
#include "clear_sink.h"

#include <openssl/crypto.h>

#include <cstring>
#include <new>

namespace {

struct Sink {
  unsigned char *data;
  size_t len, capacity;  // one byte of the capacity stays free for a NUL
};

Sink *sinkOf(BIO *b) { return static_cast<Sink *>(BIO_get_data(b)); }

int sinkWrite(BIO *b, const char *in, int n) {
  Sink *s = sinkOf(b);
  // A write must leave one byte free. With capacity 11 and len 4, writing 7 fails (7 >= 7), while
  // writing 6 brings len to 10.
  if (n < 0 || s == nullptr || s->data == nullptr || static_cast<size_t>(n) >= s->capacity - s->len) return -1;
  std::memcpy(s->data + s->len, in, static_cast<size_t>(n));
  s->len += static_cast<size_t>(n);
  return n;
}

// Flush reports success so that writers that flush don't fail; every other control returns 0.
long sinkCtrl(BIO *, int cmd, long, void *) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

int sinkDestroy(BIO *b) {
  Sink *s = sinkOf(b);
  if (s == nullptr) return 1;
  if (s->data != nullptr) {
    // Only the first len bytes ever held data, so only they are cleansed.
    OPENSSL_cleanse(s->data, s->len);
    OPENSSL_free(s->data);
  }
  delete s;
  BIO_set_data(b, nullptr);
  return 1;
}

const BIO_METHOD *sinkMethod() {
  static BIO_METHOD *const method = [] {
    BIO_METHOD *m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "ventrel clear sink");
    if (m != nullptr && (!BIO_meth_set_write(m, sinkWrite) || !BIO_meth_set_ctrl(m, sinkCtrl) ||
                         !BIO_meth_set_destroy(m, sinkDestroy))) {
      BIO_meth_free(m);
      m = nullptr;
    }
    return m;
  }();
  return method;
}

}  // namespace

VtrBio vtrClearSink(size_t room) {
  const BIO_METHOD *method = sinkMethod();
  VtrBio b(method != nullptr ? BIO_new(method) : nullptr, BIO_free);
  // room + 1 would wrap to 0 for SIZE_MAX, so that size is refused.
  if (!b || room == static_cast<size_t>(-1)) throw std::bad_alloc();
  auto *s = new Sink{static_cast<unsigned char *>(OPENSSL_malloc(room + 1)), 0, room + 1};
  BIO_set_data(b.get(), s);  // freed with the BIO from here on
  if (s->data == nullptr) throw std::bad_alloc();
  BIO_set_init(b.get(), 1);
  return b;
}

unsigned char *vtrClearSinkData(BIO *sink, size_t *len) {
  Sink *s = sinkOf(sink);
  *len = s->len;
  return s->data;
}

char *vtrClearSinkTake(BIO *sink, size_t *len, size_t *capacity) {
  Sink *s = sinkOf(sink);
  *len = *capacity = 0;
  if (s->len == 0) return nullptr;
  char *data = reinterpret_cast<char *>(s->data);
  *len = s->len;
  *capacity = s->capacity;
  s->data = nullptr;
  // With data null, sinkDestroy frees only the Sink and leaves the taken buffer to the caller.
  s->len = s->capacity = 0;
  return data;
}
