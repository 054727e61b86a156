#pragma once
// Files that the process writes for one use and removes again (downloads built on request):
// created exclusively, mode 0600, under a name no other file has, in a directory of their own.
//
//   auto file = PrivateFile::Create("cdk-download", "CDK_1734340000_", ".txt");
//   if (!file) ...;                         // file.error(): "open cdk-download/CDK_...: ..."
//   file->Append("...");                    // buffered; the first failure sticks
//   if (auto s = file->Flush(); !s) ...;
//   ... open file->path() for reading ...
//   // the file is removed when `file` goes, whatever happened in between
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/core/result.h"
#include "platform/file/buffered_fd.h"

namespace opsdesk::platform::file {

// Creates the directory (mode 0700) when it is missing. Fails when the path names something that
// is not a directory (a symbolic link included) or cannot be made.
Status EnsurePrivateDirectory(const std::string& dir);

class PrivateFile {
 public:
  // Creates dir/<prefix><six random characters><suffix> with O_CREAT | O_EXCL (never through a
  // symbolic link, never an existing file), mode exactly 0600, making the directory first. The
  // error names the path tried and the system's reason.
  static Result<PrivateFile> Create(const std::string& dir, std::string_view prefix,
                                    std::string_view suffix);

  PrivateFile() = default;
  PrivateFile(PrivateFile&& other) noexcept;
  PrivateFile& operator=(PrivateFile&& other) noexcept;
  PrivateFile(const PrivateFile&) = delete;
  PrivateFile& operator=(const PrivateFile&) = delete;
  ~PrivateFile();  // Remove()

  const std::string& path() const { return path_; }
  // The open descriptor (read and write), -1 once closed or removed. Flush before another reader
  // uses it.
  int descriptor() const { return out_.fd(); }

  // Appends through a buffer that is written out when full. After the first failure nothing more
  // is written and every later call reports it.
  Status Append(std::string_view bytes) { return out_.Append(bytes); }
  // Writes the buffer out.
  Status Flush() { return out_.Flush(); }
  // Flush, then close the descriptor; the file stays until Remove.
  Status Close();
  // Closes (dropping what was not written) and removes the file; nothing when already removed.
  void Remove();

 private:
  PrivateFile(std::string path, int fd);

  std::string path_;
  detail::BufferedFd out_;
};

// Removes the regular files directly in dir whose names begin with prefix (files that a process
// which ended before it could remove them left behind); the number removed. A missing directory
// removes nothing. Symbolic links and other entries are left alone.
Result<std::size_t> RemoveLeftovers(const std::string& dir, std::string_view prefix);

}  // namespace opsdesk::platform::file
