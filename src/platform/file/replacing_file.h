#pragma once
// A file that readers outside the process take as a whole: written under a temporary name in the
// directory of its final name and renamed over it once complete, so that a reader (or the next
// start after a crash) sees the previous file or the complete new one, never a part.
//
//   auto file = ReplacingFile::Create(".", "log_role_demo.txt");
//   if (!file) ...;                        // file.error(): "open ./.log_role_demo.txt.x1Y2z3: ..."
//   file->Append("...");                   // buffered; the first failure sticks
//   if (auto s = file->Commit(); !s) ...;  // the previous file, if any, is still in place
//   // a file that is not committed is removed when `file` goes
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/core/result.h"
#include "platform/file/buffered_fd.h"

namespace opsdesk::platform::file {

// Whether a text may stand inside a file name without naming another directory or confusing a
// shell: no "/", no "\", no "..", no NUL or other control character (DEL included). The empty text
// is a valid part.
bool IsSafeNamePart(std::string_view part);

class ReplacingFile {
 public:
  // The temporary name is "." + name + "." + six random characters, created with O_EXCL (never
  // through a symbolic link, never an existing file), mode rw-rw-rw- less the process's mask. The
  // directory must exist; name must be one safe name part (not empty, "." or "..").
  static Result<ReplacingFile> Create(const std::string& dir, std::string_view name);

  ReplacingFile() = default;
  ReplacingFile(ReplacingFile&& other) noexcept;
  ReplacingFile& operator=(ReplacingFile&& other) noexcept;
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  ~ReplacingFile();  // Abandon()

  const std::string& path() const { return path_; }            // the final name
  const std::string& temp_path() const { return temp_path_; }  // "" once committed or abandoned

  // Appends through a buffer that is written out when full. After the first failure nothing more
  // is written and every later call reports it.
  Status Append(std::string_view bytes) { return out_.Append(bytes); }
  // Writes the buffer out, syncs the data to the disk, closes the file and renames it to its final
  // name (replacing a file of that name). On any failure the temporary file is removed and the
  // previous file stays as it was.
  Status Commit();
  // Closes and removes the temporary file; nothing when committed or already abandoned.
  void Abandon();

 private:
  ReplacingFile(std::string path, std::string temp_path, int fd);

  std::string path_;
  std::string temp_path_;
  detail::BufferedFd out_;
};

// The prefix of the temporary names of the files whose names begin with name_prefix, for clearing
// what a process that was stopped in the middle of writing left behind (RemoveLeftovers).
std::string TemporaryPrefix(std::string_view name_prefix);

}  // namespace opsdesk::platform::file
