#pragma once
// The scan that writers of escaped text share: find the next byte to rewrite, skipping plain bytes
// eight at a time (most texts are mostly plain) and, where asked, whole well-formed UTF-8
// sequences. What a found byte becomes is the writer's own business.
#include <array>
#include <cstddef>
#include <string_view>

namespace opsdesk::platform::text {

// Which bytes a writer copies as they are.
using PlainBytes = std::array<bool, 256>;

// Length of the well-formed UTF-8 sequence starting at s[i], or 0 when the bytes there are not one
// (overlong forms, surrogates and code points above U+10FFFF are not well-formed).
inline size_t Utf8SequenceLength(std::string_view s, size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  const size_t left = s.size() - i;
  auto cont = [&](size_t k) { return (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
  if (b0 < 0x80) return 1;
  if (b0 >= 0xC2 && b0 <= 0xDF) return (left >= 2 && cont(1)) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (left < 3 || !cont(1) || !cont(2)) return 0;
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    if (b0 == 0xE0 && b1 < 0xA0) return 0;  // overlong
    if (b0 == 0xED && b1 > 0x9F) return 0;  // UTF-16 surrogate
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (left < 4 || !cont(1) || !cont(2) || !cont(3)) return 0;
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    if (b0 == 0xF0 && b1 < 0x90) return 0;  // overlong
    if (b0 == 0xF4 && b1 > 0x8F) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

// Eight plain bytes at p, checked together: one branch per eight.
inline bool AllPlain8(const PlainBytes& plain, const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return (plain[u[0]] & plain[u[1]] & plain[u[2]] & plain[u[3]] & plain[u[4]] & plain[u[5]] &
          plain[u[6]] & plain[u[7]]) != 0;
}

// Index of the first byte at or after `i` that is not plain, s.size() when there is none. With
// kKeepUtf8, a byte from 0x80 up that begins a well-formed UTF-8 sequence is passed over with its
// sequence; one that does not is found.
template <bool kKeepUtf8>
size_t NextToEscape(std::string_view s, size_t i, const PlainBytes& plain) {
  while (i < s.size()) {
    while (i + 8 <= s.size() && AllPlain8(plain, s.data() + i)) i += 8;
    if (i >= s.size()) break;
    const auto c = static_cast<unsigned char>(s[i]);
    if (plain[c]) {
      ++i;
      continue;
    }
    if constexpr (kKeepUtf8) {
      if (c >= 0x80) {
        const size_t n = Utf8SequenceLength(s, i);
        if (n != 0) {
          i += n;
          continue;
        }
      }
    }
    return i;
  }
  return s.size();
}

}  // namespace opsdesk::platform::text
