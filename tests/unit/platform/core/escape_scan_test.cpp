// The JSON writer and the log's escaper find the bytes they rewrite with one scanner; each still
// rewrites them its own way. One table of tricky texts pins both outputs byte for byte.
#include "platform/core/escape_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/json/writer.h"
#include "platform/log/log.h"

namespace opsdesk::platform {
namespace {

using namespace std::string_literals;

const std::string kFffd = "\xEF\xBF\xBD";  // what the writer puts for a byte that is not UTF-8

struct Case {
  const char* name;
  std::string in;
  std::string json;  // between the quotes
  std::string log;
};

TEST(EscapeScan, JsonWriterAndLogEscaperOnTrickyTexts) {
  const Case cases[] = {
      {"empty", "", "", ""},
      {"plain", "plain text", "plain text", "plain text"},
      {"quote and backslash", "a\"b\\c", "a\\\"b\\\\c", "a\"b\\c"},
      {"short escapes", "\n\r\t\b\f", "\\n\\r\\t\\b\\f", "\\n\\r\\t\\x08\\x0c"},
      {"control bytes and DEL", "\x00\x01\x1f\x7f"s, "\\u0000\\u0001\\u001f\x7f",
       "\\x00\\x01\\x1f\\x7f"},
      {"html specials", "<a&b>", "\\u003ca\\u0026b\\u003e", "<a&b>"},
      {"three-byte sequences", "用户", "用户", "用户"},
      {"four-byte sequence", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"four-byte sequence across an eight-byte block", "abcdefg\xF0\x9F\x98\x80z",
       "abcdefg\xF0\x9F\x98\x80z", "abcdefg\xF0\x9F\x98\x80z"},
      {"escapes after whole plain blocks", "abcdefgh\"ijklmnop\n", "abcdefgh\\\"ijklmnop\\n",
       "abcdefgh\"ijklmnop\\n"},
      {"escape as the last byte of a block", "abcdefg\tabcdefgh", "abcdefg\\tabcdefgh",
       "abcdefg\\tabcdefgh"},
      {"lone lead byte", "\xFF", kFffd, "\xFF"},
      {"lone continuation byte", "a\x80z", "a" + kFffd + "z", "a\x80z"},
      {"four-byte sequence cut before a plain byte", "\xF0\x9F\x98x", kFffd + kFffd + kFffd + "x",
       "\xF0\x9F\x98x"},
      {"four-byte sequence cut at the end", "abc\xF0\x9F", "abc" + kFffd + kFffd, "abc\xF0\x9F"},
      {"overlong two-byte", "\xC0\xAF", kFffd + kFffd, "\xC0\xAF"},
      {"overlong three-byte", "\xE0\x80\xAF", kFffd + kFffd + kFffd, "\xE0\x80\xAF"},
      {"surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd, "\xED\xA0\x80"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd, "\xF4\x90\x80\x80"},
      {"mixed", "k=\"v\"\x01\xC3\xA9\xC3<\n", "k=\\\"v\\\"\\u0001\xC3\xA9" + kFffd + "\\u003c\\n",
       "k=\"v\"\\x01\xC3\xA9\xC3<\\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::Quote(c.in), "\"" + c.json + "\"") << c.name;
    EXPECT_EQ(json::Write(json::Value(c.in)), "\"" + c.json + "\"") << c.name;
    EXPECT_EQ(log::Escape(c.in), c.log) << c.name;
  }
}

// Texts are scanned in blocks, and a short one as overlapping halves: every byte at every place
// of a text of every length up to three blocks gives what it gives alone, into a string and into
// room made beforehand alike.
TEST(EscapeScan, JsonBytesAtEveryPlaceOfEveryLength) {
  auto inner = [](const std::string& s) {
    const std::string q = json::Quote(s);
    std::string room(json::kMaxQuotedTail(s.size()), '\0');
    const char* begin = room.data();
    const char* end = json::WriteQuotedTail(s, room.data());
    EXPECT_EQ("\"" + std::string(begin, end), q) << "into room: " << s.size() << " bytes";
    return q.substr(1, q.size() - 2);
  };
  for (size_t size = 1; size <= 48; ++size) {
    const std::string filler(size, 'a');
    ASSERT_EQ(inner(filler), filler);
    for (int c = 0; c < 256; ++c) {
      const std::string one(1, static_cast<char>(c));
      const std::string alone = inner(one);
      for (size_t at = 0; at < filler.size(); ++at) {
        std::string in = filler;
        in[at] = static_cast<char>(c);
        ASSERT_EQ(inner(in), filler.substr(0, at) + alone + filler.substr(at + 1))
            << "byte " << c << " at " << at << " of " << size;
      }
    }
  }
  const std::string filler(48, 'a');
  for (const std::string& seq : {"\xC3\xA9"s, "用"s, "\xF0\x9F\x98\x80"s}) {
    for (size_t at = 0; at + seq.size() <= filler.size(); ++at) {
      std::string in = filler;
      in.replace(at, seq.size(), seq);
      ASSERT_EQ(inner(in), in) << "sequence of " << seq.size() << " at " << at;
      // The sequence cut short is not UTF-8: each of its bytes is replaced.
      std::string cut = filler;
      cut.replace(at, seq.size() - 1, seq.substr(0, seq.size() - 1));
      std::string want = filler;
      std::string marks;
      for (size_t k = 0; k + 1 < seq.size(); ++k) marks += kFffd;
      want.replace(at, seq.size() - 1, marks);
      ASSERT_EQ(inner(cut), want) << "cut sequence of " << seq.size() << " at " << at;
    }
  }
}

// The writer's bytes one byte or character at a time, without blocks: what the block passes must
// give for every text.
std::string ScalarQuote(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const size_t n = text::Utf8SequenceLength(s, i);
      out += n == 0 ? kFffd : std::string(s.substr(i, n));
      i += n == 0 ? 1 : n;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (c < 0x20 || c == '<' || c == '>' || c == '&') {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  return out + "\"";
}

// Texts of `size` bytes made of the pieces over and over; the last piece may be cut short.
std::string Filler(const std::vector<std::string>& pieces, size_t size) {
  std::string out;
  for (size_t k = 0; out.size() < size; ++k) out += pieces[k % pieces.size()];
  out.resize(size);
  return out;
}

// Chinese texts and texts that mix ASCII, escapes and sequences of every length, at every length up
// to three blocks, with every byte at every place (which cuts, breaks or completes the sequences
// around it): the writer gives the bytes of the scalar path, into a string and into made room, and
// the block scan stops where the scalar scan stops from every index of the text.
TEST(EscapeScan, ChineseAndMixedTextsGiveTheScalarBytes) {
  using Blocks = text::PrintableUtf8Blocks<'"', '\\', '<', '>', '&'>;
  text::PlainBytes plain{};
  for (int c = 0x20; c < 0x80; ++c)
    plain[static_cast<size_t>(c)] = Blocks::Plain(static_cast<unsigned char>(c));
  const std::vector<std::vector<std::string>> kinds = {
      {"用", "户", "名", "称", "运", "营", "中", "心"},
      {"a", "用户", "\xC3\xA9", "\xF0\x9F\x98\x80", "<", "Z9", "管理", "\"", "\xD0\x96", " "},
      {"\xF0\x9F\x98\x80", "\xE4\xB8\xAD", "\xC3\xA9", "\x7F"},
  };
  for (const auto& kind : kinds) {
    for (size_t size = 1; size <= 48; ++size) {
      const std::string filler = Filler(kind, size);
      std::vector<std::string> texts = {filler};
      for (int c = 0; c < 256; ++c) {
        for (size_t at = 0; at < size; ++at) {
          texts.push_back(filler);
          texts.back()[at] = static_cast<char>(c);
        }
      }
      for (const auto& t : texts) {
        const std::string want = ScalarQuote(t);
        ASSERT_EQ(json::Quote(t), want) << size << " bytes: " << t;
        std::string room(json::kMaxQuotedTail(t.size()), '\0');
        ASSERT_EQ("\"" + std::string(room.data(), json::WriteQuotedTail(t, room.data())), want)
            << "into room, " << size << " bytes: " << t;
      }
      for (const auto& t : texts) {
        for (size_t i = 0; i <= t.size(); ++i) {
          ASSERT_EQ(text::NextToEscape<true>(t, i, plain, Blocks{}),
                    text::NextToEscape<true>(t, i, plain))
              << "from " << i << " of " << size << " bytes: " << t;
        }
      }
    }
  }
}

}  // namespace
}  // namespace opsdesk::platform
