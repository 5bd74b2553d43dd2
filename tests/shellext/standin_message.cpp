// Stands in for the message program in the extension's tests. Started as
// <folder>/velmo-message CAPTION TEXT, it records its process id, caption and text (one per
// line) in <folder>/message.txt, written under another name and renamed when complete, then
// stays until <folder>/release exists (at most ten seconds), so a test can see that whoever
// started it did not wait for it.
#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  std::string folder = argv[0];
  folder = folder.substr(0, folder.rfind('/') + 1);
  const std::string partial = folder + "message.part";
  std::FILE* out = std::fopen(partial.c_str(), "wb");
  if (out == nullptr) return 1;
  std::fprintf(out, "%d\n", static_cast<int>(getpid()));
  for (int i = 1; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
  if (std::fclose(out) != 0) return 1;
  if (std::rename(partial.c_str(), (folder + "message.txt").c_str()) != 0) return 1;
  for (int i = 0; i < 1000 && access((folder + "release").c_str(), F_OK) != 0; ++i) usleep(10000);
  return 0;
}
