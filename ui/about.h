// The About box's procedure; its template and texts are resources.
#pragma once

#include "ui/platform/platform.h"

namespace app {

bool ABOUT(plat::Hwnd dialog, unsigned message, plat::WParam wParam, plat::LParam lParam);

}  // namespace app
