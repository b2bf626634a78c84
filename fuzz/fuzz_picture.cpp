// libFuzzer target: image file bytes through the picture reader (PBM ours) and the converter.
#include <QImageReader>
#include <QtGlobal>

#include "fuzz/form_check.h"
#include "fuzz/fuzz_main.h"

static void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qInstallMessageHandler(Quiet);
  QImageReader::setAllocationLimit(32);  // MB: a header may claim any size
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return relfuzz::Report(relfuzz::CheckPicture(data, size));
}
