// The JSON writer and the log's escaper find the bytes they rewrite with one scanner; each still
// rewrites them its own way. One table of tricky texts pins both outputs byte for byte.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace opsdesk::platform
