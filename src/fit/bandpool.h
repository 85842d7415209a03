// bandpool.h - a pool of threads for work that comes in many short pieces (a column's
// products and writes), each split in fixed bands.  Internal to the package.
//
// The workers are started once and live as long as the pool; between pieces they wait
// on a counter, spinning a while and then yielding, never sleeping on the system.  A
// piece is run(parts, job): job(part) for part = 0 .. parts - 1, part 0 on the calling
// thread, every other on the worker of that number, all done before run returns.  A
// worker that could not be started leaves its part to the calling thread, after part 0.
// Which thread runs a part does not change what the part computes: a caller whose parts
// write disjoint entries in a fixed order gets the same bits on any number of threads.
#ifndef DORNELT_BANDPOOL_H
#define DORNELT_BANDPOOL_H

#include <atomic>
#include <thread>

namespace dornelt {

class BandPool {
 public:
  // The most parts of a piece: threads - 1 workers and the calling thread.
  static const int kMostParts = 64;

  // A pool for pieces of up to `threads` parts (at most kMostParts; 1 or less: no
  // workers, every part on the calling thread).
  explicit BandPool(int threads) noexcept;
  ~BandPool();
  BandPool(const BandPool &) = delete;
  BandPool &operator=(const BandPool &) = delete;

  int threads() const noexcept { return threads_; }

  // job(part) for part = 0 .. parts - 1 (parts at most threads()).  job must not throw.
  template <class Job> void run(int parts, const Job &job) noexcept {
    if (parts <= 1 || workers_ == 0) {
      for (int t = 0; t < parts; ++t) job(t);
      return;
    }
    runParts(parts, [](const void *context, int part) { (*static_cast<const Job *>(context))(part); },
             &job);
  }

 private:
  using Call = void (*)(const void *context, int part);
  void runParts(int parts, Call call, const void *context) noexcept;
  void work(int part) noexcept;

  int threads_ = 1;
  int workers_ = 0;  // started
  std::thread pool_[kMostParts];
  bool started_[kMostParts] = {};
  // The piece: published by a new generation, done when every worker has set its own
  // slot to that generation (a line of its own each, so that no two threads write one).
  struct alignas(64) Slot {
    std::atomic<unsigned> done{0};
  };
  Call call_ = nullptr;
  const void *context_ = nullptr;
  int parts_ = 0;
  std::atomic<bool> quit_{false};
  alignas(64) std::atomic<unsigned> generation_{0};
  Slot slots_[kMostParts];
};

}  // namespace dornelt

#endif
