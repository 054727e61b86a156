#pragma once
// Handing memory left free after a large body back to the system at once.

namespace opsdesk::platform::web {

// After a large body: what its fields and values held is free, but the allocator keeps such pages
// resident for a while (jemalloc, the server's, for its decay time; glibc's malloc in its arenas),
// so that a sender looping large bodies held many bodies' worth of resident memory at once. This
// returns them now: jemalloc's arenas are purged when it is the allocator, else glibc's trimmed.
// Costly (every arena's lock): only after bodies of a megabyte or more.
void ReturnFreedMemory();

}  // namespace opsdesk::platform::web
