// FitLogo for a 64 x 64 and a 4096 x 4096 picture into a logo area of the same size, against
// the floor of any fit: take B x H bytes of zero-filled memory, copy B x H bytes into it,
// release it. The counter `ratio` is FitLogo time / floor time (goal: at most 2);
// `ratio_vs_reused` compares with a memset plus memcpy into a buffer kept from call to call, the
// bare memory traffic, for reference. All three run in every iteration, in rotating order.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/forms.h"
#include "engine/fit.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

void BM_FitLogoVsFloor(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  emb::LogoBitmap logo;
  logo.width = side;
  logo.height = side;
  logo.bytesPerRow = ((side + 15) / 16) * 2;
  logo.planes = 1;
  logo.bits = bench::PictureRows(side, side, logo.bytesPerRow);
  const int B = (side + 7) / 8, H = side;
  const std::size_t count = static_cast<std::size_t>(B) * H;

  {
    emb::SlotImage image;
    if (emb::FitLogo(B, H, logo, image) != emb::LogoPasted || image.bytes.size() != count ||
        std::memcmp(image.bytes.data(), logo.bits.data(), count) != 0) {
      state.SkipWithError("FitLogo did not return the picture unchanged");
      return;
    }
  }

  // Calls per timed batch, so that a batch is well above the clock's resolution.
  const int calls = count < 65536 ? 2000 : 1;
  std::vector<unsigned char> reused(count);
  double fitTotal = 0, floorTotal = 0, reusedTotal = 0;
  std::int64_t round = 0;
  for (auto _ : state) {
    double fitTime = 0, floorTime = 0, reusedTime = 0;
    for (int step = 0; step < 3; ++step) {
      const int which = static_cast<int>((step + round) % 3);
      const Clock::time_point start = Clock::now();
      for (int i = 0; i < calls; ++i) {
        if (which == 0) {
          emb::SlotImage image;
          benchmark::DoNotOptimize(emb::FitLogo(B, H, logo, image));
          benchmark::DoNotOptimize(image.bytes.data());
        } else if (which == 1) {
          void* block = std::calloc(count, 1);
          benchmark::DoNotOptimize(block);
          std::memcpy(block, logo.bits.data(), count);
          benchmark::ClobberMemory();
          std::free(block);
        } else {
          std::memset(reused.data(), 0, count);
          benchmark::ClobberMemory();
          std::memcpy(reused.data(), logo.bits.data(), count);
          benchmark::ClobberMemory();
        }
      }
      const double seconds = Seconds(start, Clock::now()) / calls;
      (which == 0 ? fitTime : which == 1 ? floorTime : reusedTime) = seconds;
    }
    ++round;
    fitTotal += fitTime;
    floorTotal += floorTime;
    reusedTotal += reusedTime;
    state.SetIterationTime(fitTime);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["fit_us"] = fitTotal / n * 1e6;
  state.counters["floor_us"] = floorTotal / n * 1e6;
  state.counters["reused_us"] = reusedTotal / n * 1e6;
  state.counters["ratio"] = fitTotal / floorTotal;
  state.counters["ratio_vs_reused"] = fitTotal / reusedTotal;
  state.SetLabel("goal: ratio <= 2");
}
BENCHMARK(BM_FitLogoVsFloor)
    ->Arg(64)
    ->Arg(4096)
    ->UseManualTime()  // the time of one FitLogo call
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1000)
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
