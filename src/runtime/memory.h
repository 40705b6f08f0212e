// How the process hands memory back to the system. glibc gives each thread
// that allocates under contention an arena of its own (up to eight per core)
// and keeps what is freed in it for later use, and the many small pieces of
// a large reply (its records, its parsed values) leave arenas fragmented, so
// a program that sits in the tray all day would keep the high-water mark of
// every large reply it ever read. The arenas are capped at start-up, and the
// free memory goes back once the work that used a large buffer has ended.
#pragma once

#include <cstddef>

namespace app {

// Caps the allocator's arenas. Called once by main() before any other
// thread exists; a MALLOC_ARENA_MAX set in the environment is left to rule.
void bound_allocator_arenas();

// Notes that a buffer of `bytes` (a reply body) was handed out. A large one
// makes the next release_noted_memory() give the free memory back.
void note_buffer(std::size_t bytes);

// Gives every arena's free memory back to the system when a large buffer has
// been noted since the last time; otherwise does nothing. Called where work
// that may have used one has ended: each task of the runtime, each poll cycle.
void release_noted_memory();

}  // namespace app
