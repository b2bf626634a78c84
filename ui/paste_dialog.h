// The Paste command and its dialog "QZPaste".
#pragma once

#include "ui/platform/platform.h"

namespace app {

// Edit, Paste (Shift+Insert): blank the pane, run the dialog, show its report.
void PasteCommand();

bool PASTEDLG(plat::Hwnd dialog, unsigned message, plat::WParam wParam, plat::LParam lParam);

}  // namespace app
