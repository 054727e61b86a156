// opsdesk: the back-office server of the game's live service.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::puts("usage: opsdesk [--config FILE]");
      return 0;
    }
  }
  std::puts("opsdesk: start-up not built yet");
  return 0;
}
