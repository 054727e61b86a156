#include "platform/template/renderer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <kainjow/mustache.hpp>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "platform/conv/conv.h"
#include "platform/file/stamp.h"

namespace opsdesk::platform::tmpl {

namespace {

namespace mst = kainjow::mustache;

constexpr int kMaxPartials =
    256;  // expansions per render; a partial that includes itself stops here

mst::data ToData(const json::Value& v) {
  switch (v.type()) {
    case json::Value::value_t::object: {
      mst::data d{mst::data::type::object};
      for (auto it = v.begin(); it != v.end(); ++it) d.set(it.key(), ToData(it.value()));
      return d;
    }
    case json::Value::value_t::array: {
      mst::data d{mst::data::type::list};
      for (const auto& item : v) d.push_back(ToData(item));
      return d;
    }
    case json::Value::value_t::boolean:
      return mst::data{v.get<bool>()};
    case json::Value::value_t::null:
    case json::Value::value_t::discarded:
      return mst::data{false};
    default:
      return mst::data{conv::ToText(v)};  // texts and numbers
  }
}

// A name of a file inside the template directories: relative, no "..", no backslash, no NUL.
bool SafeName(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return false;
  }
  for (size_t from = 0; from <= name.size();) {
    const size_t slash = std::min(name.find('/', from), name.size());
    if (name.substr(from, slash - from) == "..") return false;
    from = slash + 1;
  }
  return true;
}

// The names at the top of the values that a template's tags read ("a" of {{a.b}}), when its tags
// can be told from its text: the default delimiters, no partial, no {{.}}, names of plain
// characters. Its page is then the same for the same values of those names. Nothing otherwise.
std::optional<std::vector<std::string>> NamesRead(std::string_view text) {
  std::vector<std::string> names;
  for (size_t open = text.find("{{"); open != std::string_view::npos;
       open = text.find("{{", open)) {
    const size_t close = text.find("}}", open + 2);
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view tag = text.substr(open + 2, close - open - 2);
    open = close + 2;
    if (!tag.empty() && tag.front() == '!') continue;  // a comment
    if (!tag.empty() && std::string_view("#^/&{").find(tag.front()) != std::string_view::npos)
      tag.remove_prefix(1);
    while (!tag.empty() && tag.front() == ' ') tag.remove_prefix(1);
    while (!tag.empty() && tag.back() == ' ') tag.remove_suffix(1);
    if (tag.empty()) return std::nullopt;
    for (char c : tag) {
      const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
      if (!plain) return std::nullopt;  // a partial, a new delimiter, something unusual
    }
    std::string_view top = tag.substr(0, tag.find('.'));
    if (top.empty()) return std::nullopt;  // {{.}} or {{.x}}: the whole context
    names.emplace_back(top);
  }
  return names;
}

// What the names read hold in the values, as one text; nothing when a value cannot be written
// (a text inside an object or a list that is not UTF-8).
std::optional<std::string> ValuesOf(const std::vector<std::string>& names,
                                    const json::Value& values) {
  std::string key;
  for (const auto& name : names) {
    auto it = values.find(name);
    if (it == values.end()) {
      key += '-';
    } else if (it->is_string()) {
      const auto& text = it->get_ref<const std::string&>();
      key += 's' + std::to_string(text.size()) + ':' + text;
    } else {
      key += static_cast<char>('0' + static_cast<int>(it->type()));
      try {
        key += it->dump();
      } catch (const json::Value::exception&) {
        return std::nullopt;
      }
    }
    key += '\0';
  }
  return key;
}

// The data context, with partials read from the template files on first use.
class FileContext final : public mst::context<std::string> {
 public:
  FileContext(const mst::data* data, const Renderer& renderer, std::string& error)
      : mst::context<std::string>(data), renderer_(renderer), error_(error) {}

