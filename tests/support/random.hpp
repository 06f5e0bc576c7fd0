// The seeded generator of the tests, the fuzzer's replay and the benchmark.
#pragma once

#include <cstdint>

namespace support {

// splitmix64: small, fast and the same on every platform, unlike the
// standard distributions, so that a seed names the same case everywhere.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state(seed) {}

  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }

  // Uniform enough in [0, n) for the small n of the tests; n > 0.
  std::uint64_t below(std::uint64_t n) { return next() % n; }

  // True with the given chance, in percent.
  bool chance(std::uint64_t percent) { return below(100) < percent; }

 private:
  std::uint64_t state;
};

}  // namespace support
