// The threads of a fit (threads.h).
#include "threads.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>


namespace dornelt {

namespace {

// Checks of a counter before each further check yields the processor, and the time a
// waiting worker yields before it sleeps: a piece follows the last one within
// microseconds while the sweeps run, and a worker that yields or sleeps at once would be
// slow to wake.
const int kSpins = 20000;
const double kYieldSeconds = 2e-3;

// One worker: its pieces by generation (a line of its own each, so that no two threads
// write one).
struct alignas(64) Worker {
  std::atomic<unsigned> posted{0};  // the last piece given to it
  std::atomic<unsigned> done{0};    // the last piece it finished
  std::atomic<bool> asleep{false};
  std::mutex lock;
  std::condition_variable wake;
  std::thread thread;
  bool started = false;
};

class Pool {
 public:
  explicit Pool(int threads) noexcept;
  ~Pool();
  int started() const noexcept { return started_; }
  bool busy() const noexcept { return busy_; }
  void run(int parts, PartCall call, const void *context) noexcept;

 private:
  void work(int slot) noexcept;
  // The parts of slot `slot`: slot, slot + threads_, ...
  void runSlot(int slot) const noexcept {
    for (int part = slot; part < parts_; part += threads_) call_(context_, part);
  }

  int threads_ = 1;  // slots: the calling thread and threads_ - 1 workers
  int started_ = 1;  // the calling thread and the workers started
  PartCall call_ = nullptr;
  const void *context_ = nullptr;
  int parts_ = 0;
  unsigned generation_ = 0;
  bool busy_ = false;
  std::atomic<bool> quit_{false};
  Worker workers_[kPoolThreads];
};

// The pool whose scope is open on this thread, and whether this thread is a worker.
thread_local Pool *current = nullptr;
thread_local bool onWorker = false;

template <class Ready> void spinFor(const Ready &ready) noexcept {
  // No pause instruction in the loop: under a hypervisor a loop of them can make the
  // processor be taken away for microseconds.
  for (int k = 0; !ready(); ++k)
    if (k >= kSpins) std::this_thread::yield();
}

Pool::Pool(int threads) noexcept {
  threads_ = threads < 1 ? 1 : (threads > kPoolThreads ? kPoolThreads : threads);
  for (int t = 1; t < threads_; ++t) {
    try {
      workers_[t].thread = std::thread(&Pool::work, this, t);
      workers_[t].started = true;
      ++started_;
    } catch (...) {  // std::system_error when no thread can be had: its parts are ours
      workers_[t].started = false;
    }
  }
}

Pool::~Pool() {
  quit_.store(true);
  ++generation_;
  for (int t = 1; t < threads_; ++t) {
    Worker &w = workers_[t];
    if (!w.started) continue;
    w.posted.store(generation_);
    { std::lock_guard<std::mutex> hold(w.lock); }
    w.wake.notify_one();
    w.thread.join();
  }
}

void Pool::work(int slot) noexcept {
  onWorker = true;
  Worker &w = workers_[slot];
  unsigned seen = 0;
  for (;;) {
    // Spinning, then yielding, then asleep until the next piece is posted.  The sleeper
    // says so before its last look at `posted`, and the poster looks at `asleep` after
    // posting (both sequentially consistent), so no piece goes unseen.
    const auto since = std::chrono::steady_clock::now();
    for (int k = 0; w.posted.load(std::memory_order_acquire) == seen; ++k) {
      if (k < kSpins) continue;
      std::this_thread::yield();
      if ((k & 63) != 0) continue;
      const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - since;
      if (waited.count() < kYieldSeconds) continue;
      std::unique_lock<std::mutex> hold(w.lock);
      w.asleep.store(true);
      while (w.posted.load() == seen) w.wake.wait(hold);
      w.asleep.store(false);
    }
    seen = w.posted.load(std::memory_order_acquire);
    if (quit_.load()) return;
    runSlot(slot);
    w.done.store(seen, std::memory_order_release);
  }
}

void Pool::run(int parts, PartCall call, const void *context) noexcept {
  busy_ = true;
  call_ = call;
  context_ = context;
  parts_ = parts;
  const unsigned g = ++generation_;
  const int used = parts < threads_ ? parts : threads_;
  for (int t = 1; t < used; ++t) {
    Worker &w = workers_[t];
    if (!w.started) continue;
    w.posted.store(g);
    if (w.asleep.load()) {
      { std::lock_guard<std::mutex> hold(w.lock); }
      w.wake.notify_one();
    }
  }
  runSlot(0);
  for (int t = 1; t < used; ++t)
    if (!workers_[t].started) runSlot(t);
  for (int t = 1; t < used; ++t) {
    const Worker &w = workers_[t];
    if (w.started) spinFor([&] { return w.done.load(std::memory_order_acquire) == g; });
  }
  busy_ = false;
}

// A pool (aligned in a room a little larger, whose start is kept just before it), or null
// when there is no room.  Its room is the threads' own, not a computation's scratch, and
// comes from malloc as theirs does: without it the parts run inline, so that no fit
// depends on it and the fault-injection build, which fails the scratch allocations in
// turn to see each one end its call, does not reach it.
Pool *openPool(int threads) noexcept {
  const std::size_t align = alignof(Pool);
  unsigned char *room = static_cast<unsigned char *>(std::malloc(sizeof(Pool) + 2 * align));
  if (room == nullptr) return nullptr;
  const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(room) + sizeof(void *);
  unsigned char *at = room + (first + align - 1) / align * align -
                      reinterpret_cast<std::uintptr_t>(room);
  reinterpret_cast<void **>(at)[-1] = room;
  return new (at) Pool(threads);
}

void closePool(Pool *pool) noexcept {
  void *room = reinterpret_cast<void **>(pool)[-1];
  pool->~Pool();
  std::free(room);
}

}  // namespace

void shareParts(int parts, PartCall call, const void *context) noexcept {
  if (parts <= 0) return;
  Pool *pool = current;
  if (parts == 1 || onWorker || (pool != nullptr && (pool->busy() || pool->started() == 1))) {
    for (int part = 0; part < parts; ++part) call(context, part);
    return;
  }
  if (pool != nullptr) {
    pool->run(parts, call, context);
    return;
  }
  // No pool open: one for this call.
  pool = openPool(parts);
  if (pool == nullptr) {
    for (int part = 0; part < parts; ++part) call(context, part);
    return;
  }
  current = pool;
  pool->run(parts, call, context);
  current = nullptr;
  closePool(pool);
}

int sharedThreads() noexcept {
  const Pool *pool = current;
  if (onWorker || pool == nullptr || pool->busy()) return 1;
  return pool->started();
}

Threads::Threads(int threads) noexcept {
  if (threads <= 1 || onWorker || current != nullptr) return;
  Pool *pool = openPool(threads);
  if (pool == nullptr) return;
  current = pool;
  opened_ = pool;
}

Threads::~Threads() {
  if (opened_ == nullptr) return;
  Pool *pool = static_cast<Pool *>(opened_);
  if (current == pool) current = nullptr;
  closePool(pool);
}

}  // namespace dornelt
