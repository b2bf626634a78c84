// The About box: system-modal, closed only by "&Ok" (or Enter); Escape leaves it up.
#include "ui/about.h"

namespace app {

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
