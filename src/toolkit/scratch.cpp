#include <cstdlib>

#include "scratch.h"
#include "fpcontract.h"  // the last include but the fault seam's declarations

#ifdef DORNELT_FAULT_INJECTION
# include "scratch_faults.h"

namespace dornelt {
namespace {
int countdown = 0;  // 0: disarmed; otherwise allocations left until the failing one
int requests = 0;
long live = 0;

bool fromEnvironment = false;

// DORNELT_FAIL_ALLOCATION=k in the environment sets the countdown to k (0 disarms) and
// is removed; when that countdown fires, DORNELT_FAILED_ALLOCATION=1 is set.  This is
// how R code reaches the seam (Sys.setenv before the .Call, Sys.getenv after it), as it
// cannot call failAllocationAfter.
void armFromEnvironment() noexcept {
  const char *v = std::getenv("DORNELT_FAIL_ALLOCATION");
  if (v == nullptr) return;
  const int k = std::atoi(v);
  unsetenv("DORNELT_FAIL_ALLOCATION");
  countdown = k > 0 ? k : 0;
  fromEnvironment = true;
}

// True when this request is the one to fail.
bool failThisOne() noexcept {
  armFromEnvironment();
  ++requests;
  if (countdown <= 0 || --countdown > 0) return false;
  if (fromEnvironment) setenv("DORNELT_FAILED_ALLOCATION", "1", 1);
  return true;
}

void *counted(void *p) noexcept {
  if (p != nullptr) ++live;
  return p;
}
}  // namespace

void failAllocationAfter(int k) noexcept {
  countdown = k > 0 ? k : 0;
  fromEnvironment = false;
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
