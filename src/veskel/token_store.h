#pragma once
// What the token module needs of the platform: the token cipher and the uuid source.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/result.h"
#include "platform/json/writer.h"

namespace opsdesk::veskel::store {

// AES-CBC (key of 16/24/32 bytes), PKCS#7, the fixed IV of the AES facility; Base64 out.
Result<std::string> Encrypt(std::string_view key, std::string_view plain);
// Raw cipher bytes in, plain text out; fails on a short or ragged cipher text and on bad padding.
Result<std::string> Decrypt(std::string_view key, std::string_view cipher);
// Standard Base64 with padding; anything outside the alphabet (blanks included) fails.
Result<std::string> DecodeBase64(std::string_view text);
// 32 lower-case hex digits from the system CSPRNG; "" when it fails.
std::string RandomUuid();

}  // namespace opsdesk::veskel::store
