#include <cstdlib>

#include "scratch.h"

#ifdef DORNELT_FAULT_INJECTION
# include "scratch_faults.h"

namespace dornelt {
namespace {
int countdown = 0;  // 0: disarmed; otherwise allocations left until the failing one
int requests = 0;
long live = 0;
bool envRead = false;

// A process that starts with DORNELT_FAIL_ALLOCATION=k fails its k-th allocation: the
// way to reach the seam from a child R process, which cannot call failAllocationAfter.
void readEnvironmentOnce() noexcept {
  if (envRead) return;
  envRead = true;
  const char *v = std::getenv("DORNELT_FAIL_ALLOCATION");
  if (v != nullptr && countdown == 0) countdown = std::atoi(v) > 0 ? std::atoi(v) : 0;
}

// True when this request is the one to fail.
bool failThisOne() noexcept {
  readEnvironmentOnce();
  ++requests;
  if (countdown <= 0) return false;
  return --countdown == 0;
}

void *counted(void *p) noexcept {
  if (p != nullptr) ++live;
  return p;
}
}  // namespace

void failAllocationAfter(int k) noexcept {
  envRead = true;  // an explicit setting overrides the environment
  countdown = k > 0 ? k : 0;
  requests = 0;
}

int scratchAllocations() noexcept { return requests; }

long scratchLiveBlocks() noexcept { return live; }

void *scratchCalloc(std::size_t count, std::size_t size) noexcept {
  return failThisOne() ? nullptr : counted(std::calloc(count, size));
}

void *scratchMalloc(std::size_t bytes) noexcept {
  return failThisOne() ? nullptr : counted(std::malloc(bytes));
}

void scratchFree(void *p) noexcept {
  if (p != nullptr) --live;
  std::free(p);
}

}  // namespace dornelt

#else

namespace dornelt {

void *scratchCalloc(std::size_t count, std::size_t size) noexcept {
  return std::calloc(count, size);
}

void *scratchMalloc(std::size_t bytes) noexcept { return std::malloc(bytes); }

void scratchFree(void *p) noexcept { std::free(p); }

}  // namespace dornelt

#endif
