/*
 * One process-wide cache of JSON values, created on first use.
 */
#include "platform/cache/ttl_cache.h"

namespace opsdesk::platform::cache {

TtlCache<json::Value>& Shared() {
  static TtlCache<json::Value> cache;
  return cache;
}

}  // namespace opsdesk::platform::cache
