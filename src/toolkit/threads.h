// threads.h - the threads of a fit: one pool, opened by the outermost routine that shares
// work and used by every routine below it.  Internal to the package.
//
// A routine that shares work in parts opens a Threads scope for the threads it may use;
// the first scope on a thread starts the pool (threads - 1 workers beside the calling
// thread) and the scopes inside it find that pool open.  shareParts(parts, job) runs
// job(part) for part = 0 .. parts - 1 and returns when all are done: part 0 on the
// calling thread, part p on thread p % threads (thread 0 being the calling one).  Work
// shared from inside a part, on a worker or on the calling thread, runs inline; so
// blocks side by side on the pool, with kernels inside them, take no more threads than
// the pool has and wait on nothing but their own parts.  Work shared with no pool open
// gets a pool of `parts` threads for that one call, and where no pool can be had (no
// memory) every part runs inline.
//
// The workers wait for a piece spinning a while, then yielding, then asleep; a piece
// follows the last within microseconds while the sweeps run.  A worker that cannot be
// started leaves its parts to the calling thread, after part 0.  Which thread runs a part
// does not change what the part computes: callers whose parts write disjoint entries in
// a fixed order get the same bits on any number of threads.  Nothing here throws; this
// header includes nothing of the standard thread library, so that a wide compilation
// (widekernel.h) may use it.
#ifndef DORNELT_THREADS_H
#define DORNELT_THREADS_H

namespace dornelt {

// The most threads a pool has: 64 for the work and one that watches the blocks.
const int kPoolThreads = 65;  // settings.h checks that kMaxThreads fits

using PartCall = void (*)(const void *context, int part);

// call(context, part) for part = 0 .. parts - 1 on the pool open on this thread.
void shareParts(int parts, PartCall call, const void *context) noexcept;

template <class Job> void shareParts(int parts, const Job &job) noexcept {
  if (parts <= 1) {
    if (parts == 1) job(0);
    return;
  }
  shareParts(
      parts, [](const void *context, int part) { (*static_cast<const Job *>(context))(part); },
      &job);
}

// The threads that shareParts would run parts on now from this thread: the pool's
// started workers and the calling thread; 1 inside a part or without a pool.
int sharedThreads() noexcept;

// The scope of a pool of `threads` threads (at most kPoolThreads; 1 or less: none) on the
// calling thread, unless one is open there already or the thread is a pool's worker.
class Threads {
 public:
  explicit Threads(int threads) noexcept;
  ~Threads();
  Threads(const Threads &) = delete;
  Threads &operator=(const Threads &) = delete;

 private:
  void *opened_ = nullptr;  // the pool this scope started, if any
};

}  // namespace dornelt

#endif
