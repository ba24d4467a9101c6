#include "state/large_buffers.hpp"

#include <malloc.h>

namespace pylonne {

namespace {
// Well above the log's blocks, so that those stay in the heap.
constexpr int kMapFrom = 1024 * 1024;
}  // namespace

void return_large_buffers_to_the_system() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, kMapFrom);
#endif
}

}  // namespace pylonne
