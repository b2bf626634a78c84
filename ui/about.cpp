// The About box: system-modal, closed only by "&Ok" (or Enter); Escape leaves it up.
#include "ui/about.h"

namespace app {

const char AboutProductLine[] = "Quillfern® Emblazer™ — 22 December 2026";
const char AboutRights[] = "Copyright © 2026 Quillfern Forms";
const char AboutCredits[] =
    "The Emblazer puts your company logo into the logo area of Tabulon forms. "
    "Written by the Quillfern Forms Emblazer team: its logo engine, its form file "
    "chooser and its windowing layer.";
const char AboutPortions[] = "Portions use the Qt Toolkit under the GNU LGPL version 3.";
const char AboutSecondHolder[] = "Tabulon form file layout © 2026 Quillfern Forms.";

bool ABOUT(plat::Hwnd dialog, unsigned message, plat::WParam wParam, plat::LParam) {
  switch (message) {
    case plat::MsgInitDialog:
      return true;  // the focus goes to the first tab stop, "&Ok"
    case plat::MsgCommand:
      if (static_cast<int>(wParam) == plat::IdOk) plat::EndDialog(dialog, 1);
      return true;  // Escape's IdCancel among the rest: the box stays
    default:
      return false;
  }
}

}  // namespace app
