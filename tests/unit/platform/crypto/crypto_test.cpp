/*
 * Checks the AES-CBC, MD5, Base64, random and comparison helpers against fixed inputs and known
 * answers, each result being a value-or-error object read through ok(), error(), value() or
 * value_or(). AES cases run encrypt then decrypt, so every vector also checks the round trip and
 * the padding added and removed on the way. Hex and Unhex only turn expected answers into
 * comparable bytes and strings. The padding and size cases feed hand-built cipher texts and bad
 * keys to the decryptor and expect refusals, not exceptions.
 */
#include "platform/crypto/crypto.h"

#include <gtest/gtest.h>

#include <set>

namespace opsdesk::platform::crypto {
namespace {

// Each byte becomes two lowercase digits, high half first; the cast to unsigned char keeps bytes
// above 0x7f from shifting in sign bits, so byte 0x3c gives "3c".
std::string Hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    out.push_back(kHex[static_cast<unsigned char>(c) >> 4]);
    out.push_back(kHex[static_cast<unsigned char>(c) & 0xF]);
  }
  return out;
}

// Reads two digits at a time in base 16; the loop bound drops a lone trailing digit, and std::stoi
// throws on a pair that is not hex.
std::string Unhex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// NIST SP 800-38A, F.2.1 and F.2.5 (CBC-AES128 and CBC-AES256 encryption).
const std::string kNistIv = Unhex("000102030405060708090a0b0c0d0e0f");
// 64 bytes, exactly four AES blocks, so the cipher text has no partial block.
const std::string kNistPlain = Unhex(
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");

TEST(Aes, NistCbcVectors) {
  struct Case {
    const char* name;
    std::string key;
    std::string cipher_hex;
  };
  const std::vector<Case> cases = {
      {"AES-128", Unhex("2b7e151628aed2a6abf7158809cf4f3c"),
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
       "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
      {"AES-256", Unhex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4"),
       "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
       "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
  };
  for (const auto& c : cases) {
    auto enc = AesCbcEncrypt(kNistPlain, c.key, kNistIv);
    ASSERT_TRUE(enc.ok()) << c.name << ": " << enc.error();
    // Four whole blocks of plain text get one more block of padding after the vector's blocks.
    ASSERT_EQ(enc->size(), 80u) << c.name;
    // The published cipher text covers only the four data blocks, so the added padding block is
    // left out of the comparison.
    EXPECT_EQ(Hex(enc->substr(0, 64)), c.cipher_hex) << c.name;
    // Decrypting all 80 bytes must strip the full padding block and give back exactly the 64 plain
    // bytes.
    auto dec = AesCbcDecrypt(*enc, c.key, kNistIv);
    ASSERT_TRUE(dec.ok()) << c.name << ": " << dec.error();
    EXPECT_EQ(*dec, kNistPlain) << c.name;
  }
}

// A token-shaped plain text under the default IV; expected bytes from `openssl enc -aes-256-cbc`.
TEST(Aes, PaddedVectorUnderDefaultIv) {
  // 32 bytes, so AES-256 is used.
  const std::string key = "Ab3dEf6hIj9lMn2pQr5tUv8xYz1bCd4f";
  const std::string plain = "admin_0cc175b9c0f1b6a831c399e269772661";  // 38 bytes -> 48
  // No IV argument, so the library's default IV is used; calling twice must give the same bytes.
  auto enc = AesCbcEncrypt(plain, key);
  ASSERT_TRUE(enc.ok()) << enc.error();
  EXPECT_EQ(enc->size(), 48u);
  // 48 bytes is a multiple of 3, so the Base64 text is 64 characters with no '='.
  EXPECT_EQ(Base64Encode(*enc), "/H3czSicdROiNGWZJ3tqUxxT6t/p6Om8Ln178j9lJQOK+1rhWobV4tMOu/0k71SQ");
  auto again = AesCbcEncrypt(plain, key);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *enc);  // deterministic
  // value_or("?") turns a failed decrypt into a visible mismatch instead of a crash.
  EXPECT_EQ(AesCbcDecrypt(*enc, key).value_or("?"), plain);
  for (size_t n : {0u, 1u, 15u, 16u, 17u, 32u}) {
    const std::string p(n, 'p');
    auto e = AesCbcEncrypt(p, key);
    ASSERT_TRUE(e.ok());
    // Padding always adds 1 to 16 bytes: n=0 and n=15 give 16, n=16 and n=17 give 32, n=32 gives
    // 48, so whole-block input gains a full padding block.
    EXPECT_EQ(e->size(), 16 * (n / 16 + 1)) << n;
    EXPECT_EQ(AesCbcDecrypt(*e, key).value_or("?"), p) << n;
  }
}

TEST(Aes, PaddingAndShapeAreChecked) {
  const std::string key(32, 'k');
  // Encrypting whole blocks and dropping the padding block gives a cipher text whose last plain
  // block we choose, so each padding fault can be made exactly.
  auto cipher_ending_in = [&](const std::string& last_block) {
    auto e = AesCbcEncrypt(std::string(16, 'a') + last_block, key);
    // In CBC each cipher block depends only on the plain blocks up to it, so keeping the first 32
    // of 48 bytes leaves a text that decrypts to exactly the two chosen blocks, with the padding
    // block gone.
    return e->substr(0, 32);
  };
  struct Case {
    const char* name;
    std::string cipher;
    bool ok;
    std::string plain;
  };
  // Valid padding is 1 to 16 copies of its own length, so 0x00, 0x11 and mixed bytes are refused;
  // 03 03 03 strips three bytes and 16 bytes of 0x10 strip a whole block.
  const std::vector<Case> cases = {
      {"empty", "", false, ""},
      {"shorter than a block", std::string(15, 'x'), false, ""},
      {"not whole blocks (20 bytes)", std::string(20, 'x'), false, ""},
      {"pad byte 0", cipher_ending_in(std::string(15, 'b') + '\x00'), false, ""},
      {"pad byte 17", cipher_ending_in(std::string(15, 'b') + '\x11'), false, ""},
      {"pad bytes differ", cipher_ending_in(std::string(13, 'b') + "\x02\x02\x03"), false, ""},
      {"three good pad bytes", cipher_ending_in(std::string(13, 'b') + "\x03\x03\x03"), true,
       std::string(16, 'a') + std::string(13, 'b')},
      {"a whole block of padding", cipher_ending_in(std::string(16, '\x10')), true,
       std::string(16, 'a')},
  };
  for (const auto& c : cases) {
    auto r = AesCbcDecrypt(c.cipher, key);
    EXPECT_EQ(r.ok(), c.ok) << c.name << (r.ok() ? "" : ": " + r.error());
    // The plain text is compared only when success was expected and happened, since a failed
    // result holds no value.
    if (c.ok && r.ok()) {
      EXPECT_EQ(*r, c.plain) << c.name;
    }
  }
  auto good = AesCbcEncrypt("admin_uuid", key);
  auto wrong = AesCbcDecrypt(*good, std::string(32, 'K'));
  // A random last block still ends in valid padding now and then (a last byte of 0x01 alone is 1
  // in 256), so only a mismatch is required.
  if (wrong.ok()) {  // a wrong key nearly always fails the padding check
    EXPECT_NE(*wrong, "admin_uuid");
  }
}

TEST(Aes, KeyAndIvSizes) {
  // Sizes just around the valid AES key sizes, plus empty.
  for (size_t n : {0u, 15u, 31u, 33u}) {
    auto r = AesCbcEncrypt("x", std::string(n, 'k'));
    ASSERT_FALSE(r.ok()) << n;
    if (n > 0) {  // the error names no key
      EXPECT_EQ(r.error().find(std::string(n, 'k')), std::string::npos);
    }
    // Decrypt must refuse the same key sizes before touching the 16-byte cipher text.
    EXPECT_FALSE(AesCbcDecrypt(std::string(16, 'c'), std::string(n, 'k')).ok()) << n;
  }
  // 16, 24 and 32 bytes select AES-128, AES-192 and AES-256.
  for (size_t n : {16u, 24u, 32u}) EXPECT_TRUE(AesCbcEncrypt("x", std::string(n, 'k')).ok()) << n;
  // A five-byte IV is refused even with a good key.
  EXPECT_FALSE(AesCbcEncrypt("x", std::string(32, 'k'), "short").ok());
}

TEST(Md5, HexDigests) {
  // value_or("") makes a failed digest show up as a mismatch; the empty input must still have a
  // digest.
  EXPECT_EQ(Md5Hex("").value_or(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Md5Hex("a").value_or(""), "0cc175b9c0f1b6a831c399e269772661");
  EXPECT_EQ(Md5Hex("The quick brown fox jumps over the lazy dog").value_or(""),
            "9e107d9d372bb6826bd81d3542a419d6");
}

TEST(Base64, StandardAlphabetBothWays) {
  // Inputs of 1, 2 and 0 bytes past a multiple of three check two, one and no '='; the 0xfb 0xff
  // pair reaches '+' and '/', and the zero bytes are built with an explicit length because a
  // literal would end at the first NUL.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff", "+/8="},
      {std::string("\0\0\0", 3), "AAAA"},
  };
  for (const auto& [plain, text] : cases) {
    EXPECT_EQ(Base64Encode(plain), text) << text;
    auto back = Base64Decode(text);
    ASSERT_TRUE(back.ok()) << text << ": " << back.error();
    EXPECT_EQ(*back, plain) << text;
  }
}

TEST(Base64, RefusesWhatIsNotStandardBase64) {
  // Each must be refused: a length not a multiple of 4, missing, excess or mid-text '=', data
  // after '=', a character outside the standard alphabet, embedded white space, and the URL-safe
  // '-' and '_'.
  for (const char* bad : {"Zg=", "Zg", "Z===", "====", "Zg==Zg==", "Zm9v!", "Zm 9v", "Zm9v\n",
                          "-_8=", "Zm=v", "Z=g="}) {
    EXPECT_FALSE(Base64Decode(bad).ok()) << bad;
  }
}

TEST(Random, LettersAndBytes) {
  // 5200 is 100 draws per letter for 52 letters, enough for the every-letter check below.
  auto letters = RandomLetters(5200);
  ASSERT_TRUE(letters.ok());
  ASSERT_EQ(letters->size(), 5200u);
  std::set<char> seen;
  for (char c : *letters) {
    ASSERT_TRUE((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) << int(c);
    seen.insert(c);
  }
  EXPECT_EQ(seen.size(), 52u);  // every letter turns up (a miss is about 1e-42 likely)
  EXPECT_EQ(RandomLetters(10)->size(), 10u);
  // A zero length gives a successful empty result, not an error.
  EXPECT_TRUE(RandomLetters(0)->empty());
  auto a = RandomBytes(32);
  auto b = RandomBytes(32);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->size(), 32u);
  // Two 32-byte draws match with chance 2^-256.
  EXPECT_NE(*a, *b);
}

// Covers equal empty strings, one differing byte, differing lengths and differing case.
TEST(ConstantTime, Equality) {
  EXPECT_TRUE(ConstantTimeEquals("", ""));
  EXPECT_TRUE(ConstantTimeEquals("abc", "abc"));
  EXPECT_FALSE(ConstantTimeEquals("abc", "abd"));
  EXPECT_FALSE(ConstantTimeEquals("abc", "abcd"));
  EXPECT_FALSE(ConstantTimeEquals("ABC", "abc"));
}

}  // namespace
}  // namespace opsdesk::platform::crypto
