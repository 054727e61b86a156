#include "platform/template/renderer.h"

#include <filesystem>
#include <fstream>
#include <kainjow/mustache.hpp>
#include <map>
#include <sstream>

#include "platform/conv/conv.h"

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

}  // namespace

Renderer::Renderer(std::vector<std::string> dirs) : dirs_(std::move(dirs)) {}

void Renderer::AddPath(std::string dir) { dirs_.push_back(std::move(dir)); }

Result<std::string> Renderer::Source(std::string_view name) const {
  if (!SafeName(name))
    return Error{"template: invalid template name \"" + std::string(name) + "\""};
  for (const auto& dir : dirs_) {
    const std::filesystem::path file = std::filesystem::path(dir) / std::string(name);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) continue;
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in && !in.eof()) return Error{"template: cannot read \"" + std::string(name) + "\""};
    return text.str();
  }
  return Error{"template: file \"" + std::string(name) + "\" not found"};
}

Result<std::string> Renderer::RenderText(std::string_view text, const json::Value& values) const {
  mst::mustache page{std::string(text)};
  if (!page.is_valid()) return Error{"template: " + page.error_message()};
  const mst::data data = ToData(values.is_object() ? values : json::Value::object());
  std::string partial_error;
  FileContext ctx(&data, *this, partial_error);
  std::string out = page.render(ctx);
  if (!page.is_valid()) return Error{"template: " + page.error_message()};
  if (!partial_error.empty()) return Error{partial_error};
  return out;
}

Result<std::string> Renderer::Render(std::string_view name, const json::Value& values,
                                     const json::Value& request_values) const {
  auto text = Source(name);
  if (!text.ok()) return text;
  json::Value merged = request_values.is_object() ? request_values : json::Value::object();
  if (values.is_object()) {
    for (auto it = values.begin(); it != values.end(); ++it) merged[it.key()] = it.value();
  }
  auto out = RenderText(*text, merged);
  if (!out.ok()) return Error{out.error() + " (in \"" + std::string(name) + "\")"};
  return out;
}

}  // namespace opsdesk::platform::tmpl
