// pages.h - the fit's large matrices on large pages where the system offers them.
// Internal to the package.
#ifndef DORNELT_PAGES_H
#define DORNELT_PAGES_H

#include <cstddef>

namespace dornelt {

// Asks that the whole 2 MiB pages inside [p, p + bytes) be backed by large pages once
// first touched (Linux's transparent huge pages in their "madvise" mode; elsewhere, or
// below kLargePageBytes, nothing).  A p-by-p matrix at p = 10,000 spans 195,313 pages of
// 4 KiB: its first touch takes a fault for each, and every pass across its rows (the
// sweeps' pending rows, the residual's bands) a translation miss for each column.  Only
// advice: the memory and its contents are as they were, and a refusal is ignored.
void adviseLargePages(void *p, std::size_t bytes) noexcept;

// Below this a matrix is left as it is (its pages would be split around it anyway).
const std::size_t kLargePageBytes = std::size_t(16) << 20;

}  // namespace dornelt

#endif
