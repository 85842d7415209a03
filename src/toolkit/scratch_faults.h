// scratch_faults.h - test-only control of the scratch allocator.  Exists only in builds
// that define DORNELT_FAULT_INJECTION (the native tests and the fault-injection build
// of the package); the released library has none of it.
#ifndef DORNELT_SCRATCH_FAULTS_H
#define DORNELT_SCRATCH_FAULTS_H

#ifndef DORNELT_FAULT_INJECTION
# error "scratch_faults.h needs a build with DORNELT_FAULT_INJECTION"
#endif

namespace dornelt {
// The k-th scratch allocation from now (k >= 1) returns null, once; k <= 0 disarms.
// Also restarts the count of scratchAllocations.  From R the countdown is set through
// the environment instead: DORNELT_FAIL_ALLOCATION=k (read and removed by the next
// allocation); DORNELT_FAILED_ALLOCATION=1 tells that it fired.
void failAllocationAfter(int k) noexcept;
// Allocation requests (failed ones included) since the last failAllocationAfter.
int scratchAllocations() noexcept;
// Blocks handed out and not yet freed, over the life of the process.
long scratchLiveBlocks() noexcept;
}  // namespace dornelt

#endif
