/*
 * Tests the logger's lines: each is stamped with date and time to the millisecond, tagged with its
 * level and filtered by one process-wide level, and control bytes are escaped so a message stays
 * on one line. A Capture takes every kind of line in place of stdout and stderr while it lives,
 * and captures nest. A background writer queues lines but keeps their order, loses none and writes
 * an ERROR at once. Clip and ClippedText shorten long parts, and LineRate lets a fixed number of
 * lines through each second.
 */
#include "platform/log/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace opsdesk::platform::log {
namespace {

// Returns what f wrote to stdout. While a Capture is alive inside f, this sees nothing of the
// lines it takes.
std::string CaptureOut(const std::function<void()>& f) {
  ::testing::internal::CaptureStdout();
  f();
  return ::testing::internal::GetCapturedStdout();
}

class LogTest : public ::testing::Test {
 protected:
  // The level is shared by the whole process. Debug lets each test see all four levels, and
  // TearDown puts Info back so later tests start from it.
  void SetUp() override { SetLevel(Level::Debug); }
  void TearDown() override { SetLevel(Level::Info); }
};

TEST_F(LogTest, LineHasDateTimeMillisecondsLevelAndMessage) {
  const std::string out = CaptureOut([] {
    Info("########service start...");
    Warn("took {} ms", 1001);
    Error("get session user error {}", "x");
    Debug("d");
  });
  const std::regex line(
      R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} \[(DEBUG|INFO|WARN|ERROR)\] .*)");
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 4u) << out;
  for (const auto& l : lines) EXPECT_TRUE(std::regex_match(l, line)) << l;
  // The stamp "YYYY-MM-DD HH:MM:SS.mmm " is 10 + 1 + 12 + 1 = 24 characters, so substr(24) starts
  // at the level tag.
  EXPECT_EQ(lines[0].substr(24), "[INFO] ########service start...");
  EXPECT_EQ(lines[1].substr(24), "[WARN] took 1001 ms");
  EXPECT_EQ(lines[2].substr(24), "[ERROR] get session user error x");
  EXPECT_EQ(lines[3].substr(24), "[DEBUG] d");
}

TEST_F(LogTest, ControlCharactersAreEscapedSoOneMessageIsOneLine) {
  const std::string out =
      CaptureOut([] { Info("[REQUEST_1][url:/x][params:{}]", "map[name:a\r\nb\tc\x1b[31m\x7f]"); });
  // The argument's CR, LF, tab, ESC and DEL are written as \r, \n, \t, \x1b and \x7f, so the only
  // real newline is the one that ends the line.
  ASSERT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_NE(out.find(R"([INFO] [REQUEST_1][url:/x][params:map[name:a\r\nb\tc\x1b[31m\x7f]])"),
            std::string::npos)
      << out;
  // Bytes with no short name get \x and two lowercase hex digits, even NUL, and UTF-8 bytes of
  // 0x80 and above stay as they are.
  EXPECT_EQ(Escape(std::string("a\0b", 3)), "a\\x00b");
  EXPECT_EQ(Escape("中文 ok"), "中文 ok");
}

