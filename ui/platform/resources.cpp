// Resources held as data by the program, found by name without regard to case.
#include <QColor>

#include "ui/platform/internal.h"

namespace plat {
namespace {

// The four lookups below read this. Until SetResources fills it the spans are empty, so each
// lookup returns nullptr.
Resources resources;

// The first match wins when names repeat, and entries without a name are skipped. The result
// points into the program's own array, not to a copy.
template <typename T>
const T* FindByName(std::span<const T> table, std::string_view name) {
  for (const T& entry : table) {
    if (entry.name != nullptr && EqualNoCase(entry.name, name)) return &entry;
  }
  return nullptr;
}

bool BitAt(std::span<const unsigned char> rows, int rowBytes, int x, int y) {
  // With 3 bytes a row, x = 10 and y = 2 read byte 2 * 3 + 1 = 7, shifted right by 5. Beyond the
  // data a bit counts as 0: opaque in the mask, black in the image.
  const size_t at =
      static_cast<size_t>(y) * static_cast<size_t>(rowBytes) + static_cast<size_t>(x / 8);
  return at < rows.size() && ((rows[at] >> (7 - x % 8)) & 1) != 0;
}

}  // namespace

// Copies only the spans, so the arrays they view must outlive the lookups and the pointers handed
// out.
void SetResources(const Resources& newResources) { resources = newResources; }

const DialogTemplate* FindDialog(std::string_view name) {
  return FindByName(resources.dialogs, name);
}
const MenuTemplate* FindMenu(std::string_view name) { return FindByName(resources.menus, name); }
const AccelTemplate* FindAccelerators(std::string_view name) {
  return FindByName(resources.accelerators, name);
}
const IconTemplate* FindIcon(std::string_view name) { return FindByName(resources.icons, name); }

// Mask bit 1: transparent; otherwise the image bit gives white (1) or black (0).
QImage IconImage(const IconTemplate& icon) {
  if (icon.width <= 0 || icon.height <= 0) return {};
  // Rounded up to whole bytes: a width of 20 takes 3.
  const int rowBytes = (icon.width + 7) / 8;
  QImage image(icon.width, icon.height, QImage::Format_ARGB32);
  for (int y = 0; y < icon.height; ++y) {
    for (int x = 0; x < icon.width; ++x) {
      QRgb pixel = qRgba(0, 0, 0, 0);
      if (!BitAt(icon.mask, rowBytes, x, y)) {
        pixel = BitAt(icon.image, rowBytes, x, y) ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
      }
      image.setPixel(x, y, pixel);
    }
  }
  return image;
}

}  // namespace plat
