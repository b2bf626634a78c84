// An independent statement of what one paste or view must do to a form file, written from the
// file layout and the pixel-by-pixel fitting rule of tests/support, with none of the engine's
// code. The fuzz harness and the reliability tests compare the engine against it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/fit.h"
#include "tests/support/fit_reference.h"
#include "tests/support/forms.h"
#include "tests/support/report_lines.h"

namespace relmodel {

using forms::Bytes;

struct Expected {
  int code = 0;             // the outcome the bytes call for
  bool reachesFit = false;  // the slot was read: a colour picture shows its box here
  long areaStart = 0;       // P + 8
  long areaLength = 0;      // B x H
  int B = 0, H = 0;
  Bytes image;  // the fitted B x H bytes (when OutcomeHasLogo)
  Bytes after;  // the file as it must be afterwards (paste mode; view: unchanged)

  // Whether this form shows the black-and-white box (plane count 0 is lack of memory instead).
  bool Alerts(const emb::LogoBitmap& logo) const {
    return reachesFit && logo.planes != 1 && logo.planes != 0;
  }
};

inline int RowBytes(int w) { return emb::test::PackedRowBytes(w); }

// Areas larger than `cap` bytes get their geometry and outcome only (no image, no bytes after).
inline Expected Model(const Bytes& file, const emb::LogoBitmap& logo, bool paste,
                      long cap = 1L << 40) {
  Expected e;
  e.after = file;
  std::size_t size = file.size();
  unsigned P = 0;
  if (size >= 266)
    P = file[264] | (file[265] << 8);
  else if (size == 265)
    P = file[264];
  if (P == 0) {
    e.code = 2;
    return e;
  }
  if (size < P + 8ull) {
    e.code = 1;
    return e;
  }
  int W = static_cast<std::int16_t>(file[P + 4] | (file[P + 5] << 8));
  int H = static_cast<std::int16_t>(file[P + 6] | (file[P + 7] << 8));
  if (W < 0 || H < 0) {
    e.code = 1;
    return e;
  }
  e.reachesFit = true;
  if (logo.planes == 0) {
    e.code = 5;
    return e;
  }  // the picture could not be had: no memory
  if (logo.planes != 1) {
    e.code = 3;
    return e;
  }
  int B = RowBytes(W);
  bool right = RowBytes(logo.width) > B, bottom = logo.height > H;
  e.code = right && bottom ? 8 : right ? 6 : bottom ? 7 : 0;
  e.B = B;
  e.H = H;
  e.areaStart = P + 8;
  e.areaLength = static_cast<long>(B) * H;
  if (e.areaLength > cap) return e;
  e.image = emb::test::ReferenceFit(B, H, logo).image;
  if (paste) {
    if (e.after.size() < static_cast<std::size_t>(e.areaStart + e.areaLength))
      e.after.resize(static_cast<std::size_t>(e.areaStart + e.areaLength));
    std::copy(e.image.begin(), e.image.end(), e.after.begin() + e.areaStart);
  }
  return e;
}

}  // namespace relmodel
