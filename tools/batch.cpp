// emblazer-batch: the Emblazer's logo engine from the command line, without a window.
//
// paste puts a picture into many forms as "Paste All" does, view writes the preview of one form
// as an image file, show writes the logo area a form holds now. The picture is read and
// converted once per command; every form goes through the same engine as in the program.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/durable.h"
#include "engine/fileio.h"
#include "engine/fit.h"
#include "engine/outcome.h"
#include "engine/slot.h"
#include "picture/picture.h"

namespace {

enum : int { ExitAllDone = 0, ExitSomeFailed = 1, ExitUsage = 2 };

const char HelpText[] =
    "Usage: emblazer-batch paste LOGO FORM...\n"
    "       emblazer-batch view LOGO FORM OUT\n"
    "       emblazer-batch show FORM OUT\n"
    "       emblazer-batch --help\n"
    "\n"
    "Puts a black-and-white logo into the logo area of Tabulon form files (.tbf) with the\n"
    "Emblazer's own engine, without a window. The logo is placed at the top-left corner of the\n"
    "area, padded with white where it is smaller and clipped where it is larger; it is never\n"
    "scaled. Nothing of a form outside its logo area is changed.\n"
    "\n"
    "  paste LOGO FORM...  Pastes the picture in the image file LOGO into each FORM, in the\n"
    "                      order given, as \"Paste All\" does in the Emblazer, and prints one\n"
    "                      report line per form on standard output: the form as given, padded\n"
    "                      with spaces to 15 columns, then one of\n"
    "                        now has logo.\n"
    "                        now has logo - right side was clipped.\n"
    "                        now has logo - bottom side was clipped.\n"
    "                        now has logo - right and bottom sides were clipped.\n"
    "                        error reading form file.\n"
    "                        has no space for a logo.\n"
    "                        logo must be black and white only.\n"
    "                        error writing logo to form file.\n"
    "                        Out of memory.\n"
    "                      The lines are printed once every form is done and the logos are\n"
    "                      flushed to the disk: a line that says \"now has logo\" means the\n"
    "                      logo is on the disk, and a form whose flush fails gets \"error\n"
    "                      writing logo to form file.\" instead.\n"
    "                      When the picture is not black and white, the Emblazer's message\n"
    "                      \"Logo must be black and white only\" goes to standard error, once\n"
    "                      for every form that has a logo area.\n"
    "  view LOGO FORM OUT  Writes the picture as the Emblazer's preview shows it for FORM to the\n"
    "                      image file OUT, and leaves FORM unchanged. The preview is B x 8\n"
    "                      pixels wide for a logo area of B bytes a row ((B - 1) x 8 when B is\n"
    "                      odd: the last byte of each row is not shown) and as high as the area.\n"
    "  show FORM OUT       Writes the logo area that FORM holds now, W x H pixels, to the image\n"
    "                      file OUT. FORM is only read.\n"
    "\n"
    "LOGO is any picture Qt reads (PNG, BMP, PBM, XBM, GIF, ...). It must be black and white:\n"
    "every pixel pure black or pure white, a fully transparent pixel counting as white paper.\n"
    "OUT is written as PNG or as PBM by its extension, .png or .pbm. A FORM is a file name or a\n"
    "path, taken as given. A problem with a single form is told by its line (paste) or on\n"
    "standard error (view, show) and never stops the others.\n"
    "\n"
    "Exit status: 0 when every form got its logo (paste) or OUT was written (view, show);\n"
    "1 when any form did not or OUT could not be written; 2 on a usage error or when LOGO cannot\n"
    "be read.\n";

void Complain(const std::string& text) {
  std::fprintf(stderr, "emblazer-batch: %s\n", text.c_str());
}

int UsageError(const std::string& text) {
  Complain(text);
  std::fputs("Try 'emblazer-batch --help'.\n", stderr);
  return ExitUsage;
}

// The program's black-and-white message box, as a line on standard error (before the report,
// which paste prints only after the last form).
void AlertOnStderr(const char* text) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", text);
}

