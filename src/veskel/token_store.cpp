#include "veskel/token_store.h"

#include "platform/cache/ttl_cache.h"
#include "platform/crypto/crypto.h"

namespace opsdesk::veskel::store {

namespace crypto = platform::crypto;

Result<std::string> Encrypt(std::string_view key, std::string_view plain) {
  auto cipher = crypto::AesCbcEncrypt(plain, key);
  if (!cipher) return cipher;
  return crypto::Base64Encode(*cipher);
}

Result<std::string> Decrypt(std::string_view key, std::string_view cipher) {
  return crypto::AesCbcDecrypt(cipher, key);
}

Result<std::string> DecodeBase64(std::string_view text) { return crypto::Base64Decode(text); }

std::string RandomUuid() {
  auto bytes = crypto::RandomBytes(16);
  if (!bytes) return "";
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (unsigned char b : *bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// Mode 1 lives in the process-wide cache, shared with the rest of the process.
void MemorySet(const std::string& key, const platform::json::Value& entry, int64_t ttl_ms) {
  platform::cache::Shared().Set(key, entry, ttl_ms);
}

std::optional<platform::json::Value> MemoryGet(const std::string& key) {
  return platform::cache::Shared().Get(key);
}

void MemoryRemove(const std::string& key) { platform::cache::Shared().Remove(key); }

}  // namespace opsdesk::veskel::store
