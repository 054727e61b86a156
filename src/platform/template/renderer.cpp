#include "platform/template/renderer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <kainjow/mustache.hpp>
#include <map>
#include <mutex>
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
  for (const auto& part : std::filesystem::path(name)) {
    if (part == "..") return false;
  }
  return true;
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
      : stamp(stamp), text(std::move(text)), page(this->text) {}

  const file::FileStamp stamp;
  const std::string text;
  const mst::mustache page;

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
    const std::string path = (std::filesystem::path(dir) / std::string(name)).string();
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
  auto compiled = Find(name);
  if (!compiled.ok()) return compiled.failure();
  return (*compiled)->text;
}

Result<std::string> Renderer::RenderText(std::string_view text, const json::Value& values) const {
  mst::mustache page{std::string(text)};
  return RenderPage(page, values, *this);
}

Result<std::string> Renderer::Render(std::string_view name, const json::Value& values,
                                     const json::Value& request_values) const {
  auto compiled = Find(name);
  if (!compiled.ok()) return compiled.failure();
  json::Value merged = request_values.is_object() ? request_values : json::Value::object();
  if (values.is_object()) {
    for (auto it = values.begin(); it != values.end(); ++it) merged[it.key()] = it.value();
  }
  auto page = (*compiled)->Borrow();
  auto out = RenderPage(*page, merged, *this);
  (*compiled)->Return(std::move(page));
  if (!out.ok()) return Error{out.error() + " (in \"" + std::string(name) + "\")"};
  return out;
}

}  // namespace opsdesk::platform::tmpl
