// Looks for a black-and-white picture on the X screen, as the end-to-end scripts need to see a
// preview: every pixel of PICTURE, each drawn as SCALE x SCALE screen pixels, black or white as
// in the picture. Weston's X11 back end draws into a window of the same X server, so a preview
// under Wayland is found the same way.
//   find_on_screen PICTURE SCALE [SHOT]
// Exit 0 when found (its place on standard output), 1 when not, 2 on bad arguments. SHOT, when
// given, receives the screen as a PNG, to look at after a failure.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

namespace {

bool Black(QRgb pixel) { return qGray(pixel) < 128; }

bool MatchesAt(const QImage& screen, const QImage& picture, int scale, int left, int top) {
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const bool black = Black(picture.pixel(x, y));
      for (int dy = 0; dy < scale; ++dy) {
        for (int dx = 0; dx < scale; ++dx) {
          const QRgb shown = screen.pixel(left + x * scale + dx, top + y * scale + dy);
          // Exactly black or white, as an unsmoothed copy draws it.
          if (shown != (black ? 0xFF000000u : 0xFFFFFFFFu)) return false;
        }
      }
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "xcb");
  QGuiApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: find_on_screen PICTURE SCALE [SHOT]\n");
    return 2;
  }
  const QImage picture =
      QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_RGB32);
  const int scale = QString::fromLatin1(argv[2]).toInt();
  QScreen* screen = QGuiApplication::primaryScreen();
  if (picture.isNull() || scale < 1 || screen == nullptr) return 2;
  const QImage shot = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
  if (argc > 3) shot.save(QString::fromLocal8Bit(argv[3]));

  const int width = picture.width() * scale, height = picture.height() * scale;
  const QRgb first = Black(picture.pixel(0, 0)) ? 0xFF000000u : 0xFFFFFFFFu;
  for (int top = 0; top + height <= shot.height(); ++top) {
    for (int left = 0; left + width <= shot.width(); ++left) {
      if (shot.pixel(left, top) != first) continue;
      if (MatchesAt(shot, picture, scale, left, top)) {
        std::printf("%d,%d\n", left, top);
        return 0;
      }
    }
  }
  return 1;
}
