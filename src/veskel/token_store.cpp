/*
 * Thin wrappers over the platform crypto facility for tokens. Encrypt returns Base64 text, but
 * Decrypt takes raw cipher bytes, so a stored token goes through DecodeBase64 before Decrypt.
 */
#include "veskel/token_store.h"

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
  // An empty string is the only failure signal; on success there are always 32 digits.
  if (!bytes) return "";
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  // Each byte gives two digits, high half first: 0xA7 gives "a7".
  for (unsigned char b : *bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace opsdesk::veskel::store
