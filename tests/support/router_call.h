#pragma once
// One request through a router in the test's own process, as the tests of the console and GM areas
// send them, and the envelope of the answer as one line of text:
//
//   Value v = testing::CallRouter(router_, "POST", "/system/gm/pay", testing::FormBody(fields));
//   EXPECT_EQ(testing::EnvelopeText(v), R"(-1 请选择服务器 "")");
//
// Header-only: the test links the web and JSON modules itself.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/json/writer.h"
#include "platform/web/request.h"
#include "platform/web/router.h"

namespace opsdesk::testing {

// The answer's body as JSON (a failed test and null when it is none).
inline platform::json::Value CallRouter(
    platform::web::Router& router, std::string method, std::string target, std::string body,
    std::string content_type = "application/x-www-form-urlencoded") {
  platform::web::RawRequest raw;
  raw.method = std::move(method);
  raw.target = std::move(target);
  if (!body.empty()) raw.headers.emplace_back("Content-Type", std::move(content_type));
  raw.body = std::move(body);
  auto request = platform::web::Request::Parse(std::move(raw));
  EXPECT_TRUE(request.ok());
  if (!request.ok()) return nullptr;
  router.Dispatch(**request);
  auto parsed = platform::json::Parse((*request)->Response().Body());
  EXPECT_TRUE(parsed.ok) << (*request)->Response().Body();
  return parsed.value;
}

// "code msg data", the data as the JSON writer writes it.
inline std::string EnvelopeText(const platform::json::Value& v) {
  return std::to_string(v["code"].get<int>()) + " " + v["msg"].get<std::string>() + " " +
         platform::json::Write(v["data"]);
}

}  // namespace opsdesk::testing
