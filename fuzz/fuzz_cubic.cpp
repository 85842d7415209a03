// rootsofCubic then minucdobj on arbitrary doubles, as one off-diagonal coordinate step
// uses them: the count is 1 to 3, slots past the count are untouched and the chosen
// value is one of the roots written, bit for bit.
#include "dornelt.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  ByteReader in{data, size};
  double c[4];
  for (double &v : c) v = in.nextDouble();
  const double quadA = in.nextDouble(), quadB = in.nextDouble(), quadC = in.nextDouble();
  const double mu = in.nextDouble(), center = in.nextDouble(), rho = in.nextDouble();

  const double sentinel = -1234.5;
  double roots[3] = {sentinel, sentinel, sentinel};
  const int count = rootsofCubic(c[0], c[1], c[2], c[3], roots);
  FUZZ_CHECK(count >= 1 && count <= 3);
  for (int i = count; i < 3; ++i) FUZZ_CHECK(sameBits(roots[i], sentinel));

  const double chosen = minucdobj(roots, count, quadA, quadB, quadC, mu, center, rho);
  bool isCandidate = false;
  for (int i = 0; i < count; ++i) isCandidate = isCandidate || sameBits(chosen, roots[i]);
  FUZZ_CHECK(isCandidate);
  return 0;
}
