#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("Quelvane %s\n", QUELVANE_VERSION_TEXT);
      return 0;
    }
  }
  std::printf("Quelvane %s\n", QUELVANE_VERSION_TEXT);
  return 0;
}
