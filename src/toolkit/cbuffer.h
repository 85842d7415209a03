// cbuffer.h - scratch arrays owned by a unique_ptr that frees them; nothing throws.
#ifndef DORNELT_CBUFFER_H
#define DORNELT_CBUFFER_H

#include <memory>

#include "scratch.h"

namespace dornelt {

struct FreeDeleter {
  void operator()(void *p) const noexcept { scratchFree(p); }
};
template <class T> using CBuffer = std::unique_ptr<T[], FreeDeleter>;

// count zero-filled elements; a count of zero or less still yields a live block, so
// that an empty array is never mistaken for a failed allocation.
template <class T> CBuffer<T> zeroed(int count) noexcept {
  return CBuffer<T>(static_cast<T *>(scratchCalloc(count > 0 ? count : 1, sizeof(T))));
}

}  // namespace dornelt

#endif
