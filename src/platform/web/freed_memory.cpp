#include "platform/web/freed_memory.h"

#include <malloc.h>

#include <cstddef>

// jemalloc's control entry, present only where the program links jemalloc (the server does, the
// tests mostly not): weak, so that its absence leaves a null address rather than a link error.
extern "C" int mallctl(const char* name, void* oldp, size_t* oldlenp, void* newp, size_t newlen)
    __attribute__((weak));

namespace opsdesk::platform::web {

void ReturnFreedMemory() {
  if (mallctl != nullptr) {
    // "arena.4096" names every arena (MALLCTL_ARENAS_ALL): the body's pages were freed on the
    // worker that parsed it and the connection's thread that read it, each with its own arena.
    // Under jemalloc, glibc's trim below would find nothing of the program's to return.
    mallctl("arena.4096.purge", nullptr, nullptr, nullptr, 0);
    return;
  }
  ::malloc_trim(0);
}

}  // namespace opsdesk::platform::web
