#include "ui/globals.h"

namespace app {

plat::Hwnd MainWindow = nullptr;
const plat::AccelTemplate* Accelerators = nullptr;
plat::Hwnd ReportPane = nullptr;
emb::LogoBitmap ClipboardLogo;
std::string ChosenName;
std::optional<emb::Report> PendingReport;

}  // namespace app
