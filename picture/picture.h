// Pictures between Qt's QImage and the engine's plain LogoBitmap. QtGui only: no display needed,
// so the batch tool and the tests use it as the clipboard does.
#pragma once

#include <QImage>
#include <span>
#include <string>

#include "engine/fit.h"

namespace pic {

// Width, height, bytes per row (the one-bit row length rounded up to an even byte count), plane
// count and bits (rows top to bottom, each padded to an even byte count, MSB leftmost,
// 1 = white, 0 = black; bits beyond the width are 0). The plane count is 1 exactly when every
// pixel is pure black or pure white, a fully transparent pixel counting as white paper;
// otherwise it is the number of colour planes the picture would need (3, or 4 with partial
// transparency) and no bits are kept. The colour table is honoured (black may stand at either
// index of a one-bit image). A null or 0 x 0 image gives width 0, height 0, plane count 1 and no
// bits. Plane count 0 (and no bits) means the conversion could not get its memory; the engine
// then gives OutOfMemory without the black-and-white box, so a caller that can say more checks.
emb::LogoBitmap LogoFromImage(const QImage& image);

// A one-bit image of width x height from rows of rowBytes bytes in the engine's convention,
// for the preview, the batch tool and the tests (index 0 black, index 1 white). Each row is
// taken from the first (width + 7) / 8 bytes of its rowBytes; bits beyond the width come out
// white. A null image when width or height is not positive, when rowBytes is too short for the
// width, or when `bits` does not hold height rows.
QImage ImageFromBits(std::span<const unsigned char> bits, int width, int height, int rowBytes);

// True when the bytes begin as a PBM picture does ("P1" plain, "P4" raw).
bool LooksLikePbm(std::span<const unsigned char> data);

// The first picture of a PBM file, plain (P1: digits 0 and 1 with or without white space between
// them) or raw (P4), comments wherever the format allows them, any width. A one-bit image
// (index 0 white, 1 black, as PBM has it), or a null image with `error` saying why: a damaged
// header, no pixels, data that ends early or a stray character in a plain raster. The size the
// header claims is checked against the data before memory is taken, and against Qt's
// allocation limit for image readers.
QImage ReadPbm(std::span<const unsigned char> data, std::string& error);

// A picture file's bytes: PBM by ReadPbm, anything else by Qt's image readers (PNG, BMP, GIF,
// XBM, ... and TIFF with Debian's qt6-image-formats-plugins), `format` ("tiff", "png", ...) being
// a hint and the content deciding. A null image with `error` set when nothing reads it.
QImage ReadPicture(std::span<const unsigned char> data, std::string& error,
                   const char* format = nullptr);

}  // namespace pic
