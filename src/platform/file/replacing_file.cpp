/*
 * Writes a file under a hidden temporary name in the same directory and puts it in place with
 * rename only on Commit. Create opens the temporary file exclusively, writes go through a
 * BufferedFd, and Commit flushes, syncs, closes and renames in that order, stopping at the first
 * failure. Every path that does not end in a successful rename, destruction included, goes through
 * Abandon, which closes and unlinks the temporary file.
 */
#include "platform/file/replacing_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>

namespace opsdesk::platform::file {

namespace {

constexpr std::size_t kBufferSize = 256 * 1024;
// Up to 64 random names are tried, and only EEXIST leads to another try.
constexpr int kNameTries = 64;

std::string Reason(int err) { return std::strerror(err); }

std::string RandomPart() {
  static constexpr std::string_view kChars =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // One generator per thread, seeded once from random_device, so concurrent calls to Create need
  // no lock.
  thread_local std::mt19937_64 gen{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kChars.size() - 1);
  std::string out(6, ' ');
  for (char& c : out) c = kChars[pick(gen)];
  return out;
}

// Adds a slash only when dir lacks one; an empty dir gives the bare name, relative to the working
// directory.
std::string Join(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

}  // namespace

bool IsSafeNamePart(std::string_view part) {
  // Any "..", even inside a longer name such as "a..b", is refused.
  if (part.find("..") != std::string_view::npos) return false;
  for (const char ch : part) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// The leading dot gives a hidden name that differs from the target; Create adds "." and six random
// characters, so "report.csv" becomes something like ".report.csv.k3P9xQ".
std::string TemporaryPrefix(std::string_view name_prefix) { return "." + std::string(name_prefix); }

Result<ReplacingFile> ReplacingFile::Create(const std::string& dir, std::string_view name) {
  // "." is checked here because IsSafeNamePart lets it through.
  if (name.empty() || name == "." || !IsSafeNamePart(name))
    return Result<ReplacingFile>::Fail("open: \"" + std::string(name) +
                                       "\" is not a plain file name");
  std::string path = Join(dir, name);
  std::string temp;
  int err = 0;
  for (int i = 0; i < kNameTries; ++i) {
    temp = Join(dir, TemporaryPrefix(name) + "." + RandomPart());
    // O_EXCL and O_NOFOLLOW mean the file opened is never an existing file or a link; the umask
    // cuts mode 0666 down.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return ReplacingFile(std::move(path), std::move(temp), fd);
    err = errno;
    if (err != EEXIST) break;
  }
  // temp is the last name tried.
  return Result<ReplacingFile>::Fail("open " + temp + ": " + Reason(err));
}

ReplacingFile::ReplacingFile(std::string path, std::string temp_path, int fd)
    : path_(std::move(path)), temp_path_(std::move(temp_path)), out_(fd, temp_path_, kBufferSize) {}

// path_ may be moved plainly: the emptied temp_path_ alone keeps the source's Abandon from
// unlinking anything.
ReplacingFile::ReplacingFile(ReplacingFile&& other) noexcept
    : path_(std::move(other.path_)),
      temp_path_(std::exchange(other.temp_path_, {})),
      out_(std::move(other.out_)) {}

ReplacingFile& ReplacingFile::operator=(ReplacingFile&& other) noexcept {
  if (this != &other) {
    Abandon();
    path_ = std::move(other.path_);
    temp_path_ = std::exchange(other.temp_path_, {});
    out_ = std::move(other.out_);
  }
  return *this;
}

ReplacingFile::~ReplacingFile() { Abandon(); }

Status ReplacingFile::Commit() {
  if (out_.fd() < 0)
    return Status::Fail(out_.error().empty() ? "write " + path_ + ": file is closed"
                                             : out_.error());
  Status done = out_.Flush();
  // The data must be on the disk before the new name is: after a crash the name then holds either
  // the previous file or the whole new one.
  if (done && ::fdatasync(out_.fd()) != 0)
    done = out_.Fail("sync " + temp_path_ + ": " + Reason(errno));
  // Closed even after an earlier failure, so the descriptor is not kept open.
  const int rc = ::close(out_.Release());
  if (done && rc != 0) done = out_.Fail("close " + temp_path_ + ": " + Reason(errno));
  if (done && ::rename(temp_path_.c_str(), path_.c_str()) != 0)
    done = out_.Fail("rename " + temp_path_ + " to " + path_ + ": " + Reason(errno));
  // On failure the temporary file is unlinked and the file at path_ is left as it was.
  if (!done) {
    Abandon();
    return done;
  }
  // Emptying temp_path_ keeps the destructor's Abandon from unlinking; with the descriptor gone, a
  // second Commit fails as closed.
  temp_path_.clear();
  return Ok();
}

void ReplacingFile::Abandon() {
  if (out_.fd() >= 0) ::close(out_.Release());
  if (!temp_path_.empty()) ::unlink(std::exchange(temp_path_, {}).c_str());
}

}  // namespace opsdesk::platform::file