// Long texts are scanned eight bytes at a time: a byte to escape at any place of a block, or
// beside bytes of 0x80 and above, is still found.
TEST_F(LogTest, EveryControlByteIsEscapedWhereverItStands) {
  // Reference escaper, one byte at a time. It keeps bytes from 0x20 up except 0x7f, names \n, \r
  // and \t, and writes the rest in hex, so 0x1f becomes "\x1f".
  const auto slow = [](const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
      if (c >= 0x20 && c != 0x7f) {
        out.push_back(static_cast<char>(c));
      } else if (c == '\n') {
        out += "\\n";
      } else if (c == '\r') {
        out += "\\r";
      } else if (c == '\t') {
        out += "\\t";
      } else {
        static constexpr char kHex[] = "0123456789abcdef";
        out += "\\x";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
      }
    }
    return out;
  };
  const unsigned char specials[] = {0x00, 0x01, 0x09, 0x0a, 0x1f, 0x7f};
  const unsigned char neighbours[] = {'a', 0x20, 0x7e, 0x80, 0x9f, 0xa0, 0xff};
  // Lengths 0 to 19 cover empty text, a partial block, and one and two full eight-byte blocks
  // followed by a tail of up to three bytes.
  for (size_t len = 0; len <= 19; ++len) {
    for (unsigned char fill : neighbours) {
      const std::string plain(len, static_cast<char>(fill));
      // With no special byte, the text must come back unchanged, even when it is made only of high
      // bytes such as 0x80 or 0xff.
      EXPECT_EQ(Escape(plain), plain) << len << " of " << int(fill);
      for (size_t at = 0; at < len; ++at) {
        for (unsigned char sp : specials) {
          std::string text = plain;
          text[at] = static_cast<char>(sp);
          ASSERT_EQ(Escape(text), slow(text))
              << "length " << len << " fill " << int(fill) << " byte " << int(sp) << " at " << at;
        }
      }
    }
  }
}

TEST_F(LogTest, BracesInTheMessageAreNotFormatDirectives) {
  // Write takes the message as given, with no arguments, so the "{}" inside it is printed
  // literally.
  const std::string out = CaptureOut([] { Write(Level::Info, R"({"code":0,"msg":"{}"})"); });
  EXPECT_NE(out.find(R"([INFO] {"code":0,"msg":"{}"})"), std::string::npos) << out;
}

TEST_F(LogTest, LevelFiltersLowerLevels) {
  // At Warn, Debug and Info lines are dropped, and so is a direct Write at Info.
  SetLevel(Level::Warn);
  const std::string out = CaptureOut([] {
    Debug("no-debug");
    Info("no-info");
    Write(Level::Info, "no-info-direct");
    Warn("yes-warn");
    Error("yes-error");
  });
  EXPECT_EQ(out.find("no-"), std::string::npos) << out;
  EXPECT_NE(out.find("yes-warn"), std::string::npos);
  EXPECT_NE(out.find("yes-error"), std::string::npos);
}

TEST_F(LogTest, LevelNames) {
  struct Case {
    const char* name;
    bool ok;
    Level level;
  };
  for (const Case& c : std::vector<Case>{{"debug", true, Level::Debug},
                                         {"INFO", true, Level::Info},
                                         {"warn", true, Level::Warn},
                                         {"warning", true, Level::Warn},
                                         {"Error", true, Level::Error},
                                         {"verbose", false, Level::Error}}) {
    // The level is set to Error before each name, so a refused name such as "verbose" is seen to
    // leave it unchanged. Names match in any case, and "warning" counts as Warn.
    SetLevel(Level::Error);
    EXPECT_EQ(SetLevel(c.name), c.ok) << c.name;
    EXPECT_EQ(CurrentLevel(), c.level) << c.name;
  }
}

TEST_F(LogTest, PrintHasNoLevelAndStderrCarriesDateAndTime) {
  // Print stamps the line but adds no level. Stderr stamps too, writes to stderr and escapes the
  // newline.
  const std::string out = CaptureOut([] { Print("/nothing 404 error page"); });
  EXPECT_TRUE(std::regex_match(
      out, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} /nothing 404 error page\n)")))
      << out;
  ::testing::internal::CaptureStderr();
  Stderr("decode error: bad\nrecord");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(std::regex_match(
      err,
      std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} decode error: bad\\nrecord\n)")))
      << err;
}

TEST_F(LogTest, PlainLinesEscapeOrKeepTheirText) {
  const std::string out = CaptureOut([] {
    // PrintLine adds no stamp but escapes. Line writes its text unescaped to the chosen stream, so
    // the trailing backslash is kept.
    PrintLine("&{1 1 0 <nil>}");
    PrintLine("a\nb");
    Line(Stream::Out, "cmd a@#b\\");
  });
  EXPECT_EQ(out, "&{1 1 0 <nil>}\na\\nb\ncmd a@#b\\\n");
}

