// Stands in for the process manager in the extension's tests. Started as <folder>/VelmoMgr, it
// records the descriptors it was started with in <folder>/fds.txt, then copies its standard
// input to <folder>/handoff.bin (written under another name and renamed when complete).
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int, char** argv) {
  std::string folder = argv[0];
  folder = folder.substr(0, folder.rfind('/') + 1);

  std::string fds;
  if (DIR* dir = opendir("/proc/self/fd")) {
    const int own = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own) continue;
      fds += entry->d_name;
      fds += '\n';
    }
    closedir(dir);
  }
  if (std::FILE* f = std::fopen((folder + "fds.txt").c_str(), "wb")) {
    std::fputs(fds.c_str(), f);
    std::fclose(f);
  }

  const std::string partial = folder + "handoff.part";
  std::FILE* out = std::fopen(partial.c_str(), "wb");
  if (out == nullptr) return 1;
  char buffer[4096];
  ssize_t n;
  while ((n = read(0, buffer, sizeof buffer)) > 0) std::fwrite(buffer, 1, static_cast<size_t>(n), out);
  if (std::fclose(out) != 0) return 1;
  return std::rename(partial.c_str(), (folder + "handoff.bin").c_str()) == 0 ? 0 : 1;
}