  const mst::data* get_partial(const std::string& name) const override {
    if (++expansions_ > kMaxPartials) {
      if (error_.empty())
        error_ = "template: too many partial expansions (does one include itself?)";
      return nullptr;
    }
    auto it = partials_.find(name);
    if (it == partials_.end()) {
      auto text = renderer_.Source(name);
      if (!text.ok()) {
        if (error_.empty()) error_ = text.error();
        return nullptr;
      }
      it = partials_.emplace(name, mst::data{std::move(text).value()}).first;
    }
    return &it->second;
  }

 private:
  const Renderer& renderer_;
  std::string& error_;
  mutable int expansions_ = 0;
  mutable std::map<std::string, mst::data> partials_;
};

// Reads the whole file that fd names; false when it could not be read whole.
bool ReadAll(int fd, std::string& out) {
  char buffer[16 * 1024];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buffer, static_cast<size_t>(n));
  }
}

constexpr size_t kCachedFiles = 256;  // far more than the pages there are
constexpr size_t kSpareCopies = 32;   // about the threads that render at once

}  // namespace

// One template file as it was read and compiled. The compiled form is copied for each render that
// finds no spare copy: rendering writes into it when a partial fails, so one copy is never used by
// two renders at once, and a copy that failed is dropped.
struct Renderer::Compiled {
  Compiled(file::FileStamp stamp, std::string text)
      : stamp(stamp), text(std::move(text)), page(this->text), names(NamesRead(this->text)) {}

  const file::FileStamp stamp;
  const std::string text;
  const mst::mustache page;
  // The names the page reads, when they are known: the last page rendered is answered again for
  // the same values of them (most pages read none, or values that never change).
  const std::optional<std::vector<std::string>> names;

  // Read without a lock: every request for a page comes here.
  Renderer::Page Rendered(const std::string& key) const {
    const std::shared_ptr<const Kept> last = kept.load(std::memory_order_acquire);
    if (last && key == last->key) return last->page;
    return nullptr;
  }
  void KeepRendered(std::string key, Renderer::Page page) {
    kept.store(std::make_shared<const Kept>(Kept{std::move(key), std::move(page)}),
               std::memory_order_release);
  }

  std::unique_ptr<mst::mustache> Borrow() {
    {
      std::lock_guard lock(mu);
      if (!spare.empty()) {
        auto copy = std::move(spare.back());
        spare.pop_back();
        return copy;
      }
    }
    return std::make_unique<mst::mustache>(page);
  }
  void Return(std::unique_ptr<mst::mustache> copy) {
    if (!copy->is_valid()) return;
    std::lock_guard lock(mu);
    if (spare.size() < kSpareCopies) spare.push_back(std::move(copy));
  }

 private:
  std::mutex mu;
  std::vector<std::unique_ptr<mst::mustache>> spare;
  struct Kept {
    std::string key;  // the values of the names read
    Renderer::Page page;
  };
  std::atomic<std::shared_ptr<const Kept>> kept;  // null until a page is kept
};

struct Renderer::Cache {
  std::mutex mu;
  std::unordered_map<std::string, std::shared_ptr<Compiled>> by_path;
};

namespace {

// Renders a compiled template with the values: the errors are those of parsing the same text.
Result<std::string> RenderPage(mst::mustache& page, const json::Value& values,
                               const Renderer& renderer) {
  if (!page.is_valid()) return Error{"template: " + page.error_message()};
  const mst::data data = ToData(values.is_object() ? values : json::Value::object());
  std::string partial_error;
  FileContext ctx(&data, renderer, partial_error);
  std::string out = page.render(ctx);
  if (!page.is_valid()) return Error{"template: " + page.error_message()};
  if (!partial_error.empty()) return Error{partial_error};
  return out;
}

}  // namespace

Renderer::Renderer(std::vector<std::string> dirs, std::chrono::seconds settle)
    : dirs_(std::move(dirs)), settle_(settle), cache_(std::make_shared<Cache>()) {}

void Renderer::AddPath(std::string dir) { dirs_.push_back(std::move(dir)); }