TEST_F(LogTest, CaptureTakesEveryKindOfLineInsteadOfTheStreams) {
  std::vector<std::string> out, err;
  ::testing::internal::CaptureStderr();
  const std::string real_out = CaptureOut([&] {
    // For its lifetime, the capture takes stamped, plain and stderr lines alike. Lines() reads the
    // Out stream by default and returns lines without their newline, while Text keeps the
    // newlines.
    Capture capture;
    Info("logged {}", 1);
    Print("stamped");
    Stderr("undecodable");
    PrintLine("plain\tline");
    Line(Stream::Err, "refused as given");
    out = capture.Lines();
    err = capture.Lines(Stream::Err);
    EXPECT_EQ(capture.Text(Stream::Err).back(), '\n');
  });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(real_out, "");
  const std::regex stamp(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} )");
  // Out gets the Info, Print and PrintLine lines, 3 in all; Err gets the Stderr and
  // Line(Stream::Err) lines, 2 in all.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_TRUE(std::regex_search(out[0], stamp));
  EXPECT_EQ(out[0].substr(24), "[INFO] logged 1");
  EXPECT_EQ(out[1].substr(24), "stamped");
  EXPECT_EQ(out[2], "plain\\tline");
  ASSERT_EQ(err.size(), 2u);
  EXPECT_EQ(err[0].substr(24), "undecodable");
  EXPECT_EQ(err[1], "refused as given");
  // Without a capture the lines go to the stream again.
  EXPECT_EQ(CaptureOut([] { PrintLine("back"); }), "back\n");
}

TEST_F(LogTest, CapturesNestAndTakeLinesOfEveryThreadWhole) {
  // While inner lives it takes the lines instead of outer; afterwards outer takes lines again.
  // Outer's text therefore holds only its own two lines.
  Capture outer;
  PrintLine("outer 1");
  {
    Capture inner;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([t] {
        for (int i = 0; i < 200; ++i) PrintLine(std::string(100, static_cast<char>('a' + t)));
      });
    for (auto& th : threads) th.join();
    const auto lines = inner.Lines();
    // 8 threads times 200 lines gives 1600. Each line must be 100 copies of its first character,
    // which shows that no two threads' lines were mixed.
    ASSERT_EQ(lines.size(), 1600u);
    for (const auto& l : lines) EXPECT_EQ(l, std::string(100, l[0]));
    // Clear empties the capture while it stays alive.
    inner.Clear();
    EXPECT_TRUE(inner.Lines().empty());
  }
  PrintLine("outer 2");
  EXPECT_EQ(outer.Text(), "outer 1\nouter 2\n");
}

// A part longer than the limit keeps whole characters only and says how many bytes it left out.
TEST_F(LogTest, ClipCutsAtCharacterBoundariesAndCountsTheRest) {
  const struct {
    std::string text;
    size_t limit;
    std::string want;
  } cases[] = {
      {"abc", 3, "abc"},
      {"abcd", 3, "abc...(1 bytes left out)"},
      {"ab\xe4\xbd\xa0", 3, "ab...(3 bytes left out)"},  // a 3-byte character over the limit
      {"\xe4\xbd\xa0\xe5\xa5\xbd", 4, "\xe4\xbd\xa0...(3 bytes left out)"},
      {"", 0, ""},
  };
  // A cut never splits a character. With limit 3, "ab" plus a 3-byte character keeps "ab" and
  // reports 3 bytes left out. With limit 4, two 3-byte characters keep the first and leave out 3.
  for (const auto& c : cases) EXPECT_EQ(Clip(c.text, c.limit), c.want) << c.text;
  // ClippedText keeps the first 5 of the 2000 bytes appended, "xyxyx", and counts the other 1995.
  ClippedText pieces(5);
  for (int i = 0; i < 1000; ++i) pieces.Append("xy");
  EXPECT_EQ(pieces.Take(), "xyxyx...(1995 bytes left out)");
}

