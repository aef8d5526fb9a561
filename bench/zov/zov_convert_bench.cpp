// Converters against iconv on the same 4 KB text, both directions between
// UTF-8 and a code set. Each iteration times one conversion by each. Goal:
// at least iconv's speed (our time at most its time); for GB18030 and CP939
// at least 0.8 of it.
// Run from the build tree: the tables are the generated ones.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdlib>
#include <string>

#include "side_by_side.h"
#include "zov/lib/zov_cs.h"

namespace {

struct Sample {
  const char *cs;
  const char *text;  // UTF-8, repeated to 4 KB
  double goal;       // highest acceptable ours/iconv time
};

const Sample kSamples[] = {
    {"ISO88591", "Déjà vu: naïve façade, größer Übermaß; señor, ¿qué pasó? ", 1},
    {"CP1047", "The quick brown fox jumps over the lazy dog [0123456789]. ", 1},
    {"CP932", "東京都の天気は晴れ、気温は二十度です。Tokyo ｱｲｳ 123. ", 1},
    {"CP939", "東京都の天気は晴れ、気温は二十度です。Tokyo 123. ", 1 / 0.8},
    {"GB18030", "北京今天天气晴朗，气温二十度。Beijing 2026 €😀. ", 1 / 0.8},
};

std::string fourKb(const char *text) {
  std::string s;
  while (s.size() < 4096) s += text;
  return s;
}

class Pair {
 public:
  Pair(const Sample &s, bool fromUtf8) : fromUtf8_(fromUtf8) {
    zov_set_dir(ZOV_BENCH_ZOVDIR);
    h_ = zov_cs_new(s.cs);
    cd_ = fromUtf8 ? iconv_open(s.cs, "UTF-8") : iconv_open("UTF-8", s.cs);
    std::string u8 = fourKb(s.text);
    if (fromUtf8) {
      input_ = u8;
    } else {
      input_.resize(u8.size() * 2);
      input_.resize(size_t(zov_from_utf8(h_, u8.data(), int(u8.size()), &input_[0],
                                         uint32_t(input_.size()))));
    }
    out_.resize(input_.size() * 4);
  }
  ~Pair() {
    zov_cs_free(h_);
    if (cd_ != iconv_t(-1)) iconv_close(cd_);
  }
  bool ok() const { return h_ && cd_ != iconv_t(-1); }
  size_t bytes() const { return input_.size(); }

  void ours() {
    int n = fromUtf8_ ? zov_from_utf8(h_, input_.data(), int(input_.size()), &out_[0], uint32_t(out_.size()))
                      : zov_to_utf8(h_, input_.data(), int(input_.size()), &out_[0], uint32_t(out_.size()));
    benchmark::DoNotOptimize(n);
  }
  void peer() {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char *in = &input_[0], *out = &out_[0];
    size_t il = input_.size(), ol = out_.size();
    iconv(cd_, &in, &il, &out, &ol);
    iconv(cd_, nullptr, nullptr, &out, &ol);
    benchmark::DoNotOptimize(ol);
  }

 private:
  bool fromUtf8_;
  zov_cs_handle h_;
  iconv_t cd_;
  std::string input_, out_;
};

void BM_Convert(benchmark::State &state, const Sample &s, bool fromUtf8) {
  Pair p(s, fromUtf8);
  if (!p.ok()) {
    state.SkipWithError("code set not available");
    return;
  }
  SideBySide pair;
  for (auto _ : state) {
    state.SetIterationTime(pair.ours([&] { p.ours(); }));
    pair.peer([&] { p.peer(); });
  }
  state.SetBytesProcessed(int64_t(state.iterations() * p.bytes()));
  pair.report(state, s.goal);
}

int registerAll() {
  for (const Sample &s : kSamples) {
    benchmark::RegisterBenchmark((std::string("FromUtf8/") + s.cs).c_str(), BM_Convert, s, true)
        ->UseManualTime();
    benchmark::RegisterBenchmark((std::string("ToUtf8/") + s.cs).c_str(), BM_Convert, s, false)
        ->UseManualTime();
  }
  return 0;
}
const int registered = registerAll();

}  // namespace
