// Realistic form files for the benchmarks, made by the tests' form builder: a few KB each,
// filler bytes around a logo record whose pointer stands at offset 264. Made once per run in a
// temporary directory.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace bench {

// Logo area of every uniform form: 200 x 60 pixels (B = 25), a common letterhead size.
inline constexpr int FormLogoWidth = 200;
inline constexpr int FormLogoHeight = 60;

// The logo areas of a set of forms. Uniform: every area as above and blank (all white), as
// in a folder of one letterhead. Varied: each form its own area, B and H spread evenly over
// the ranges below, and its own bits in it, as in a folder of many layouts.
enum class Layout { Uniform, Varied };
inline constexpr int VariedMinRowBytes = 8, VariedMaxRowBytes = 40;
inline constexpr int VariedMinRows = 32, VariedMaxRows = 160;

struct FormSet {
  std::string directory;           // absolute path of the temporary directory
  std::vector<std::string> names;  // bare DOS-style names, F0000000.TBF ...
};

// A fresh directory under $TMPDIR (or /tmp). Empty string on failure.
std::string MakeTempDirectory(const char* tag);

// Writes `count` forms into `directory`. Sizes, slot pointers and filler differ from form to
// form; their logo areas are laid out as `layout` says. The same forms on every run. False
// (with a message on stderr) on any failure.
bool MakeForms(const std::string& directory, int count, FormSet& set,
               Layout layout = Layout::Uniform);

// Removes the forms and files written by MakeForms or WritePbm, then the directory.
void RemoveDirectory(const std::string& directory);

// Rows of a black-and-white test picture: `rowBytes` per row, most significant bit leftmost,
// 1 = white. A frame and a diagonal band, so that both colours occur in every row.
std::vector<unsigned char> PictureRows(int width, int height, int rowBytes);

// The same picture as a binary PBM file (which counts 1 as black).
bool WritePbm(const std::string& path, int width, int height);

// The calls of one form's paste that no paste can do without, made with raw POSIX for a floor:
// open for writing, read the logo pointer, read the 8-byte logo record, write B x H bytes of
// `image` into the area. The descriptor, left open for the caller's flush and close, when the
// form took them all; otherwise -1, the form closed.
int BarePaste(const std::string& name, std::span<const unsigned char> image);

}  // namespace bench
