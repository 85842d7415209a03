// The fit's threads (threads.h): every part of a piece runs once, on no more threads than
// the pool has, work shared from inside a part runs inline, scopes inside a scope use its
// pool, and without a pool (none open, or none to be had) the parts still all run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "scratch_faults.h"
#include "threads.h"

namespace {

// Which threads ran a piece's parts, and how often each part ran.
struct Record {
  explicit Record(int parts) : runs(parts) {}
  std::vector<std::atomic<int>> runs;
  std::mutex lock;
  std::set<std::thread::id> threads;
  void ran(int part) {
    runs[part].fetch_add(1);
    std::lock_guard<std::mutex> hold(lock);
    threads.insert(std::this_thread::get_id());
  }
  bool eachOnce() const {
    for (const auto &r : runs)
      if (r.load() != 1) return false;
    return true;
  }
};

TEST(Threads, EveryPartRunsOnceOnThePoolsThreads) {
  // More parts than threads included: part p on thread p % threads.
  for (int threads : {2, 4, 7}) {
    const dornelt::Threads scope(threads);
    EXPECT_EQ(dornelt::sharedThreads(), threads);
    for (int parts : {0, 1, 2, 3, 7, 8, 64, 100}) {
      SCOPED_TRACE(::testing::Message() << threads << " threads, " << parts << " parts");
      Record rec(parts);
      dornelt::shareParts(parts, [&](int part) { rec.ran(part); });
      EXPECT_TRUE(rec.eachOnce());
      EXPECT_EQ(static_cast<int>(rec.threads.size()), std::min(parts, threads));
      EXPECT_EQ(dornelt::sharedThreads(), threads);  // free again
    }
  }
}

TEST(Threads, WorkSharedFromInsideAPartRunsInline) {
  // From the calling thread's part and from the workers': no deadlock, every inner part
  // once, all on the thread of the outer part; inner scopes start nothing.
  const int outer = 4, inner = 5;
  const dornelt::Threads scope(outer);
  std::vector<std::atomic<int>> runs(outer * inner);
  std::atomic<int> elsewhere{0}, wider{0};
  dornelt::shareParts(outer, [&](int o) {
    const dornelt::Threads nested(8);
    if (dornelt::sharedThreads() != 1) wider.fetch_add(1);
    const std::thread::id self = std::this_thread::get_id();
    dornelt::shareParts(inner, [&](int i) {
      runs[o * inner + i].fetch_add(1);
      if (std::this_thread::get_id() != self) elsewhere.fetch_add(1);
    });
  });
  for (const auto &r : runs) EXPECT_EQ(r.load(), 1);
  EXPECT_EQ(elsewhere.load(), 0);
  EXPECT_EQ(wider.load(), 0);
}

TEST(Threads, AScopeInsideAScopeUsesItsPool) {
  const dornelt::Threads outer(3);
  {
    const dornelt::Threads inner(6);
    EXPECT_EQ(dornelt::sharedThreads(), 3);
    Record rec(6);
    dornelt::shareParts(6, [&](int part) { rec.ran(part); });
    EXPECT_TRUE(rec.eachOnce());
    EXPECT_EQ(rec.threads.size(), 3u);
  }
  EXPECT_EQ(dornelt::sharedThreads(), 3);  // the inner scope left the pool open
}

TEST(Threads, WithoutAPoolThePartsStillAllRun) {
  // None open: a pool for the one call, and no scratch allocation for it (a failed one
  // must end its call, and the pool's room is not scratch).
  EXPECT_EQ(dornelt::sharedThreads(), 1);
  Record rec(5);
  dornelt::failAllocationAfter(1);
  dornelt::shareParts(5, [&](int part) { rec.ran(part); });
  EXPECT_EQ(dornelt::scratchAllocations(), 0);
  dornelt::failAllocationAfter(0);
  EXPECT_TRUE(rec.eachOnce());
  EXPECT_EQ(rec.threads.size(), 5u);
}

TEST(Threads, ManyShortPiecesAndPiecesAfterTheWorkersSlept) {
  // Each piece sees the last one's writes: part t adds to its own entry the sum of all
  // entries as they stood before the piece.
  const int threads = 4;
  const dornelt::Threads scope(threads);
  std::vector<long> value(threads, 1);
  long expected = 1;
  for (int piece = 0; piece < 20000; ++piece) {
    long before = 0;
    for (long v : value) before += v;
    dornelt::shareParts(threads, [&](int t) { value[t] += before / threads + t; });
    if (piece % 5000 == 4999) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    expected = before + before / threads * threads + threads * (threads - 1) / 2;
    long now = 0;
    for (long v : value) now += v;
    ASSERT_EQ(now, expected) << "piece " << piece;
    if (now > (1L << 40)) value.assign(threads, 1);
  }
}

}  // namespace