// One report line exactly as the program makes it, its CR LF written as a plain line feed.
bool PrintReportLine(std::FILE* stream, const char* form, emb::OutcomeCode code) {
  emb::Report report;
  std::string name = form;
  if (!emb::AppendReportLine(report, name, code)) return false;
  std::string_view line = report.Text();
  if (line.ends_with(emb::LineEnd)) line.remove_suffix(std::strlen(emb::LineEnd));
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fputc('\n', stream);
  return true;
}

// Reads the picture and converts it for the engine, once for the whole command.
bool LoadLogo(const char* path, emb::LogoBitmap& logo) {
  QImageReader reader(QFile::decodeName(path));
  const QImage image = reader.read();
  if (image.isNull()) {
    Complain("cannot read the logo picture " + std::string(path) + ": " +
             reader.errorString().toStdString());
    return false;
  }
  logo = plat::LogoFromImage(image);
  if (logo.planes == 0) {
    Complain("not enough memory to convert the logo picture " + std::string(path));
    return false;
  }
  return true;
}

// The Qt format that OUT asks for by its extension, or nullptr.
const char* OutputFormat(std::string_view out) {
  const auto dot = out.rfind('.');
  if (dot == std::string_view::npos) return nullptr;
  std::string extension(out.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == "png") return "png";
  if (extension == "pbm") return "pbm";
  return nullptr;
}

bool WriteImage(const QImage& image, const char* out, const char* format) {
  QImageWriter writer(QFile::decodeName(out), format);
  if (writer.write(image)) return true;
  Complain("cannot write " + std::string(out) + ": " + writer.errorString().toStdString());
  return false;
}

// syncfs reaches only the file system of the current directory. A form given by a path into
// another one (a removable disk, a network share) is flushed on its own, so that its line, too,
// means the logo is on the disk. When in doubt (the form cannot be examined) it is flushed.
void FlushFormsElsewhere(char** forms, std::span<emb::OutcomeCode> codes) {
  struct stat here {};
  const bool knowHere = ::stat(".", &here) == 0;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (!emb::OutcomeHasLogo(codes[i])) continue;
    struct stat form {};
    if (knowHere && ::stat(forms[i], &form) == 0 && form.st_dev == here.st_dev) continue;
    if (emb::Files().flushFile(forms[i]) != 0) codes[i] = emb::WriteError;
  }
}

int CommandPaste(const char* logoPath, char** forms, int count) {
  emb::LogoBitmap logo;
  if (!LoadLogo(logoPath, logo)) return ExitUsage;
  // Every form first, keeping only its code (the names are the arguments), then the flush, and
  // only then the lines: no line may claim a logo that has not reached the disk. Two bytes a
  // form, so memory stays flat however many forms there are.
  std::vector<emb::OutcomeCode> codes;
  try {
    codes.resize(static_cast<std::size_t>(count));
  } catch (const std::bad_alloc&) {
    std::fputs("Not enough memory. Try selecting fewer files\n", stderr);
    return ExitSomeFailed;
  }
  emb::SetMonochromeAlert(AlertOnStderr);
  for (int i = 0; i < count; ++i) codes[i] = emb::PasteOrView(logo, forms[i], emb::Paste, nullptr);
  emb::MakeDurable(codes, [forms](std::size_t i) { return forms[i]; });
  FlushFormsElsewhere(forms, codes);

  // Each line shows the form as it was typed (a name beginning with "[" included).
  int status = ExitAllDone;
  for (int i = 0; i < count; ++i) {
    if (!emb::OutcomeHasLogo(codes[i])) status = ExitSomeFailed;
    if (!PrintReportLine(stdout, forms[i], codes[i])) {
      std::fflush(stdout);
      std::fputs("Not enough memory. Try selecting fewer files\n", stderr);
      return ExitSomeFailed;
    }
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    Complain("cannot write the report to standard output");
    return ExitSomeFailed;
  }
  return status;
}

// What the preview routine was handed, as the image the program's preview draws: rows of the
// first B - 1 bytes of each slot row when B is odd.
struct CapturedPreview {
  bool drawn = false;
  int width = 0;
  int rows = 0;
  QImage image;
};
CapturedPreview Captured;

void CapturePreview(std::span<const unsigned char> image, int B, int H) {
  Captured.drawn = true;
  Captured.width = B % 2 == 0 ? B * 8 : (B - 1) * 8;
  Captured.rows = H;
  Captured.image = plat::ImageFromBits(image, Captured.width, H, B);
}

