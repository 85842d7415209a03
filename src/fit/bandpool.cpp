// The pool of threads for banded pieces of work (bandpool.h).
#include "bandpool.h"

namespace dornelt {

namespace {

// Checks of a counter before each further check yields the processor: a piece follows
// the last one within microseconds while the sweeps run, and a worker that yields at
// once would be slow to wake.
const int kSpins = 20000;

template <class Ready> void waitFor(const Ready &ready) noexcept {
  // No pause instruction in the loop: under a hypervisor a loop of them can make the
  // processor be taken away for microseconds.
  for (int k = 0; !ready(); ++k)
    if (k >= kSpins) std::this_thread::yield();
}

}  // namespace

BandPool::BandPool(int threads) noexcept {
  threads_ = threads < 1 ? 1 : (threads > kMostParts ? kMostParts : threads);
  for (int t = 1; t < threads_; ++t) {
    try {
      pool_[t] = std::thread(&BandPool::work, this, t);
      started_[t] = true;
      ++workers_;
    } catch (...) {  // std::system_error when no thread can be had: the part is ours
      started_[t] = false;
    }
  }
}

BandPool::~BandPool() {
  quit_.store(true, std::memory_order_relaxed);
  generation_.fetch_add(1, std::memory_order_release);
  for (int t = 1; t < threads_; ++t)
    if (started_[t]) pool_[t].join();
}

void BandPool::work(int part) noexcept {
  unsigned seen = 0;
  for (;;) {
    waitFor([&] { return generation_.load(std::memory_order_acquire) != seen; });
    seen = generation_.load(std::memory_order_acquire);
    if (quit_.load(std::memory_order_relaxed)) return;
    if (part < parts_) call_(context_, part);
    slots_[part].done.store(seen, std::memory_order_release);
  }
}

void BandPool::runParts(int parts, Call call, const void *context) noexcept {
  if (parts > threads_) parts = threads_;
  // Every worker has counted itself done with the last piece: the fields are free.
  call_ = call;
  context_ = context;
  parts_ = parts;
  const unsigned g = generation_.load(std::memory_order_relaxed) + 1;
  generation_.store(g, std::memory_order_release);
  call(context, 0);
  for (int t = 1; t < parts; ++t)
    if (!started_[t]) call(context, t);
  for (int t = 1; t < threads_; ++t)
    if (started_[t])
      waitFor([&] { return slots_[t].done.load(std::memory_order_acquire) == g; });
}

}  // namespace dornelt
