// Shared by the fuzz targets: reading doubles from the input and failing loudly.
#ifndef DORNELT_FUZZ_UTIL_H
#define DORNELT_FUZZ_UTIL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Hands out the input 8 bytes at a time as raw doubles (any bit pattern: NaN, infinity,
// subnormals), then zeros once the input is used up.
struct ByteReader {
  const std::uint8_t *data;
  std::size_t size;
  double nextDouble() {
    unsigned char b[8] = {0};
    const std::size_t take = size < 8 ? size : 8;
    std::memcpy(b, data, take);
    data += take;
    size -= take;
    double v;
    std::memcpy(&v, b, sizeof v);
    return v;
  }
  std::uint8_t nextByte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
};

// A broken property is a crash, so that libFuzzer keeps the input.
#define FUZZ_CHECK(cond)                                                          \
  do {                                                                            \
    if (!(cond)) {                                                                \
      std::fprintf(stderr, "property failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
      std::abort();                                                               \
    }                                                                             \
  } while (0)

inline bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

#endif
