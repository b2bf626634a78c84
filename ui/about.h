// The About box: its procedure and the texts its template shows.
#pragma once

#include "ui/platform/platform.h"

namespace app {

extern const char AboutProductLine[];
extern const char AboutRights[];
extern const char AboutCredits[];
extern const char AboutPortions[];
extern const char AboutSecondHolder[];

bool ABOUT(plat::Hwnd dialog, unsigned message, plat::WParam wParam, plat::LParam lParam);

}  // namespace app
