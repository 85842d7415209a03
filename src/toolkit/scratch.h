// scratch.h - the one allocator of the solver and toolkit.  Every scratch array is
// taken here, so that a failed allocation can be provoked in tests at any site.
#ifndef DORNELT_SCRATCH_H
#define DORNELT_SCRATCH_H

#include <cstddef>

namespace dornelt {
void *scratchCalloc(std::size_t count, std::size_t size) noexcept;
void *scratchMalloc(std::size_t bytes) noexcept;
void scratchFree(void *p) noexcept;
}  // namespace dornelt

#endif
