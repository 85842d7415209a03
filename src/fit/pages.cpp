// The fit's large matrices on large pages (pages.h).
#include <cstdint>

#include "pages.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace dornelt {

void adviseLargePages(void *p, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (p == nullptr || bytes < kLargePageBytes) return;
  const std::uintptr_t page = std::uintptr_t(2) << 20;
  // Rounds the start up and the end down, so neighbouring memory gets no advice: 16 MiB from
  // address 3 MiB gives 4 to 18 MiB, seven pages.
  const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(p) + page - 1) / page * page;
  const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(p) + bytes) / page * page;
  // madvise fails on a start that is not page-aligned, which the rounding up prevents.
  if (to > from) (void)madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

}  // namespace dornelt
