/*
 * Builds the files the benchmarks paste into, draws the picture they paste, and supplies the bare
 * system calls they compare against. A caller makes a temporary directory, has MakeForms fill it
 * and record the names, and removes it at the end. The names carry no directory, so the caller
 * must change into it before handing one to BarePaste. Contents come from a generator seeded
 * afresh in each MakeForms call, so equal arguments give equal files.
 */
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

#include "engine/slot.h"
#include "tests/support/forms.h"

namespace bench {
namespace {

// Small deterministic generator: the same forms on every run.
struct Lcg {
  std::uint32_t state;
  std::uint32_t Next() {
    // Unsigned arithmetic wraps modulo 2^32, which the generator relies on.
    state = state * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after very few steps, and callers take small
    // remainders, so the lowest 8 are dropped. From state 12345 the first result is 342300, which
    // puts a uniform set's first slot pointer at 400 + 342300 % 1200 = 700.
    return state >> 8;
  }
};

}  // namespace

std::string MakeTempDirectory(const char* tag) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + tag + "-XXXXXX";
  // mkdtemp overwrites the X's in place, so it gets a writable copy and pattern stays intact for
  // the message.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    std::fprintf(stderr, "cannot make a directory from %s: %s\n", pattern.c_str(),
                 std::strerror(errno));
    return {};
  }
  return buffer.data();
}

bool MakeForms(const std::string& directory, int count, FormSet& set, Layout layout) {
  set.directory = directory;
  set.names.clear();
  set.names.reserve(static_cast<std::size_t>(count));
  // The order of the draws below is part of the result: adding or moving one changes every later
  // form.
  Lcg random{12345u};
  for (int i = 0; i < count; ++i) {
    char name[16];
    // Seven digits give the 12-character 8.3 names that batch_paste.cpp's report check counts on.
    std::snprintf(name, sizeof name, "F%07d.TBF", i);
    int width = FormLogoWidth, rows = FormLogoHeight;
    if (layout == Layout::Varied) {
      const int B = VariedMinRowBytes +
                    static_cast<int>(random.Next() % (VariedMaxRowBytes - VariedMinRowBytes + 1));
      // For B = 25 this gives 193 to 200, and (W + 7) / 8 is 25 for each of them.
      width = 8 * B - static_cast<int>(random.Next() % 8);  // any W whose B it is
      rows = VariedMinRows + static_cast<int>(random.Next() % (VariedMaxRows - VariedMinRows + 1));
    }
    // Header and field descriptions before the record, more fields after the logo bits.
    const unsigned pointer = 400 + random.Next() % 1200;
    const std::size_t tail = 300 + random.Next() % 2500;
    forms::Bytes bytes = forms::Form(forms::WholeFormSize(pointer, width, rows, tail), pointer,
                                     width, rows, random.Next());
    // The logo bits start right behind the 8-byte record that the pointer leads to.
    unsigned char* area = bytes.data() + pointer + 8;
    const std::size_t areaBytes = forms::AreaBytes(width, rows);
    if (layout == Layout::Uniform) {
      std::memset(area, 0xFF, areaBytes);  // a blank logo area
    } else {
      for (std::size_t at = 0; at < areaBytes; ++at)  // an old logo of its own
        area[at] = static_cast<unsigned char>(random.Next());
    }
    if (!forms::WriteFile(directory + "/" + name, bytes)) {
      std::fprintf(stderr, "cannot write %s/%s: %s\n", directory.c_str(), name,
                   std::strerror(errno));
      return false;
    }
    // Added only after the write succeeded, so after a failure names lists just the forms
    // completely written.
    set.names.emplace_back(name);
  }
  return true;
}

// Does not descend: a subdirectory would survive unlink and make the final rmdir fail.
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
  // Starts all white and only clears bits, so padding beyond the width stays 1. rowBytes must be
  // at least (width + 7) / 8.
  std::vector<unsigned char> rows(static_cast<std::size_t>(rowBytes) * height, 0xFF);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool frame = x < 2 || y < 2 || x >= width - 2 || y >= height - 2;
      // The remainder takes the sign of x - y, so the test for >= 0 is needed: x = 0, y = 5 gives
      // -5 and stays white, x = 70, y = 0 gives 6 and turns black.
      const bool band = (x - y) % 64 >= 0 && (x - y) % 64 < 12;
      if (frame || band)
        rows[y * rowBytes + x / 8] &= static_cast<unsigned char>(~(0x80 >> (x % 8)));
    }
  }
  return rows;
}

bool WritePbm(const std::string& path, int width, int height) {
  // PBM rows end on a byte, not on 16 bits as in the benchmarks' bitmaps: 180 pixels take 23 bytes
  // here, 24 there.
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
  return forms::WriteFile(path, bytes);
}

int BarePaste(const std::string& name, std::span<const unsigned char> image) {
  const int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  unsigned char word[2] = {0, 0};
  unsigned char record[8];
  if (::pread(fd, word, 2, emb::SlotPointerOffset) == 2) {
    // Stored low byte first. Zero is taken as no record and ends in -1.
    const off_t pointer = word[0] | (word[1] << 8);
    if (pointer != 0 && ::pread(fd, record, 8, pointer) == 8) {
      const int W = static_cast<std::int16_t>(record[4] | (record[5] << 8));
      const int H = static_cast<std::int16_t>(record[6] | (record[7] << 8));
      const std::size_t count = static_cast<std::size_t>((W + 7) / 8) * H;
      // The size is checked before writing, so pwrite cannot read past image; a uniform form needs
      // 25 * 60 = 1500 bytes. A short write counts as failure.
      if (count <= image.size() &&
          ::pwrite(fd, image.data(), count, pointer + 8) == static_cast<ssize_t>(count))
        return fd;
    }
  }
  ::close(fd);
  return -1;
}

}  // namespace bench