// The first directory that holds the name as a regular file wins, as when every use searched and
// read anew; its compiled form is kept while a stat finds the same file, and only once the file's
// stamps had settled when it was read (and it did not change while it was read).
Result<std::shared_ptr<Renderer::Compiled>> Renderer::Find(std::string_view name) const {
  if (!SafeName(name))
    return Error{"template: invalid template name \"" + std::string(name) + "\""};
  for (const auto& dir : dirs_) {
    std::string path = dir;
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    {
      std::lock_guard lock(cache_->mu);
      if (auto it = cache_->by_path.find(path);
          it != cache_->by_path.end() && it->second->stamp.Matches(st)) {
        return it->second;
      }
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    struct stat before {};
    std::string text;
    const bool read = fd >= 0 && ::fstat(fd, &before) == 0 && ReadAll(fd, text);
    struct stat after {};
    const bool unchanged =
        read && ::fstat(fd, &after) == 0 && file::FileStamp::Of(before).Matches(after);
    if (fd >= 0) ::close(fd);
    if (!read) return Error{"template: cannot read \"" + std::string(name) + "\""};
    auto compiled = std::make_shared<Compiled>(file::FileStamp::Of(before), std::move(text));
    std::lock_guard lock(cache_->mu);
    if (unchanged && file::Settled(before, settle_)) {
      if (cache_->by_path.size() >= kCachedFiles && !cache_->by_path.contains(path)) {
        cache_->by_path.erase(cache_->by_path.begin());
      }
      cache_->by_path[path] = compiled;
    } else {
      cache_->by_path.erase(path);
    }
    return compiled;
  }
  return Error{"template: file \"" + std::string(name) + "\" not found"};
}

Result<std::string> Renderer::Source(std::string_view name) const {
  OPSDESK_ASSIGN_OR_RETURN(auto compiled, Find(name));
  return compiled->text;
}

Result<std::string> Renderer::RenderText(std::string_view text, const json::Value& values) const {
  mst::mustache page{std::string(text)};
  return RenderPage(page, values, *this);
}

Result<std::string> Renderer::Render(std::string_view name, const json::Value& values,
                                     const json::Value& request_values) const {
  OPSDESK_ASSIGN_OR_RETURN(Page page, RenderShared(name, values, [&] { return request_values; }));
  return *page;
}

namespace {

// Whether the named values hold every name the page reads: then the request's own cannot change
// it.
bool HoldsAll(const json::Value& values, const std::vector<std::string>& names) {
  for (const auto& name : names) {
    if (!values.is_object() || !values.contains(name)) return false;
  }
  return true;
}

}  // namespace

Result<Renderer::Page> Renderer::RenderShared(std::string_view name, const json::Value& values,
                                              const ValuesSource& request_values) const {
  OPSDESK_ASSIGN_OR_RETURN(std::shared_ptr<Compiled> compiled, Find(name));
  Compiled& file = *compiled;
  const bool given = file.names && HoldsAll(values, *file.names);
  json::Value merged = json::Value::object();
  auto merge = [&] {
    if (!given) {
      json::Value own = request_values ? request_values() : json::Value::object();
      if (own.is_object()) merged = std::move(own);
    }
    if (values.is_object()) {
      for (auto it = values.begin(); it != values.end(); ++it) merged[it.key()] = it.value();
    }
  };
  std::optional<std::string> key;
  if (given) {
    key = ValuesOf(*file.names, values);
  } else {
    merge();
    if (file.names) key = ValuesOf(*file.names, merged);
  }
  if (key) {
    if (auto kept = file.Rendered(*key)) return kept;
  }
  if (given) merge();
  auto page = file.Borrow();
  auto out = RenderPage(*page, merged, *this);
  file.Return(std::move(page));
  if (!out.ok()) return Error{out.error() + " (in \"" + std::string(name) + "\")"};
  auto shared = std::make_shared<const std::string>(std::move(out).value());
  if (key) file.KeepRendered(std::move(*key), shared);
  return shared;
}

}  // namespace opsdesk::platform::tmpl
