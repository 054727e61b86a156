// Start-up of the binary: the scheduled jobs are registered after the settings and before the
// routes are bound ("timer start" between "########service finish." and "########router
// start..."), and the server still shuts down through the admin page with the scheduler running.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/web_core/server_process.h"

namespace opsdesk::e2e {
namespace {

TEST(StartUp, RegistersTheJobsBetweenSettingsAndRoutes) {
  Settings settings;
  settings.extra = "[game]\nexport = \"1\"\n";
  ServerProcess server(settings);
  ASSERT_TRUE(server.Running()) << server.Log();
  ASSERT_TRUE(server.WaitForLog("main run ..."));
  const std::string log = server.Log();
  std::vector<size_t> at;
  for (const char* line : {"[INFO] ########service finish.", "[INFO] timer start",
                           "[INFO] ########router start...", "main run ..."}) {
    at.push_back(log.find(line));
    ASSERT_NE(at.back(), std::string::npos) << line << "\n" << log;
  }
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << log;
  EXPECT_EQ(server.LogLines("timer start").size(), 1u);

  const std::string token = server.SignIn();
  EXPECT_EQ(server.Get("/admin/shutdown", token).body, "server shutdown");
}

}  // namespace
}  // namespace opsdesk::e2e
