// The main window's procedure.
#pragma once

#include "ui/platform/platform.h"

namespace app {

plat::LResult QZPASTEWNDPROC(plat::Hwnd window, unsigned message, plat::WParam wParam,
                             plat::LParam lParam);

}  // namespace app
