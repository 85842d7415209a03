#include <cstdlib>

#include "scratch.h"

namespace dornelt {

void *scratchCalloc(std::size_t count, std::size_t size) noexcept {
  return std::calloc(count, size);
}

void *scratchMalloc(std::size_t bytes) noexcept { return std::malloc(bytes); }

void scratchFree(void *p) noexcept { std::free(p); }

}  // namespace dornelt
