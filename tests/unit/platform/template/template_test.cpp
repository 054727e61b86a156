#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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

// Each file is compiled once and kept while a stat finds it unchanged: whatever happens to the file
// between two renders, the second one serves what the file holds then. Without a settle time the
// compiled form is kept at once (the edits below change the size or the inode, which a stat sees
// within the same clock tick); with the default one a file edited just now is read anew each time.
TEST_F(TemplateTest, ChangedFilesAreServedNewAtTheNextRender) {
  for (const auto settle : {std::chrono::seconds(0), std::chrono::seconds(2)}) {
    SCOPED_TRACE("settle " + std::to_string(settle.count()));
    Renderer renderer({(root_ / "a").string(), (root_ / "b").string()}, settle);
    const auto page = [&](const char* name) {
      auto out = renderer.Render(name, {{"v", "x"}});
      return out.ok() ? *out : "error: " + out.error();
    };
    Write("a/pages/edit.html", "one {{v}}");
    EXPECT_EQ(page("pages/edit.html"), "one x");
    EXPECT_EQ(page("pages/edit.html"), "one x");
    Write("a/pages/edit.html", "second {{v}}");  // edited in place
    EXPECT_EQ(page("pages/edit.html"), "second x");
    Write("a/pages/edit.new", "third {{v}}");  // replaced by a rename
    fs::rename(root_ / "a/pages/edit.new", root_ / "a/pages/edit.html");
    EXPECT_EQ(page("pages/edit.html"), "third x");
    Write("a/pages/edit.html", "{{#v}}");  // broken, then mended
    EXPECT_NE(page("pages/edit.html").find("Unclosed section"), std::string::npos);
    Write("a/pages/edit.html", "mended {{v}}");
    EXPECT_EQ(page("pages/edit.html"), "mended x");
    fs::remove(root_ / "a/pages/edit.html");
    EXPECT_NE(page("pages/edit.html").find("not found"), std::string::npos);

    // A file that appears in an earlier directory wins from then on, as it did when every render
    // searched anew; and a partial is read anew too.
    EXPECT_EQ(page("pages/only_b.html"), "from b");
    Write("a/pages/only_b.html", "now from a");
    EXPECT_EQ(page("pages/only_b.html"), "now from a");
    fs::remove(root_ / "a/pages/only_b.html");
    EXPECT_EQ(page("pages/only_b.html"), "from b");
    Write("a/pages/outer.html", "[{{> pages/inner.html}}]");
    Write("a/pages/inner.html", "in {{v}}");
    EXPECT_EQ(page("pages/outer.html"), "[in x]");
    Write("a/pages/inner.html", "{{#v}} broken");
    EXPECT_NE(page("pages/outer.html").find("Unclosed section"), std::string::npos);
    // The failed render leaves nothing broken behind in the page that included it.
    Write("a/pages/inner.html", "inner again {{v}}");
    EXPECT_EQ(page("pages/outer.html"), "[inner again x]");
  }
}