TEST_F(LogTest, BackgroundWriterKeepsOrderLosesNothingAndWritesErrorsAtOnce) {
  std::string out = CaptureOut([] {
    // Four threads log 500 lines each, 2000 in all, before the Error. The parse below checks that
    // each thread's lines come in order and that the Error line comes at index 2000, after every
    // earlier line.
    StartBackgroundWriter();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([t] {
        for (int i = 0; i < 500; ++i) Info("thread {} line {}", t, i);
      });
    for (auto& th : threads) th.join();
    Error("failed now");
    StopBackgroundWriter();
  });
  std::istringstream in(out);
  std::vector<int> next(4, 0);
  int lines = 0;
  for (std::string l; std::getline(in, l); ++lines) {
    int t = -1, i = -1;
    if (std::sscanf(l.c_str() + 24, "[INFO] thread %d line %d", &t, &i) == 2) {
      ASSERT_TRUE(t >= 0 && t < 4) << l;
      EXPECT_EQ(i, next[t]) << "lines of one thread out of order: " << l;
      next[t] = i + 1;
    } else {
      EXPECT_EQ(l.substr(24), "[ERROR] failed now");
      EXPECT_EQ(lines, 2000) << "the ERROR line came before lines emitted earlier";
    }
  }
  // 2000 Info lines plus the Error line make 2001, so nothing was lost.
  EXPECT_EQ(lines, 2001);
  // After the stop, each line is written at once again.
  EXPECT_EQ(CaptureOut([] { PrintLine("sync"); }), "sync\n");
}

TEST_F(LogTest, BackgroundErrorLineIsWrittenBeforeItsCallerGoesOn) {
  ::testing::internal::CaptureStdout();
  StartBackgroundWriter();
  Info("before");
  Error("boom");
  // Read the stream while the writer still runs: both lines are there already.
  const std::string out = ::testing::internal::GetCapturedStdout();
  StopBackgroundWriter();
  EXPECT_NE(out.find("[INFO] before\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[ERROR] boom\n"), std::string::npos) << out;
}

// Each second of the clock lets its rate through; what was left out is told once, by the first
// line let through after it.
TEST_F(LogTest, LineRateKeepsItsRateAndTellsWhatItLeftOut) {
  // Admit takes a time in milliseconds, so 5000 to 5009 all fall in second 5. The rate of 3 admits
  // 3 of them, and the 7 refused ones print nothing yet.
  LineRate rate(3);
  size_t admitted = 0;
  std::string out = CaptureOut([&] {
    for (int i = 0; i < 10; ++i) admitted += rate.Admit(5'000 + i);  // second 5: 3 of 10
  });
  EXPECT_EQ(admitted, 3u);
  EXPECT_EQ(out, "");
  out = CaptureOut([&] {
    // This is the first line admitted in second 6. It reports the 7 lines left out of second 5
    // once, and 6000, in the same second, reports nothing more.
    EXPECT_TRUE(rate.Admit(6'999));  // second 6
    EXPECT_TRUE(rate.Admit(6'000));
  });
  EXPECT_NE(out.find("[WARN] 7 log line(s) of requests without a valid token left out\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("left out", out.find("left out") + 1), std::string::npos) << "told once";
  rate.SetRate(1);
  out = CaptureOut([&] {
    // Second 6 has already admitted 2 lines, which is over the new rate of 1, so 6500 is refused.
    // The line at 7000 opens a new second and reports that 1 line was left out.
    EXPECT_FALSE(rate.Admit(6'500));
    EXPECT_TRUE(rate.Admit(7'000));
  });
  EXPECT_NE(out.find("[WARN] 1 log line(s)"), std::string::npos) << out;
}

}  // namespace
}  // namespace opsdesk::platform::log
