#pragma once
// Page templates: Mustache files under the template directories ("template" by default), rendered
// with the values a handler names plus the request's own values. Values are HTML-escaped unless the
// template asks otherwise ({{{raw}}}). "{{> pages/part.html}}" includes another template file; a
// missing one is an error, not an empty text. (The namespace is "tmpl": "template" is a keyword.)
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"
#include "platform/json/writer.h"

namespace opsdesk::platform::tmpl {

class Renderer {
 public:
  explicit Renderer(std::vector<std::string> dirs = {"template"});

  // Adds a directory to search after the ones already known (start-up only; not thread-safe).
  void AddPath(std::string dir);
  const std::vector<std::string>& Paths() const { return dirs_; }

  // Renders the file `name` (relative, such as "pages/login.html" or "error/404.html", found in
  // the first directory that has it) with the request values overlaid by the named values (a named
  // value wins over a request value of the same key). Both are JSON objects; null counts as empty.
  // A failure (no such file, a name that leaves the directories, a template that does not parse)
  // returns the renderer's error text.
  Result<std::string> Render(std::string_view name, const json::Value& values,
                             const json::Value& request_values = json::Value::object()) const;

  // Renders template text instead of a file (partials still come from the directories).
  Result<std::string> RenderText(std::string_view text, const json::Value& values) const;

  // The text of the template file `name`, with the checks and search of Render.
  Result<std::string> Source(std::string_view name) const;

 private:
  std::vector<std::string> dirs_;
};

}  // namespace opsdesk::platform::tmpl