// A page that reads the same values as the last render is answered as it was then; any change of
// a value it reads, at any depth, renders it anew.
TEST_F(TemplateTest, SameValuesSamePageOtherValuesRenderedAnew) {
  Renderer renderer({(root_ / "a").string()}, std::chrono::seconds(0));
  Write("a/pages/reads.html", "{{a.b}}|{{#rows}}<{{n}}>{{/rows}}|{{ c }}|{{{d}}}|{{! note }}");
  const json::Value bad_text = std::string("x\xff");
  struct Case {
    const char* name;
    json::Value values;
    const char* page;
  };
  const std::vector<Case> cases = {
      {"nothing", json::Value::object(), "||||"},
      {"nothing again", json::Value::object(), "||||"},
      {"nested value", {{"a", {{"b", 1}}}}, "1||||"},
      {"nested value changed", {{"a", {{"b", 2}}}}, "2||||"},
      {"number kind changed", {{"a", {{"b", 2.5}}}}, "2.5||||"},
      {"list items", {{"rows", {{{"n", 1}}, {{"n", 2}}}}}, "|<1><2>|||"},
      {"list item changed", {{"rows", {{{"n", 1}}, {{"n", 3}}}}}, "|<1><3>|||"},
      {"blanks around a name", {{"c", "<c>"}}, "||&lt;c&gt;||"},
      {"raw", {{"d", "<d>"}}, "|||<d>|"},
      {"a name it does not read", {{"e", 1}, {"d", "<d>"}}, "|||<d>|"},
      {"text not UTF-8 in a list", {{"rows", {{{"n", bad_text}}}}, {"c", 1}}, "|<x\xff>|1||"},
      {"the same again", {{"rows", {{{"n", bad_text}}}}, {"c", 1}}, "|<x\xff>|1||"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(renderer.Render("pages/reads.html", c.values).value_or("?"), c.page) << c.name;
  }
}

// A page sent as it is kept: the request's values are made only when the page reads a name the
// handler did not give (never for a page that reads none, nor one whose names are all given, where
// they could not change it), and the same values hand back the very page kept, not a copy.
TEST_F(TemplateTest, SharedPagesAskForRequestValuesOnlyWhenRead) {
  Renderer renderer({(root_ / "a").string()}, std::chrono::seconds(0));
  Write("a/pages/plain.html", "no tags {{! but a comment }}");
  Write("a/pages/part_of.html", "[{{> pages/part.html}}]");
  int made = 0;
  const Renderer::ValuesSource request = [&made] {
    ++made;
    return json::Value{{"title", "from request"}, {"id", 9}, {"name", "r"}, {"q", "?"}};
  };
  struct Case {
    const char* name;
    const char* file;
    json::Value values;
    const char* page;
    int made;  // times the request's values were made for it
  };
  const std::vector<Case> cases = {
      {"reads nothing", "pages/plain.html", json::Value::object(), "no tags ", 0},
      {"every name given",
       "pages/home.html",
       {{"title", "t"}, {"id", 1}, {"name", "n"}, {"BASE_PATH", ""}, {"q", ""}},
       "<h1>t</h1><p>1 n</p>|",
       0},
      {"a name from the request",
       "pages/home.html",
       {{"title", "t"}, {"id", 1}, {"name", "n"}, {"BASE_PATH", "/b"}},
       "<h1>t</h1><p>1 n</p>/b|?",
       1},
      {"names not known (a partial)", "pages/part_of.html", json::Value::object(),
       "[part from request]", 1},
  };
  for (const Case& c : cases) {
    made = 0;
    auto first = renderer.RenderShared(c.file, c.values, request);
    ASSERT_TRUE(first.ok()) << c.name << ": " << first.error();
    EXPECT_EQ(**first, c.page) << c.name;
    auto again = renderer.RenderShared(c.file, c.values, request);
    ASSERT_TRUE(again.ok()) << c.name;
    EXPECT_EQ(**again, c.page) << c.name;
    EXPECT_EQ(made, 2 * c.made) << c.name;
    // A page whose names are known is kept: the same values get the same page.
    if (std::string_view(c.file) != "pages/part_of.html") {
      EXPECT_EQ(first->get(), again->get()) << c.name;
    }
    // Render gives the same text.
    EXPECT_EQ(renderer.Render(c.file, c.values, request()).value_or("?"), c.page) << c.name;
  }
  // An edit is still seen at the next render.
  Write("a/pages/plain.html", "edited, longer");
  EXPECT_EQ(*renderer.RenderShared("pages/plain.html", {}, request).value(), "edited, longer");
}

// Renders of one kept template from many threads at once (the network threads render the pages)
// each get the whole page, a failing partial included.
TEST_F(TemplateTest, ConcurrentRendersOfOneTemplate) {
  Renderer renderer({(root_ / "a").string()}, std::chrono::seconds(0));
  std::vector<std::thread> threads;
  std::vector<int> wrong(8, 0);
  for (size_t t = 0; t < wrong.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        const std::string title = std::to_string(t) + "-" + std::to_string(i);
        auto home = renderer.Render("pages/home.html", {{"title", title}, {"id", 1}});
        if (!home.ok() || *home != "<h1>" + title + "</h1><p>1 </p>|") ++wrong[t];
        auto part = renderer.Render("pages/with_part.html", {{"title", title}});
        if (!part.ok() || *part != "[part " + title + "]") ++wrong[t];
        if (renderer.Render("pages/missing_part.html", {}).ok()) ++wrong[t];
      }
    });
  }
  for (auto& t : threads) t.join();
  for (size_t t = 0; t < wrong.size(); ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace opsdesk::platform::tmpl
