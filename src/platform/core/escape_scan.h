#pragma once
// The scan that writers of escaped text share: find the next byte to rewrite, skipping plain bytes
// eight at a time (most texts are mostly plain) and, where asked, whole well-formed UTF-8
// sequences. What a found byte becomes is the writer's own business.
#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// No quicker test than the table's: the scan goes eight bytes at a time.
struct NoBlocks {
  size_t operator()(std::string_view, size_t i) const { return i; }
};

// A quicker pass for writers whose plain bytes are the printable ASCII (0x20 to 0x7f) but the
// listed ones: sixteen bytes per test where the processor has vector compares, so that a long
// answer of mostly plain text costs a few instructions per block. Answers the first index at or
// after `i` whose block holds a byte that may not be plain (that byte itself when it knows it), or
// where fewer than sixteen bytes are left.
template <char... kExcept>
struct PrintableAsciiBlocks {
  static constexpr bool Plain(unsigned char c) {
    return c >= 0x20 && c < 0x80 && ((c != static_cast<unsigned char>(kExcept)) && ...);
  }
  // Whether every byte of s is plain: a few vector tests for a short text, the common case of
  // an answer's fields. Blocks from the start and one last block that ends with the text (they
  // may overlap); a text shorter than a block is loaded as two halves that overlap. Nothing
  // beyond the text is read.
  static bool AllPlain(std::string_view s) {
    const char* p = s.data();
    const size_t n = s.size();
#if defined(__SSE2__)
    if (n >= 16) {
      for (size_t i = 0; i + 16 <= n; i += 16) {
        if (Odd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))) != 0) return false;
      }
      return n % 16 == 0 || Odd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16))) == 0;
    }
    if (n >= 8) {
      long long a, b;
      std::memcpy(&a, p, 8);
      std::memcpy(&b, p + n - 8, 8);
      return Odd(_mm_set_epi64x(b, a)) == 0;
    }
    if (n >= 4) {
      int a, b;
      std::memcpy(&a, p, 4);
      std::memcpy(&b, p + n - 4, 4);
      return Odd(_mm_set_epi32(a, b, a, b)) == 0;
    }
#endif
    for (size_t i = 0; i < n; ++i) {
      if (!Plain(static_cast<unsigned char>(p[i]))) return false;
    }
    return true;
  }
  size_t operator()(std::string_view s, size_t i) const {
#if defined(__SSE2__)
    while (i + 16 <= s.size()) {
      const int mask = Odd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i)));
      if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
      i += 16;
    }
#else
    (void)s;
#endif
    return i;
  }

 protected:
#if defined(__SSE2__)
  // A bit for each byte of v that may not be plain.
  static int Odd(__m128i v) {
    // Compared as signed bytes, 0x80 and up are below 0x20 too: one compare finds them and the
    // control bytes.
    __m128i odd = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
    ((odd = _mm_or_si128(odd, _mm_cmpeq_epi8(v, _mm_set1_epi8(kExcept)))), ...);
    return _mm_movemask_epi8(odd);
  }
#endif
};

// The pass of PrintableAsciiBlocks for writers that keep well-formed UTF-8 (NextToEscape<true>):
// a block that holds multi-byte sequences is validated in a few vector steps as well, so that a
// text in Chinese stays on the block path instead of leaving it at every character. Answers the
// first index at or after `i` where the writer must look itself: the start of a byte that is not
// plain or of a sequence that is not well-formed (or of the character just before it), never
// inside a character; s.size() when there is none. The last bytes, fewer than a block, are
// checked as one block too; nothing beyond the text is read.
template <char... kExcept>
struct PrintableUtf8Blocks : PrintableAsciiBlocks<kExcept...> {
  size_t operator()(std::string_view s, size_t i) const {
#if defined(__SSE2__)
    const char* p = s.data();
    const size_t n = s.size();
    while (i + 16 <= n) {
      const Stop stop = Pass(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), 0, 16);
      i += static_cast<size_t>(stop.at);
      if (!stop.clean) return i;
    }
    if (i == n) return i;
    const int left = static_cast<int>(n - i);
    if (n >= 16) {  // the last block of the text, the bytes before i cleared
      const int before = 16 - left;
      const __m128i keep =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(kFromByte + 16 - before));
      const __m128i v =
          _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16)), keep);
      return n - 16 + static_cast<size_t>(Pass(v, before, 16).at);
    }
    alignas(16) char room[16] = {};
    std::memcpy(room, p + i, static_cast<size_t>(left));
    return i + static_cast<size_t>(
                   Pass(_mm_load_si128(reinterpret_cast<const __m128i*>(room)), 0, left).at);
#else
    (void)s;
    return i;
#endif
  }

 private:
  using Ascii = PrintableAsciiBlocks<kExcept...>;
