#include "runtime/memory.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>

namespace app {
namespace {

// Two arenas keep contention low for a handful of workers that mostly wait
// on the network, and bound what fragmentation can hold.
constexpr int kArenas = 2;
// A body this large leaves enough behind to be worth a trim, which walks
// every arena; the usual reply of a few kilobytes never causes one.
constexpr std::size_t kLargeBuffer = std::size_t{1} << 20;

std::atomic<bool> g_large_noted{false};

}  // namespace

void bound_allocator_arenas() {
  if (std::getenv("MALLOC_ARENA_MAX") != nullptr) return;
  mallopt(M_ARENA_MAX, kArenas);
}

void note_buffer(std::size_t bytes) {
  if (bytes >= kLargeBuffer) g_large_noted.store(true, std::memory_order_relaxed);
}

void release_noted_memory() {
  if (g_large_noted.exchange(false, std::memory_order_relaxed)) malloc_trim(0);
}

}  // namespace app
