/*
 * Wraps OpenSSL for AES-CBC, an MD5 hex digest, Base64 in both directions, random bytes and
 * letters, and a comparison whose time does not depend on the contents. PKCS#7 padding is done
 * here, not by OpenSSL. AesCbcEncrypt pads the plain text to whole blocks and hands it to Run,
 * which checks the key and IV sizes, runs one unpadded cipher pass and returns exactly the bytes
 * produced. AesCbcDecrypt runs Run first, then checks and strips the padding. OpenSSL failures
 * become error text through OpenSslError, which also empties the thread's OpenSSL error queue so a
 * later failure cannot report an old code.
 */
#include "platform/crypto/crypto.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <climits>
#include <memory>

namespace opsdesk::platform::crypto {

namespace {

// AES block size in bytes; also the IV length Run requires and the unit that PKCS#7 padding rounds
// up to.
constexpr size_t kBlock = 16;

// Deleter that frees a cipher context on every return path of Run, error returns included.
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Builds "crypto: <what>" plus the oldest queued OpenSSL error, if there is one; ERR_clear_error
// then drops any remaining codes so they cannot show up in the next failure's text.
std::string OpenSslError(std::string_view what) {
  std::string text = "crypto: " + std::string(what);
  if (const unsigned long code = ERR_get_error(); code != 0) {
    std::array<char, 256> buf{};
    ERR_error_string_n(code, buf.data(), buf.size());
    text += ": ";
    text += buf.data();
  }
  ERR_clear_error();
  return text;
}

// The ciphers fetched from the provider once: a cipher named by EVP_aes_*_cbc() is looked up
// again (under a lock) by every initialisation, which cost more than decrypting a token.
const EVP_CIPHER* CipherFor(size_t key_size) {
  // A fetch may return null when no provider offers the cipher; the switch below then falls back
  // to the EVP_aes_*_cbc() object.
  struct Fetched {
    EVP_CIPHER* aes128 = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
    EVP_CIPHER* aes192 = EVP_CIPHER_fetch(nullptr, "AES-192-CBC", nullptr);
    EVP_CIPHER* aes256 = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
  };
  // A function-local static is initialised once and thread-safely by the language, so the three
  // fetches happen on first use only; the fetched ciphers are never freed.
  static const Fetched fetched;  // kept for the life of the process
  // The key length picks the variant: 16 bytes gives AES-128, 24 gives AES-192 and 32 gives
  // AES-256; any other length gives null, which Run reports as a bad key.
  switch (key_size) {
    case 16:
      return fetched.aes128 ? fetched.aes128 : EVP_aes_128_cbc();
    case 24:
      return fetched.aes192 ? fetched.aes192 : EVP_aes_192_cbc();
    case 32:
      return fetched.aes256 ? fetched.aes256 : EVP_aes_256_cbc();
    default:
      return nullptr;
  }
}

const unsigned char* Bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// One pass of the cipher without OpenSSL's own padding; the caller pads and checks.
Result<std::string> Run(std::string_view input, std::string_view key, std::string_view iv,
                        bool encrypt) {
  const EVP_CIPHER* cipher = CipherFor(key.size());
  if (cipher == nullptr) return Error{"crypto: AES key must be 16, 24 or 32 bytes"};
  if (iv.size() != kBlock) return Error{"crypto: AES initialisation vector must be 16 bytes"};
  // EVP_CipherUpdate takes an int length and the output buffer is the input plus one block, so
  // both must fit in INT_MAX.
  if (input.size() > static_cast<size_t>(INT_MAX) - kBlock) return Error{"crypto: input too large"};
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return Error{OpenSslError("cannot create cipher context")};
  // Padding is switched off because the callers pad and unpad themselves; with padding off, an
  // input that is not whole blocks makes the final step fail.
  if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, Bytes(key), Bytes(iv), encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
    return Error{OpenSslError("cannot initialise AES")};
  }
  // One spare block, since update plus final may write up to a block more than the input; with
  // padding off the result is exactly the input length.
  std::string out(input.size() + kBlock, '\0');
  int n = 0;
  int tail = 0;
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  if (EVP_CipherUpdate(ctx.get(), dst, &n, Bytes(input), static_cast<int>(input.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), dst + n, &tail) != 1) {
    return Error{OpenSslError("AES failed")};
  }
  out.resize(static_cast<size_t>(n + tail));
  return out;
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps a standard Base64 character to its 6-bit value, and anything else to -1, '=' included;
// Base64Decode handles '=' before calling this.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

Result<std::string> AesCbcEncrypt(std::string_view plain, std::string_view key,
                                  std::string_view iv) {
  // The pad is always 1..16, never 0, so a text that already fills whole blocks gets a full extra
  // block: 20 bytes gives pad 12 and 32 bytes to encrypt, 32 bytes gives pad 16 and 48.
  const size_t pad = kBlock - plain.size() % kBlock;
  std::string padded(plain);
  padded.append(pad, static_cast<char>(pad));
  return Run(padded, key, iv, true);
}

Result<std::string> AesCbcDecrypt(std::string_view cipher, std::string_view key,
                                  std::string_view iv) {
  // Checked before the cipher runs, so the decrypted text is at least one block and p.back() below
  // never reads an empty string.
  if (cipher.empty() || cipher.size() % kBlock != 0) {
    return Error{"crypto: cipher text is not a whole number of 16-byte blocks"};
  }
  auto plain = Run(cipher, key, iv, false);
  if (!plain.ok()) return plain;
  std::string& p = plain.value();
  // The last byte names the pad length L; an L outside 1..16 only sets bad, and the loop below
  // still runs.
  const auto pad = static_cast<unsigned char>(p.back());
  // Every padding byte is looked at, whatever the first wrong one, so the check takes one time.
  unsigned bad = (pad == 0 || pad > kBlock) ? 1u : 0u;
  // Always 16 turns, which the decrypted text (one block at least) can supply; in_pad masks out
  // the positions i >= pad. E.g. a text ending 03 03 03 has pad 3: positions 0..2 must equal 3 and
  // the other 13 are ignored.
  for (size_t i = 0; i < kBlock; ++i) {
    const auto b = static_cast<unsigned char>(p[p.size() - 1 - i]);
    const unsigned in_pad = i < pad ? 1u : 0u;
    bad |= in_pad & (b != pad ? 1u : 0u);
  }
  if (bad != 0) return Error{"crypto: bad padding"};
  // Only reached with pad in 1..16, which never exceeds the text length.
  p.resize(p.size() - pad);
  return plain;
}

Result<std::string> Md5Hex(std::string_view data) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
  unsigned int size = 0;
  // EVP_MAX_MD_SIZE bounds any digest; size comes back as MD5's 16 bytes, which gives 32 hex
  // digits.
  if (EVP_Digest(data.data(), data.size(), md.data(), &size, EVP_md5(), nullptr) != 1) {
    return Error{OpenSslError("MD5 failed")};
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  for (unsigned i = 0; i < size; ++i) {
    hex.push_back(kHex[md[i] >> 4]);
    hex.push_back(kHex[md[i] & 0xF]);
  }
  return hex;
}

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  // Each 3 input bytes, and a final 1 or 2, become 4 characters: 5 bytes give 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Each full group of 3 bytes is packed big-endian into 24 bits and cut into four 6-bit indexes,
  // high bits first.
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  // rest is 0, 1 or 2. One leftover byte gives two characters and "==", two give three characters
  // and "="; a single zero byte encodes as "AA==".
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

Result<std::string> Base64Decode(std::string_view text) {
  // An empty text passes this check and decodes to an empty string.
  if (text.size() % 4 != 0) return Error{"crypto: Base64 length is not a multiple of 4"};
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + static_cast<size_t>(k)];
      // '=' counts as padding only in the last group and only in its third or fourth place; after
      // one, any other character fails, so "AA=A" is refused while "AA==" gives one byte.
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return Error{"crypto: Base64 padding in the middle"};
      v[k] = Base64Value(c);
      if (v[k] < 0) return Error{"crypto: illegal Base64 character at " + std::to_string(i + k)};
    }
    // Padding places count as 0, and pad decides how many trailing bytes are dropped: pad 2 keeps
    // one byte, pad 1 keeps two.
    const uint32_t n = (static_cast<uint32_t>(v[0]) << 18) | (static_cast<uint32_t>(v[1]) << 12) |
                       (static_cast<uint32_t>(v[2]) << 6) | static_cast<uint32_t>(v[3]);
    out.push_back(static_cast<char>((n >> 16) & 0xFF));
    if (pad < 2) out.push_back(static_cast<char>((n >> 8) & 0xFF));
    if (pad < 1) out.push_back(static_cast<char>(n & 0xFF));
  }
  return out;
}

