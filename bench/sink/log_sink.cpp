// The benches' stand-in for a journal: reads the server's standard output and writes it to FILE,
// each line cut to its first kilobyte (the request log copies answers; the disk must not fill).
// What one read brings is written with one write, as soon as it is read: the file can be read while
// the server runs, and a busy server's lines cost a write per batch, not one per line (a reader
// that writes line by line spends a whole CPU on the debug switch's request log, beside the load
// generator it shares its CPUs with).
//
//   bench_log_sink FILE
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr size_t kLineBytes = 1024;

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  const int out = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<char> in(1 << 16);
  std::string kept;
  size_t column = 0;  // bytes of the current line seen so far
  while (true) {
    const ssize_t n = read(0, in.data(), in.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      std::perror("read");
      return 1;
    }
    kept.clear();
    for (ssize_t i = 0; i < n; ++i) {
      const char c = in[static_cast<size_t>(i)];
      if (c == '\n') {
        kept.push_back(c);
        column = 0;
      } else if (column++ < kLineBytes) {
        kept.push_back(c);
      }
    }
    if (!WriteAll(out, kept)) {
      std::perror(argv[1]);
      return 1;
    }
  }
  return close(out) == 0 ? 0 : 1;
}
