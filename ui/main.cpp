// The Emblazer: pastes the clipboard's black-and-white logo into Tabulon form files.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "engine/open_files.h"
#include "ui/platform/platform.h"
#include "ui/resources/resources.h"
#include "ui/startup.h"

namespace {

// 0 when the option was handled (the program then ends), -1 when the window should start.
int PrintAndExit(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (arg == "--help" || arg == "--version") {
      if (arg == "--help") {
        const std::string_view usage = app::UiText(app::TextUsage);
        std::fwrite(usage.data(), 1, usage.size(), stdout);
      } else {
        std::fputs("emblazer " EMBLAZER_VERSION "\n", stdout);
      }
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
  }
  return -1;
}

// Whether Qt has a window system to try: without one it would abort with a message of its own
// that tells a desktop user nothing.
bool DisplayNamed(int argc, char** argv) {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-platform" || arg == "--platform") return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int code = PrintAndExit(argc, argv); code >= 0) return code;
  if (!DisplayNamed(argc, argv)) {
    std::fputs("emblazer: cannot open a display; is DISPLAY or WAYLAND_DISPLAY set?\n", stderr);
    return 1;
  }
  emb::RoomForFormsInFlight();
  plat::SetDesktopFileName(EMBLAZER_APP_ID);
  return app::EmblazerMain(argc, argv);
}
