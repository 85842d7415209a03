// certbands.h - a pass of the certificate over the columns of a pair on threads, with the
// same bits for every thread count.  The columns fall in fixed chunks of kCertChunk; a
// chunk's partial takes its columns in order, as one running pass over their entries,
// formed by one thread, and the chunks' partials are merged in order on the calling
// thread, whatever the number of threads.  A pair of at most kCertChunk columns is one
// chunk: its sums are those of one pass in column-major order, as R's sum() takes them.
// Nothing is allocated.  Plain C++, for the certificate's own sources.
#ifndef DORNELT_CERTBANDS_H
#define DORNELT_CERTBANDS_H

#include "dense.h"
#include "threads.h"

namespace dornelt {

// Columns of a chunk, and the most chunks (of the largest order, 46340).
const int kCertChunk = 128;
const int kCertChunks = (46340 + kCertChunk - 1) / kCertChunk;
// Below this order a pass runs on the calling thread alone: its columns cost less than
// starting the threads.
const int kCertBandOrder = 256;

// The partial of columns 0 .. n - 1: column(j, p) adds column j to the partial p of its
// chunk (identity at the chunk's start), merge(into, from) takes a chunk's partial into
// the total, and the chunks are shared among `threads` threads in contiguous runs
// (threads.h).
template <class Partial, class Column, class Merge>
Partial certColumnPass(int n, int threads, const Partial &identity, const Column &column,
                       const Merge &merge) noexcept {
  struct Context {
    const Partial *identity;
    const Column *column;
    const Merge *merge;
    Partial *chunks;
    int n, count, parts;
  };
  Partial chunks[kCertChunks];
  const int count = n > 0 ? (n + kCertChunk - 1) / kCertChunk : 0;
  int parts = threads < 1 ? 1 : threads;
  if (parts > kMaxThreads) parts = kMaxThreads;
  if (n < kCertBandOrder || count > kCertChunks) parts = 1;
  if (parts > count) parts = count > 0 ? count : 1;
  const Context context{&identity, &column, &merge, chunks, n, count, parts};
  auto run = [](const void *raw, int part) {
    const Context &c = *static_cast<const Context *>(raw);
    const int per = (c.count + c.parts - 1) / c.parts;
    const int k0 = part * per, k1 = k0 + per < c.count ? k0 + per : c.count;
    for (int k = k0; k < k1; ++k) {
      Partial into = *c.identity;
      const int j1 = (k + 1) * kCertChunk < c.n ? (k + 1) * kCertChunk : c.n;
      for (int j = k * kCertChunk; j < j1; ++j) (*c.column)(j, into);
      c.chunks[k] = into;
    }
  };
  Partial total = identity;
  if (count > kCertChunks) {  // beyond the largest order: one chunk
    Partial all = identity;
    for (int j = 0; j < n; ++j) column(j, all);
    merge(total, all);
    return total;
  }
  if (parts == 1) run(&context, 0);
  else shareParts(parts, run, &context);
  for (int k = 0; k < count; ++k) merge(total, chunks[k]);
  return total;
}

}  // namespace dornelt

#endif