int CommandView(const char* logoPath, const char* form, const char* out) {
  const char* format = OutputFormat(out);
  if (format == nullptr) return UsageError("OUT must end in .png or .pbm: " + std::string(out));
  emb::LogoBitmap logo;
  if (!LoadLogo(logoPath, logo)) return ExitUsage;
  emb::SetMonochromeAlert(AlertOnStderr);
  const emb::OutcomeCode code = emb::PasteOrView(logo, form, emb::View, CapturePreview);
  if (!emb::OutcomeHasLogo(code) || !Captured.drawn) {
    PrintReportLine(stderr, form, code);
    return ExitSomeFailed;
  }
  if (Captured.image.isNull()) {
    if (Captured.width > 0 && Captured.rows > 0)
      Complain("not enough memory for the preview of " + std::string(form));
    else
      Complain("nothing to write: the preview of " + std::string(form) + " is " +
               std::to_string(Captured.width) + " x " + std::to_string(Captured.rows) +
               " pixels");
    return ExitSomeFailed;
  }
  return WriteImage(Captured.image, out, format) ? ExitAllDone : ExitSomeFailed;
}

// show only reads, so it opens the form read-only: a write-protected form can be checked too.
int OpenForReading(const char* name) {
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int CommandShow(const char* form, const char* out) {
  const char* format = OutputFormat(out);
  if (format == nullptr) return UsageError("OUT must end in .png or .pbm: " + std::string(out));
  emb::Files().open = OpenForReading;
  int fd = -1;
  emb::SlotGeometry slot;
  const emb::OutcomeCode code = emb::OpenLogoSlot(form, fd, slot);
  if (code != emb::LogoPasted) {
    PrintReportLine(stderr, form, code);
    return ExitSomeFailed;
  }
  const int W = slot.widthPixels, H = slot.rows, B = slot.rowBytes;
  if (W <= 0 || H <= 0) {
    emb::Files().close(fd);
    Complain("nothing to write: the logo area of " + std::string(form) + " is " +
             std::to_string(W) + " x " + std::to_string(H) + " pixels");
    return ExitSomeFailed;
  }
  const std::size_t size = static_cast<std::size_t>(B) * static_cast<std::size_t>(H);
  std::vector<unsigned char> bits;
  try {
    bits.resize(size);
  } catch (const std::bad_alloc&) {
    emb::Files().close(fd);
    PrintReportLine(stderr, form, emb::OutOfMemory);
    return ExitSomeFailed;
  }
  const off_t start = static_cast<off_t>(slot.slotPointer) + 8;
  const bool read = emb::Files().seek(fd, start) == start &&
                    emb::ReadFully(fd, bits.data(), size) == size;
  emb::Files().close(fd);
  if (!read) {  // the file ends inside its logo area, or a real read error
    PrintReportLine(stderr, form, emb::ReadError);
    return ExitSomeFailed;
  }
  const QImage image = plat::ImageFromBits(bits, W, H, B);
  if (image.isNull()) {
    PrintReportLine(stderr, form, emb::OutOfMemory);
    return ExitSomeFailed;
  }
  return WriteImage(image, out, format) ? ExitAllDone : ExitSomeFailed;
}

bool IsHelp(std::string_view arg) { return arg == "--help" || arg == "-h" || arg == "help"; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return UsageError("no command given");
  const std::string_view command = argv[1];
  if (IsHelp(command) || (argc == 3 && IsHelp(argv[2]))) {
    std::fputs(HelpText, stdout);
    return std::fflush(stdout) == 0 ? ExitAllDone : ExitSomeFailed;
  }
  if (command == "paste") {
    if (argc < 4) return UsageError("paste needs a LOGO and at least one FORM");
    return CommandPaste(argv[2], argv + 3, argc - 3);
  }
  if (command == "view") {
    if (argc != 5) return UsageError("view needs LOGO, FORM and OUT");
    return CommandView(argv[2], argv[3], argv[4]);
  }
  if (command == "show") {
    if (argc != 4) return UsageError("show needs FORM and OUT");
    return CommandShow(argv[2], argv[3]);
  }
  return UsageError("unknown command " + std::string(command));
}
