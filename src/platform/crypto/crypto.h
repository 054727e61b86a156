#pragma once
// AES-CBC with PKCS#7 padding, MD5, standard Base64 and random values from the system's CSPRNG,
// over OpenSSL 3. Failures are values; no error text ever carries a key or a plain text.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace opsdesk::platform::crypto {

// The initialisation vector used when the caller names none (16 bytes; not a secret).
inline constexpr std::string_view kDefaultAesIv = "Qz7wPalmVetoKr93";

// AES-128/192/256 (by a key of 16, 24 or 32 bytes) in CBC mode. Encryption pads with PKCS#7 to
// whole 16-byte blocks (always at least one byte of padding). Decryption refuses a cipher text that
// is empty or not whole blocks, and a padding whose last byte L is not 1..16 or whose last L bytes
// are not all L.
Result<std::string> AesCbcEncrypt(std::string_view plain, std::string_view key,
                                  std::string_view iv = kDefaultAesIv);
Result<std::string> AesCbcDecrypt(std::string_view cipher, std::string_view key,
                                  std::string_view iv = kDefaultAesIv);

// The MD5 digest as 32 lower-case hexadecimal digits.
Result<std::string> Md5Hex(std::string_view data);

// Standard Base64: alphabet with '+' and '/', '=' padding. Decoding refuses any other character,
// a length that is not a multiple of 4 and misplaced padding.
std::string Base64Encode(std::string_view bytes);
Result<std::string> Base64Decode(std::string_view text);

// Bytes, and ASCII letters (a-z, A-Z, each equally likely), from the CSPRNG.
Result<std::string> RandomBytes(size_t count);
Result<std::string> RandomLetters(size_t count);

// Equality whose time does not depend on where the texts differ (digests, tokens).
bool ConstantTimeEquals(std::string_view a, std::string_view b);

}  // namespace opsdesk::platform::crypto
