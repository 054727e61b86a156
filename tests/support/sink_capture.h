#pragma once
// Reads the process's output sink around a call, in the shape of gtest's CaptureStdout:
//   testing::CaptureSink();
//   ... code that prints ...
//   std::string out = testing::CapturedSink();  // the standard-output lines, each with "\n"
// For one call at a time; hold a platform::log::Capture directly to read both streams.
#include <optional>
#include <string>

#include "platform/log/log.h"

namespace opsdesk::testing {

inline std::optional<platform::log::Capture>& SinkCapture() {
  static std::optional<platform::log::Capture> capture;
  return capture;
}

inline void CaptureSink() {
  SinkCapture().reset();
  SinkCapture().emplace();
}

// Standard output's lines since CaptureSink (or stream's); ends the capture.
inline std::string CapturedSink(platform::log::Stream stream = platform::log::Stream::Out) {
  if (!SinkCapture()) return {};
  std::string text = SinkCapture()->Text(stream);
  SinkCapture().reset();
  return text;
}

}  // namespace opsdesk::testing
