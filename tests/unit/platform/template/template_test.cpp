#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/template/renderer.h"
#include "support/services.h"

namespace opsdesk::platform::tmpl {
namespace {

namespace fs = std::filesystem;

class TemplateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / testing::UniqueName("opsdesk_tmpl");
    fs::create_directories(root_ / "a" / "pages");
    fs::create_directories(root_ / "a" / "error");
    fs::create_directories(root_ / "b" / "pages");
    Write("a/pages/home.html", "<h1>{{title}}</h1><p>{{id}} {{name}}</p>{{BASE_PATH}}|{{q}}");
    Write("a/error/404.html", "404[{{error}}]");
    Write("a/pages/raw.html", "{{{html}}}|{{&html}}|{{html}}");
    Write("a/pages/list.html", "{{#rows}}<{{n}}>{{/rows}}{{^rows}}none{{/rows}}");
    Write("a/pages/with_part.html", "[{{> pages/part.html}}]");
    Write("a/pages/part.html", "part {{title}}");
    Write("a/pages/self.html", "x{{> pages/self.html}}");
    Write("a/pages/broken.html", "{{#open}} never closed");
    Write("a/pages/missing_part.html", "{{> pages/nothing.html}}");
    Write("b/pages/home.html", "second directory");
    Write("b/pages/only_b.html", "from b");
    Write("secret.txt", "outside");
    renderer_ = Renderer({(root_ / "a").string()});
    renderer_.AddPath((root_ / "b").string());
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  void Write(const std::string& rel, const std::string& text) {
    std::ofstream(root_ / rel) << text;
  }

  fs::path root_;
  Renderer renderer_;
};

TEST_F(TemplateTest, NamedValuesAndRequestValuesHtmlEscaped) {
  json::Value named = {{"id", 1}, {"name", "pelrix"}, {"title", "<b>Ops & \"co\"</b>"}};
  json::Value request = {{"BASE_PATH", ""}, {"q", "it's"}, {"name", "from request"}};
  auto out = renderer_.Render("pages/home.html", named, request);
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(*out, "<h1>&lt;b&gt;Ops &amp; &quot;co&quot;&lt;/b&gt;</h1><p>1 pelrix</p>|it&apos;s");
}

TEST_F(TemplateTest, RawTagsAndSections) {
  auto raw = renderer_.Render("pages/raw.html", {{"html", "<i>"}});
  ASSERT_TRUE(raw.ok()) << raw.error();
  EXPECT_EQ(*raw, "<i>|<i>|&lt;i&gt;");
  auto list = renderer_.Render("pages/list.html", {{"rows", {{{"n", 1}}, {{"n", 2.5}}}}});
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_EQ(*list, "<1><2.5>");
  EXPECT_EQ(renderer_.Render("pages/list.html", {{"rows", json::Value::array()}}).value_or("?"),
            "none");
  EXPECT_EQ(renderer_.Render("pages/list.html", json::Value()).value_or("?"), "none");
  EXPECT_EQ(renderer_.Render("error/404.html", {{"error", ""}}).value_or("?"), "404[]");
}

TEST_F(TemplateTest, SearchOrderAndPartials) {
  EXPECT_EQ(renderer_.Render("pages/only_b.html", {}).value_or("?"), "from b");
  EXPECT_NE(renderer_.Render("pages/home.html", {}).value_or("?"), "second directory");
  EXPECT_EQ(renderer_.Render("pages/with_part.html", {{"title", "<t>"}}).value_or("?"),
            "[part &lt;t&gt;]");
}

TEST_F(TemplateTest, FailuresReturnTheRenderersErrorText) {
  struct Case {
    const char* name;
    const char* error_part;
  };
  for (const Case& c : std::vector<Case>{{"pages/none.html", "not found"},
                                         {"pages/broken.html", "open"},
                                         {"pages/missing_part.html", "pages/nothing.html"},
                                         {"pages/self.html", "too many partial"},
                                         {"../secret.txt", "invalid template name"},
                                         {"pages/../../secret.txt", "invalid template name"},
                                         {"/etc/passwd", "invalid template name"},
                                         {"", "invalid template name"}}) {
    auto out = renderer_.Render(c.name, {});
    ASSERT_FALSE(out.ok()) << c.name;
    EXPECT_NE(out.error().find(c.error_part), std::string::npos) << c.name << ": " << out.error();
  }
}

}  // namespace
}  // namespace opsdesk::platform::tmpl
