#pragma once
// Page templates: Mustache files under the template directories ("template" by default), rendered
// with the values a handler names plus the request's own values. Values are HTML-escaped unless the
// template asks otherwise ({{{raw}}}). "{{> pages/part.html}}" includes another template file; a
// missing one is an error, not an empty text. (The namespace is "tmpl": "template" is a keyword.)
//
// Each file is read and compiled once and kept while one stat per use finds it unchanged (same
// inode, size and stamps), as the static files are: an edited or replaced template is served new
// from the next request on, and a request for a page reads no file.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"
#include "platform/json/writer.h"

namespace opsdesk::platform::tmpl {

class Renderer {
 public:
  // settle: how long after a file's last change its compiled form may be kept (a change within
  // the same tick of the file system's clock could not be told from the stamps; tests pass 0).
  explicit Renderer(std::vector<std::string> dirs = {"template"},
                    std::chrono::seconds settle = std::chrono::seconds(2));

  // Adds a directory to search after the ones already known (start-up only; not thread-safe).
  // Render, RenderText and Source are thread-safe.
  void AddPath(std::string dir);
  const std::vector<std::string>& Paths() const { return dirs_; }

  // Renders the file `name` (relative, such as "pages/login.html" or "error/404.html", found in
  // the first directory that has it) with the request values overlaid by the named values (a named
  // value wins over a request value of the same key). Both are JSON objects; null counts as empty.
  // A failure (no such file, a name that leaves the directories, a template that does not parse)
  // returns the renderer's error text.
  Result<std::string> Render(std::string_view name, const json::Value& values,
                             const json::Value& request_values = json::Value::object()) const;

  // A rendered page as the renderer keeps it: shared, never copied.
  using Page = std::shared_ptr<const std::string>;
  // The request values, made only when they are read.
  using ValuesSource = std::function<json::Value()>;
  // Render, for a caller that sends the page as it is kept: the request values are asked for only
  // when the page may read a name that the named values do not hold (never for a page whose
  // names are all given, or that reads none), and the page kept for the same values is handed
  // back without a copy.
  Result<Page> RenderShared(std::string_view name, const json::Value& values,
                            const ValuesSource& request_values) const;

  // Renders template text instead of a file (partials still come from the directories).
  Result<std::string> RenderText(std::string_view text, const json::Value& values) const;

  // The text of the template file `name`, with the checks and search of Render.
  Result<std::string> Source(std::string_view name) const;

 private:
  struct Compiled;
  struct Cache;
  Result<std::shared_ptr<Compiled>> Find(std::string_view name) const;

  std::vector<std::string> dirs_;
  std::chrono::seconds settle_;
  // Shared by copies of this renderer: entries are keyed by the file's path, so a copy that
  // searches other directories finds only its own files.
  std::shared_ptr<Cache> cache_;
};

}  // namespace opsdesk::platform::tmpl
