#include "forms.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench {
namespace {

// Small deterministic generator: the same forms on every run.
struct Lcg {
  std::uint32_t state;
  std::uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
};

bool WriteAll(const std::string& path, const std::vector<unsigned char>& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0 && done == bytes.size();
}

void PutWord(std::vector<unsigned char>& bytes, std::size_t at, int value) {
  bytes[at] = static_cast<unsigned char>(value & 0xFF);
  bytes[at + 1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

}  // namespace

std::string MakeTempDirectory(const char* tag) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + tag + "-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    std::fprintf(stderr, "cannot make a directory from %s: %s\n", pattern.c_str(),
                 std::strerror(errno));
    return {};
  }
  return buffer.data();
}

bool MakeForms(const std::string& directory, int count, FormSet& set) {
  constexpr int B = (FormLogoWidth + 7) / 8;
  set.directory = directory;
  set.names.clear();
  set.names.reserve(static_cast<std::size_t>(count));
  Lcg random{12345u};
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%07d.TBF", i);
    // Header and field descriptions before the record, more fields after the logo bits.
    const std::size_t pointer = 400 + random.Next() % 1200;
    const std::size_t tail = 300 + random.Next() % 2500;
    std::vector<unsigned char> bytes(pointer + 8 + B * FormLogoHeight + tail);
    for (auto& b : bytes) b = static_cast<unsigned char>(random.Next());
    PutWord(bytes, 264, static_cast<int>(pointer));
    PutWord(bytes, pointer + 4, FormLogoWidth);
    PutWord(bytes, pointer + 6, FormLogoHeight);
    std::memset(bytes.data() + pointer + 8, 0xFF, B * FormLogoHeight);  // a blank logo area
    if (!WriteAll(directory + "/" + name, bytes)) {
      std::fprintf(stderr, "cannot write %s/%s: %s\n", directory.c_str(), name,
                   std::strerror(errno));
      return false;
    }
    set.names.emplace_back(name);
  }
  return true;
}

void RemoveDirectory(const std::string& directory) {
  if (directory.empty()) return;
  if (DIR* dir = ::opendir(directory.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      ::unlink((directory + "/" + entry->d_name).c_str());
    }
    ::closedir(dir);
  }
  ::rmdir(directory.c_str());
}

std::vector<unsigned char> PictureRows(int width, int height, int rowBytes) {
  std::vector<unsigned char> rows(static_cast<std::size_t>(rowBytes) * height, 0xFF);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool frame = x < 2 || y < 2 || x >= width - 2 || y >= height - 2;
      const bool band = (x - y) % 64 >= 0 && (x - y) % 64 < 12;
      if (frame || band) rows[y * rowBytes + x / 8] &= static_cast<unsigned char>(~(0x80 >> (x % 8)));
    }
  }
  return rows;
}

bool WritePbm(const std::string& path, int width, int height) {
  const int rowBytes = (width + 7) / 8;
  std::vector<unsigned char> rows = PictureRows(width, height, rowBytes);
  for (auto& b : rows) b = static_cast<unsigned char>(~b);
  // Bits beyond the width in a row's last byte are don't-care in PBM; keep them clear.
  if (width % 8 != 0)
    for (int y = 0; y < height; ++y)
      rows[y * rowBytes + rowBytes - 1] &= static_cast<unsigned char>(0xFF << (8 - width % 8));
  const std::string header = "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
  std::vector<unsigned char> bytes(header.begin(), header.end());
  bytes.insert(bytes.end(), rows.begin(), rows.end());
  return WriteAll(path, bytes);
}

std::vector<unsigned char> ReadFile(const std::string& path) {
  std::vector<unsigned char> bytes;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  unsigned char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  ::close(fd);
  return bytes;
}

}  // namespace bench
