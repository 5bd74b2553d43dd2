// A small program the process tests start:
//   velmo_test_child exit N             exits with status N without reading anything
//   velmo_test_child copy OUT           copies standard input to the file OUT
//   velmo_test_child args OUT ARGS...   writes each argument as a line to OUT
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "exit") == 0) return std::atoi(argv[2]);
  if (argc < 3) return 100;
  const std::string_view mode = argv[1];
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) return 101;
  if (mode == "copy") {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) std::fwrite(buffer, 1, n, out);
  } else if (mode == "args") {
    for (int i = 3; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
  } else {
    std::fclose(out);
    return 102;
  }
  return std::fclose(out) == 0 ? 0 : 103;
}