Result<std::string> RandomBytes(size_t count) {
  std::string out(count, '\0');
  // RAND_bytes takes an int count.
  if (count > static_cast<size_t>(INT_MAX)) return Error{"crypto: too many random bytes asked"};
  // A count of zero does not call RAND_bytes and returns an empty string.
  if (count > 0 &&
      RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1) {
    return Error{OpenSslError("random source failed")};
  }
  return out;
}

Result<std::string> RandomLetters(size_t count) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // 208 is the largest multiple of 52 that fits in a byte, so each letter gets exactly 4 byte
  // values; bytes 208..255 (48 of 256, about 19%) are thrown away.
  constexpr unsigned kLimit = 52 * 4;  // bytes at or above it are dropped, so no letter is favoured
  std::string out;
  out.reserve(count);
  while (out.size() < count) {
    // Asks for the letters still missing plus 8 spare to cover thrown-away bytes; accepted bytes
    // beyond count are ignored, and the loop repeats until count is reached.
    auto bytes = RandomBytes(count - out.size() + 8);
    if (!bytes.ok()) return bytes;
    for (char c : bytes.value()) {
      const auto b = static_cast<unsigned char>(c);
      if (b < kLimit && out.size() < count) out.push_back(kLetters[b % 52]);
    }
  }
  return out;
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Lengths are compared openly; only texts of equal length reach CRYPTO_memcmp, and only with a
  // nonzero length.
  return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace opsdesk::platform::crypto
