#pragma once
// The process's allocator and the whole-log payloads.

namespace pylonne {

// A "frames-updated" of a long log is one large buffer that lives only until
// it is handed over. glibc's malloc raises the size from which it maps a
// buffer on its own to the largest such buffer freed so far; from then on the
// payloads come from the heap, and their memory stays with the process once
// they are freed, several times the log's own size. A fixed size keeps every
// large buffer mapped on its own, so its memory goes back when it is freed.
// Called once by a program's main before any thread starts.
void return_large_buffers_to_the_system();

}  // namespace pylonne
