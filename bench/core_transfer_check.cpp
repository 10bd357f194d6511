// How fast a HEX file is checked before the flash is erased.

#include <benchmark/benchmark.h>

#include <string>

#include "core/transfer/hex_file.h"

using namespace vantrel;

namespace {

// `megabytes` of HEX text: data records of `width` bytes, an extended
// address record before every 64 KiB, then the end-of-file record.
std::string hex_image(std::size_t megabytes, unsigned width) {
  static const char* digits = "0123456789ABCDEF";
  std::string text;
  text.reserve(megabytes << 20 | 4096);
  auto put = [&](unsigned count, unsigned address, unsigned type, auto data) {
    unsigned sum = count + (address >> 8) + (address & 0xFF) + type;
    auto byte = [&](unsigned b) {
      text += digits[b >> 4 & 15];
      text += digits[b & 15];
    };
    text += ':';
    byte(count);
    byte(address >> 8);
    byte(address & 0xFF);
    byte(type);
    for (unsigned i = 0; i < count; ++i) {
      const unsigned b = data(i) & 0xFF;
      sum += b;
      byte(b);
    }
    byte(-sum & 0xFF);
    text += "\r\n";
  };
  unsigned x = 12345;
  for (unsigned segment = 0; text.size() < (megabytes << 20); ++segment) {
    put(2, 0, 0x04, [&](unsigned i) { return i ? segment & 0xFF : segment >> 8 & 0xFF; });
    for (unsigned address = 0; address + width <= 0x10000 && text.size() < (megabytes << 20);
         address += width)
      put(width, address, 0x00, [&](unsigned) { return x = x * 1103515245 + 12345, x >> 16; });
  }
  put(0, 0, 0x01, [](unsigned) { return 0u; });
  return text;
}

void BM_CheckHex(benchmark::State& state) {
  const std::string text = hex_image(64, static_cast<unsigned>(state.range(0)));
  for (auto _ : state) {
    HexCheck check = check_hex_text(text);
    if (!check.ok()) state.SkipWithError("the generated image did not pass");
    benchmark::DoNotOptimize(check);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

}  // namespace

// Record widths: 16 bytes (the usual), 32 (long lines, split when loading).
BENCHMARK(BM_CheckHex)->Arg(16)->Arg(32)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
