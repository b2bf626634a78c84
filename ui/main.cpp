// The Emblazer: pastes the clipboard's black-and-white logo into Tabulon form files.
#include <cstdio>
#include <string_view>

#include "engine/open_files.h"
#include "ui/platform/platform.h"
#include "ui/startup.h"

namespace {

const char HelpText[] =
    "Usage: emblazer [--help | --version] [Qt options]\n"
    "\n"
    "Starts the Tabulon Emblazer: paste the black-and-white picture on the clipboard into the\n"
    "logo area of one, several or all Tabulon form files (.tbf) of a folder (Edit, Paste), or\n"
    "preview it fitted to one form (Edit, View).\n"
    "\n"
    "  --help     print this text and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "Settings come from the [Tabulon] section of the profile named by EMBLAZER_PROFILE, else\n"
    "$XDG_CONFIG_HOME/win.ini, else ~/.config/win.ini: forms= is the folder the file lists\n"
    "start in (default: Tabulon in the current folder), extension= their pattern (default\n"
    "*.tbf). See emblazer(1); emblazer-batch(1) does the same work from scripts.\n";

// 0 when the option was handled (the program then ends), -1 when the window should start.
int PrintAndExit(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (arg == "--help" || arg == "--version") {
      if (arg == "--help")
        std::fputs(HelpText, stdout);
      else
        std::fputs("emblazer " EMBLAZER_VERSION "\n", stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int code = PrintAndExit(argc, argv); code >= 0) return code;
  emb::RoomForFormsInFlight();
  plat::SetDesktopFileName(EMBLAZER_APP_ID);
  return app::EmblazerMain(argc, argv);
}
