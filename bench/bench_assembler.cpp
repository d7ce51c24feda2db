// Frame assembler throughput over a receive-like stream, against memcpy of
// the same stream in the same pieces (what the receive itself costs).
//
// The stream holds texts, ticks, replies of 16..8192 bytes and bare heads,
// with a few garbage bytes between some frames, cut into pieces of 1..8192
// bytes at random points (fixed seed). Garbage never holds 0xAA, so it can
// never complete a sync on its own and every frame is recovered: the
// assembler's run checks that it saw them all.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "compare.h"
#include "link/frame_assembler.h"
#include "link/wire.h"

namespace {

constexpr std::size_t kStreamBytes = 4 << 20;

struct Stream {
  std::vector<uint8_t> bytes;
  std::vector<std::size_t> pieces;  // sizes, in order, summing to bytes.size()
  uint64_t frames = 0;
};

// Appends one inbound frame of `length` bytes with `code`; the rest is noise.
void AppendFrame(std::vector<uint8_t>& out, uint32_t length, int32_t code, std::mt19937& rng) {
  const std::size_t at = out.size();
  out.resize(at + length);
  uint8_t* f = out.data() + at;
  for (uint32_t i = 16; i < length; ++i) f[i] = static_cast<uint8_t>(rng());
  cx::PutU32(f + 0, cx::kSyncWord);
  cx::PutU32(f + 4, length);
  cx::PutU32(f + cx::kInboundSequenceOffset, static_cast<uint32_t>(rng()));
  cx::PutU32(f + cx::kInboundCodeOffset, static_cast<uint32_t>(code));
}

Stream MakeStream() {
  std::mt19937 rng(20240611);
  const auto below = [&rng](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  Stream s;
  while (s.bytes.size() < kStreamBytes) {
    switch (below(5)) {
      case 0: AppendFrame(s.bytes, 28 + 2 * (1 + below(257)), 134, rng); break;  // message text
      case 1: AppendFrame(s.bytes, 28 + 2 * (1 + below(257)), 156, rng); break;  // command text
      case 2: AppendFrame(s.bytes, 36, 242, rng); break;                         // process tick
      case 3: AppendFrame(s.bytes, 16 + below(8192 - 16 + 1), 231, rng); break;  // reply
      default: AppendFrame(s.bytes, 16, 0, rng); break;                          // bare head
    }
    ++s.frames;
    if (below(4) == 0)
      for (uint32_t n = 1 + below(64); n > 0; --n) {
        const uint8_t b = static_cast<uint8_t>(rng());
        s.bytes.push_back(b == 0xAA ? 0x00 : b);
      }
  }
  for (std::size_t left = s.bytes.size(); left > 0;) {
    const std::size_t piece = std::min<std::size_t>(left, 1 + below(cx::kMaxFrameBytes));
    s.pieces.push_back(piece);
    left -= piece;
  }
  return s;
}

const Stream& TheStream() {
  static const Stream s = MakeStream();
  return s;
}

void BM_Assembler(benchmark::State& state) {
  const Stream& s = TheStream();
  cx::FrameAssembler assembler;
  uint64_t frames = 0;
  uint64_t frameBytes = 0;
  const auto count = [&](const uint8_t* frame, uint32_t length) {
    benchmark::DoNotOptimize(frame);
    ++frames;
    frameBytes += length;
    return true;
  };
  for (auto _ : state) {
    const uint8_t* p = s.bytes.data();
    for (const std::size_t piece : s.pieces) {
      assembler.Feed(p, piece, count);
      p += piece;
    }
  }
  if (frames != s.frames * state.iterations() || assembler.badLengths() != 0)
    state.SkipWithError("assembler lost frames");
  state.SetBytesProcessed(static_cast<int64_t>(s.bytes.size()) * state.iterations());
  state.counters["frames_per_pass"] = static_cast<double>(s.frames);
}

void BM_MemcpyBaseline(benchmark::State& state) {
  const Stream& s = TheStream();
  static uint8_t receiveBuffer[cx::kMaxFrameBytes];
  for (auto _ : state) {
    const uint8_t* p = s.bytes.data();
    for (const std::size_t piece : s.pieces) {
      std::memcpy(receiveBuffer, p, piece);
      benchmark::ClobberMemory();
      p += piece;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(s.bytes.size()) * state.iterations());
}

BENCHMARK(BM_Assembler);
BENCHMARK(BM_MemcpyBaseline);

}  // namespace

int main(int argc, char** argv) {
  cxbench::Recorder recorder;
  if (!cxbench::RunBenchmarks(argc, argv, recorder)) return 1;
  const auto assembler = recorder.Counter("BM_Assembler", "bytes_per_second");
  const auto memcpyRate = recorder.Counter("BM_MemcpyBaseline", "bytes_per_second");
  if (!assembler || !memcpyRate) {
    std::fputs("no comparison: a benchmark did not run or failed\n", stderr);
    return 1;
  }
  std::printf("assembler %.2f GB/s, memcpy %.2f GB/s, ratio %.2f (goal: assembler >= 1 GB/s)\n", *assembler / 1e9,
              *memcpyRate / 1e9, *assembler / *memcpyRate);
  return 0;
}
