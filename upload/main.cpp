#include <cstdio>

int main() {
  std::printf("upload %s\n", UPLOAD_VERSION_TEXT);
  return 0;
}