#if defined(__SSE2__)
  // kFromByte + 16 - k: a mask that clears the first k bytes of a block.
  static constexpr unsigned char kFromByte[32] = {0,    0,    0,    0,    0,    0,    0,    0,
                                                  0,    0,    0,    0,    0,    0,    0,    0,
                                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

  // Where the pass over one block stops: `at` (an index in the block) is the start of a character;
  // clean when the block holds nothing for the writer and only a character that its end cuts is
  // left (for the next block, or at the text's end for the writer: it is not well-formed).
  struct Stop {
    int at;
    bool clean;
  };
  static __m128i Between(__m128i v, signed char low, signed char high) {  // low <= v <= high
    return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(low - 1))),
                         _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(high + 1))));
  }
  static __m128i Is(__m128i v, unsigned char c) {
    return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(c)));
  }
  // The text's bytes are those of v from index `from` to `end` (16, or fewer at the text's end);
  // the bytes before `from` are zero, so that no sequence reaches into the block from before it
  // (the scan resumes at the start of a character). A block of ASCII alone needs no more than
  // the printable test.
  static Stop Pass(__m128i v, int from, int end) {
    const int text = ((1 << end) - 1) & ~((1 << from) - 1);
    const int odd = Ascii::Odd(v) & text;
    if (odd == 0) return {end, true};
    if ((_mm_movemask_epi8(v) & text) == 0)
      return {__builtin_ctz(static_cast<unsigned>(odd)), false};
    return Check(v, odd, from, end);
  }
  static Stop Check(__m128i v, int odd, int from, int end) {
    // Compared as signed bytes: continuations 0x80..0xbf are -128..-65, leads 0xc2..0xf4 -62..-12.
    const __m128i cont = _mm_cmplt_epi8(v, _mm_set1_epi8(-64));
    const __m128i lead = Between(v, -62, -12);
    const __m128i lead3 = _mm_and_si128(lead, _mm_cmpgt_epi8(v, _mm_set1_epi8(-33)));  // 0xe0..
    const __m128i lead4 = _mm_and_si128(lead, _mm_cmpgt_epi8(v, _mm_set1_epi8(-17)));  // 0xf0..
    // A byte is a continuation exactly where a lead one, two or three bytes before asks for one.
    const __m128i wanted = _mm_or_si128(
        _mm_or_si128(_mm_slli_si128(lead, 1), _mm_slli_si128(lead3, 2)), _mm_slli_si128(lead4, 3));
    __m128i bad = _mm_xor_si128(wanted, cont);
    // Bytes that begin no sequence: 0xc0, 0xc1 and 0xf5..0xff.
    bad = _mm_or_si128(bad, _mm_andnot_si128(lead, Between(v, -64, -1)));
    // Second bytes out of range: overlong forms, surrogates, code points above U+10FFFF.
    const __m128i prev = _mm_slli_si128(v, 1);
    bad = _mm_or_si128(bad, _mm_and_si128(Is(prev, 0xE0), _mm_cmplt_epi8(v, _mm_set1_epi8(-96))));
    bad = _mm_or_si128(bad, _mm_and_si128(Is(prev, 0xED), _mm_cmpgt_epi8(v, _mm_set1_epi8(-97))));
    bad = _mm_or_si128(bad, _mm_and_si128(Is(prev, 0xF0), _mm_cmplt_epi8(v, _mm_set1_epi8(-112))));
    bad = _mm_or_si128(bad, _mm_and_si128(Is(prev, 0xF4), _mm_cmpgt_epi8(v, _mm_set1_epi8(-113))));
    // ASCII bytes the writer rewrites.
    int bad_bits = _mm_movemask_epi8(bad) | (odd & ~_mm_movemask_epi8(v));

    // The start of a character that the block's end cuts, if any.
    const int leads = _mm_movemask_epi8(lead), leads3 = _mm_movemask_epi8(lead3),
              leads4 = _mm_movemask_epi8(lead4);
    int stop = end;
    if (end >= 3 && (leads4 >> (end - 3) & 1)) {
      stop = end - 3;
    } else if (end >= 2 && (leads3 >> (end - 2) & 1)) {
      stop = end - 2;
    } else if (leads >> (end - 1) & 1) {
      stop = end - 1;
    }
    bad_bits &= ((1 << end) - 1) & ~((1 << from) - 1);
    if (bad_bits == 0) return {stop, true};
    // Everything before the first bad byte is well-formed but perhaps the character that it ends
    // or belongs to: the scan stops at the last start of a character before it.
    const int first = __builtin_ctz(static_cast<unsigned>(bad_bits));
    const int starts = ~_mm_movemask_epi8(cont) & ((1 << first) - 1) & ~((1 << from) - 1);
    return {starts == 0 ? from : 31 - __builtin_clz(static_cast<unsigned>(starts)), false};
  }
#endif
};

// Index of the first byte at or after `i` that is not plain, s.size() when there is none. With
// kKeepUtf8, a byte from 0x80 up that begins a well-formed UTF-8 sequence is passed over with its
// sequence; one that does not is found. `blocks` may pass over plain bytes more quickly than the
// table does; it must never pass over a byte that the table does not hold plain, and with
// kKeepUtf8 only over whole well-formed sequences besides (it answers the start of a character).
template <bool kKeepUtf8, typename Blocks = NoBlocks>
size_t NextToEscape(std::string_view s, size_t i, const PlainBytes& plain, Blocks blocks = {}) {
  while (i < s.size()) {
    i = blocks(s, i);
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
