// emblazer-batch: the Emblazer's logo engine from the command line, without a window.
//
// paste puts a picture into many forms as "Paste All" does, view writes the preview of one form
// as an image file, show writes the logo area a form holds now, undo gives a paste's forms
// their old logos back, journal lists the pastes kept for undoing. The picture is read and
// converted once per command; every form goes through the same engine as in the program.
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/batch.h"
#include "engine/batch_lock.h"
#include "engine/open_files.h"
#include "engine/fit.h"
#include "engine/journal_result.h"
#include "engine/state_folder.h"
#include "engine/undo.h"
#include "engine/outcome.h"
#include "engine/slot.h"
#include "engine/text.h"
#include "engine/utf8.h"
#include "outcome_help.h"  // the outcome texts of the help, written from the engine's table
#include "picture/picture.h"

namespace {

enum : int { ExitAllDone = 0, ExitSomeFailed = 1, ExitUsage = 2 };

const char HelpText[] =
    "Usage: emblazer-batch paste [--format=FORMAT] [--] LOGO FORM...\n"
    "       emblazer-batch view [--] LOGO FORM OUT\n"
    "       emblazer-batch show [--] FORM OUT\n"
    "       emblazer-batch undo [JOURNAL]\n"
    "       emblazer-batch journal\n"
    "       emblazer-batch --help | --version\n"
    "\n"
    "Puts a black-and-white logo into the logo area of Tabulon form files (.tbf) with the\n"
    "Emblazer's own engine, without a window. The logo is placed at the top-left corner of the\n"
    "area, padded with white where it is smaller and clipped where it is larger; it is never\n"
    "scaled. Nothing of a form outside its logo area is changed.\n"
    "\n"
    "  paste LOGO FORM...  Pastes the picture in the image file LOGO into each FORM, in the\n"
    "                      order given, as \"Paste All\" does in the Emblazer, and prints one\n"
    "                      report line per form on standard output: the form as given, padded\n"
    "                      with spaces to 15 columns, then one of\n" EMB_OUTCOME_HELP_LINES
    "                      The lines are printed once every form is done and the logos are\n"
    "                      flushed to the disk: a line that says \"now has logo\" means the\n"
    "                      logo is on the disk, and a form whose flush fails gets \"error\n"
    "                      writing logo to form file.\" instead.\n"
    "                      When the picture is not black and white, the Emblazer's message\n"
    "                      \"Logo must be black and white only\" goes to standard error once;\n"
    "                      the line of every form with a logo area says so too.\n"
    "                      Before a form is changed, its old logo area goes into the paste's\n"
    "                      undo journal; when the journal cannot be written, the forms it\n"
    "                      does not hold are left as they are (\"error writing logo to form\n"
    "                      file.\") and a message says why on standard error.\n"
    "  view LOGO FORM OUT  Writes the picture as the Emblazer's preview shows it for FORM to the\n"
    "                      image file OUT, and leaves FORM unchanged. The preview is B x 8\n"
    "                      pixels wide for a logo area of B bytes a row ((B - 1) x 8 when B is\n"
    "                      odd: the last byte of each row is not shown) and as high as the area.\n"
    "  show FORM OUT       Writes the logo area that FORM holds now, W x H pixels, to the image\n"
    "                      file OUT. FORM is only read.\n"
    "  undo [JOURNAL]      Gives the forms of the last paste not yet undone (or of the paste\n"
    "                      whose journal is named) their old logo areas back, as Edit > Undo\n"
    "                      does, and prints a first line that names the paste (its forms,\n"
    "                      folder, and start in local time), then one line per form, in the\n"
    "                      paste's order, then one of\n" EMB_UNDO_HELP_LINES
    "                      A form is only restored while it holds what the paste wrote. A\n"
    "                      journal that ends in damage (a power loss in its paste) is undone\n"
    "                      as far as it is whole, and a last line says so.\n"
    "                      A form that cannot be read or written gets the system's reason on\n"
    "                      standard error, and the paste stays to be undone again: the next\n"
    "                      undo tries it first.\n"
    "  journal             Lists the pastes kept for undoing, oldest first: when the paste\n"
    "                      began (local time), how many forms it changed, its folder, whether\n"
    "                      it was undone (\"ends in damage\" after that when its tail does not\n"
    "                      check; \"damaged\" when none of it can be used), and its journal.\n"
    "\n"
    "Options (before the command's first argument):\n"
    "  --format=FORMAT     How paste prints its forms on standard output: report (the default,\n"
    "                      the report lines above), tsv (one line per form: the form as given,\n"
    "                      a tab, the outcome code " EMB_OUTCOME_CODE_RANGE
    ", a tab, the text of the outcome, with a\n"
    "                      backslash, tab, line feed or carriage return in a name written as\n"
    "                      \\\\, \\t, \\n or \\r) or json (one JSON object per line:\n"
    "                      {\"form\": ..., \"code\": ..., \"text\": ...}; a byte of a name\n"
    "                      that is not UTF-8 is written as \\udcXX, XX its value in hex).\n"
    "  --                  Ends the options: an argument after it is never taken for one.\n"
    "  --help, --version   Print this text or the version and exit.\n"
    "A LOGO of - is read from standard input; an OUT of - writes PNG to standard output.\n"
    "When a form cannot be opened or read, its line says so and standard error gives the\n"
    "system's reason, as in \"emblazer-batch: LETTER.TBF: No such file or directory\".\n"
    "\n"
    "The journals are kept in $XDG_STATE_HOME/emblazer (~/.local/state/emblazer), undone or\n"
    "not: at most 20 and at most 64 MiB together. When a paste has begun its journal, the\n"
    "oldest others are removed until the rest are within both bounds; the new paste's own\n"
    "journal stays until the next paste, whatever its size. A paste whose journal was removed\n"
    "can no longer be undone.\n"
    "A paste or undo never runs beside another of the same user (in the Emblazer or another\n"
    "emblazer-batch): it waits for it to finish, saying so once on standard error.\n"
    "\n"
    "LOGO is a PBM picture (plain or raw) or any picture Qt reads (PNG, BMP, XBM, GIF, TIFF with\n"
    "qt6-image-formats-plugins, ...). It must be black and white:\n"
    "every pixel pure black or pure white, a fully transparent pixel counting as white paper.\n"
    "OUT is written as PNG or as PBM by its extension, .png or .pbm. A FORM is a file name or a\n"
    "path, taken as given. A problem with a single form is told by its line (paste) or on\n"
    "standard error (view, show) and never stops the others.\n"
    "\n"
    "Exit status: 0 when every form got its logo (paste) or its old one back (undo), or OUT was\n"
    "written (view, show), or the list was printed (journal); 1 when any form did not, OUT could\n"
    "not be written, or there was nothing to undo; 2 on a usage error or when LOGO cannot be\n"
    "read.\n";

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
void AlertOnStderr(void*, const char* text) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", text);
}

// A paste or undo finds another at work (in the program or another emblazer-batch): it waits
// for it, scripts expecting the work done, and says so once.
void SayWaiting(void*) {
  std::fflush(stdout);
  std::fputs("emblazer-batch: waiting for another paste or undo to finish\n", stderr);
  std::fflush(stderr);
}

// One report line exactly as the program makes it, its CR LF written as a plain line feed.
bool PrintReportLine(std::FILE* stream, const char* form, emb::OutcomeCode code) {
  emb::Report report;
  if (!emb::AppendReportLine(report, std::string_view(form), code)) return false;
  std::string_view line = report.Text();
  if (line.ends_with(emb::LineEnd)) line.remove_suffix(std::strlen(emb::LineEnd));
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fputc('\n', stream);
  return true;
}

// All the bytes of a file, or of standard input for "-"; false with the system's reason.
bool ReadAll(const char* path, std::string& bytes, std::string& why) {
  const bool stdinput = std::strcmp(path, "-") == 0;
  std::FILE* file = stdinput ? stdin : std::fopen(path, "rb");
  if (file == nullptr) {
    why = std::strerror(errno);
    return false;
  }
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
  const bool failed = std::ferror(file) != 0;
  if (failed) why = std::strerror(errno);
  if (!stdinput) std::fclose(file);
  return !failed;
}

// Reads the picture and converts it for the engine, once for the whole command. PBM goes to
// our own reader, everything else to Qt's, the file's extension a hint for them.
bool LoadLogo(const char* path, emb::LogoBitmap& logo) {
  std::string bytes, why;
  if (!ReadAll(path, bytes, why)) {
    Complain("cannot read the logo picture " + std::string(path) + ": " + why);
    return false;
  }
  const std::string_view name = path;
  const auto dot = name.rfind('.');
  std::string hint;
  if (dot != std::string_view::npos && name.find('/', dot) == std::string_view::npos)
    for (const char c : name.substr(dot + 1)) hint += emb::LowerAscii(c);
  const QImage image =
      pic::ReadPicture({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()}, why,
                       hint.empty() ? nullptr : hint.c_str());
  if (image.isNull()) {
    Complain("cannot read the logo picture " + std::string(path) + ": " + why);
    return false;
  }
  logo = pic::LogoFromImage(image);
  if (logo.planes == 0) {
    Complain("not enough memory to convert the logo picture " + std::string(path));
    return false;
  }
  return true;
}

// The Qt format that OUT asks for by its extension, or nullptr.
const char* OutputFormat(std::string_view out) {
  if (out == "-") return "png";
  const auto dot = out.rfind('.');
  if (dot == std::string_view::npos) return nullptr;
  const std::string_view extension = out.substr(dot + 1);
  if (emb::EqualNoCase(extension, "png")) return "png";
  if (emb::EqualNoCase(extension, "pbm")) return "pbm";
  return nullptr;
}

// Writes OUT and makes sure it is all there: the writer's buffered bytes can still fail on the
// flush and the close (a full disk), which the writer itself never hears of.
bool WriteImage(const QImage& image, const char* out, const char* format) {
  const bool toStdout = std::strcmp(out, "-") == 0;
  QFile file;
  if (!toStdout) file.setFileName(QFile::decodeName(out));
  QImageWriter writer(&file, format);
  const bool opened = toStdout ? std::fflush(stdout) == 0 && file.open(stdout, QIODevice::WriteOnly,
                                                                       QFileDevice::DontCloseHandle)
                               : file.open(QIODevice::WriteOnly | QIODevice::Truncate);
  bool written = opened && writer.write(image) && file.flush();
  QString why =
      writer.error() != QImageWriter::UnknownError ? writer.errorString() : file.errorString();
  if (file.isOpen()) {
    file.close();
    if (file.error() != QFileDevice::NoError) {
      written = false;
      why = file.errorString();
    }
  }
  if (written && toStdout && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
    written = false;
    why = QString::fromLocal8Bit(std::strerror(errno));
  }
  if (written) return true;
  Complain("cannot write " + std::string(toStdout ? "to standard output" : out) + ": " +
           why.toStdString());
  return false;
}

// "emblazer-batch: FORM: reason" for a form whose line says it could not be read, with the
// system's error the engine gave with its outcome.
void TellReason(const char* form, emb::OutcomeCode code, int error) {
  if (code == emb::ReadError && error != 0)
    Complain(std::string(form) + ": " + std::strerror(error));
}

// The forms of a paste are the command's arguments, as typed.
const char* FormArgument(void* context, std::size_t i) { return static_cast<char**>(context)[i]; }

enum class Format { Report, Tsv, Json };

// A name as one TSV field: the characters that would break the line or the fields escaped.
void AppendTsvField(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
}

// A JSON string. A byte that is not part of well-formed UTF-8 becomes \udcXX, as Python's
// surrogateescape reads it, so that a script gets the name's bytes back.
void AppendJsonString(std::string& out, std::string_view text) {
  static const char hex[] = "0123456789abcdef";
  out += '"';
  while (!text.empty()) {
    const unsigned char c = static_cast<unsigned char>(text[0]);
    const std::size_t length = emb::DecodeUtf8(text).length;
    if (length == 0) {
      out += "\\udc";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length == 0 ? 1 : length);
  }
  out += '"';
}

// One form of a paste in the format asked for.
bool PrintForm(Format format, const char* form, emb::OutcomeCode code) {
  if (format == Format::Report) return PrintReportLine(stdout, form, code);
  const char* text = code >= 0 && code < emb::OutcomeCount ? emb::OutcomeMessages[code] : "";
  std::string line;
  try {
    if (format == Format::Tsv) {
      AppendTsvField(line, form);
      line += '\t' + std::to_string(code) + '\t';
      AppendTsvField(line, text);
    } else {
      line += "{\"form\": ";
      AppendJsonString(line, form);
      line += ", \"code\": " + std::to_string(code) + ", \"text\": ";
      AppendJsonString(line, text);
      line += '}';
    }
    line += '\n';
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::fwrite(line.data(), 1, line.size(), stdout);
  return true;
}

int CommandPaste(const char* logoPath, char** forms, int count, Format format) {
  emb::LogoBitmap logo;
  if (!LoadLogo(logoPath, logo)) return ExitUsage;
  // Every form first, keeping only its code (the names are the arguments), then the flush, and
  // only then the lines: no line may claim a logo that has not reached the disk. Six bytes a
  // form (its code and its system error), so memory stays flat however many forms there are.
  std::vector<emb::OutcomeCode> codes;
  std::vector<int> errors;
  try {
    codes.resize(static_cast<std::size_t>(count));
    errors.resize(static_cast<std::size_t>(count));
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s\n", emb::NotEnoughMemoryText);
    return ExitSomeFailed;
  }
  emb::SetMonochromeAlert(AlertOnStderr);
  int journalError = 0;
  const int journal = emb::PasteForms(logo, codes, FormArgument, forms, {}, errors, &journalError);
  if (journal != emb::JournalOk) Complain(emb::JournalResultText(journal, journalError));
  for (int i = 0; i < count; ++i) TellReason(forms[i], codes[i], errors[i]);

  // Each line shows the form as it was typed (a name beginning with "[" included).
  int status = ExitAllDone;
  for (int i = 0; i < count; ++i) {
    if (!emb::OutcomeHasLogo(codes[i])) status = ExitSomeFailed;
    if (!PrintForm(format, forms[i], codes[i])) {
      std::fflush(stdout);
      std::fprintf(stderr, "%s\n", emb::NotEnoughMemoryText);
      return ExitSomeFailed;
    }
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    Complain("cannot write the report to standard output");
    return ExitSomeFailed;
  }
  return status;
}

// What the preview routine was handed, as the image the program's preview draws.
struct CapturedPreview {
  bool drawn = false;
  int width = 0;
  int rows = 0;
  QImage image;
};

void CapturePreview(void* context, std::span<const unsigned char> image, int B, int H) {
  CapturedPreview& captured = *static_cast<CapturedPreview*>(context);
  captured.drawn = true;
  captured.width = emb::PreviewWidth(B);
  captured.rows = H;
  captured.image = pic::ImageFromBits(image, captured.width, H, B);
}

int CommandView(const char* logoPath, const char* form, const char* out) {
  const char* format = OutputFormat(out);
  if (format == nullptr)
    return UsageError("OUT must end in .png or .pbm, or be -: " + std::string(out));
  emb::LogoBitmap logo;
  if (!LoadLogo(logoPath, logo)) return ExitUsage;
  emb::SetMonochromeAlert(AlertOnStderr);
  CapturedPreview captured;
  int error = 0;
  const emb::OutcomeCode code =
      emb::PasteOrView(logo, form, emb::View, CapturePreview, &captured, &error);
  if (!emb::OutcomeHasLogo(code) || !captured.drawn) {
    PrintReportLine(stderr, form, code);
    TellReason(form, code, error);
    return ExitSomeFailed;
  }
  if (captured.image.isNull()) {
    if (captured.width > 0 && captured.rows > 0)
      Complain("not enough memory for the preview of " + std::string(form));
    else
      Complain("nothing to write: the preview of " + std::string(form) + " is " +
               std::to_string(captured.width) + " x " + std::to_string(captured.rows) + " pixels");
    return ExitSomeFailed;
  }
  return WriteImage(captured.image, out, format) ? ExitAllDone : ExitSomeFailed;
}

// show only reads, so the form is opened read-only: a write-protected form can be checked too.
int CommandShow(const char* form, const char* out) {
  const char* format = OutputFormat(out);
  if (format == nullptr)
    return UsageError("OUT must end in .png or .pbm, or be -: " + std::string(out));
  emb::SlotGeometry slot;
  emb::WorkMemory bits;
  int error = 0;
  const emb::OutcomeCode code = emb::ReadSlotImage(form, slot, bits, &error);
  if (code != emb::SlotReady) {
    PrintReportLine(stderr, form, code);
    TellReason(form, code, error);
    return ExitSomeFailed;
  }
  const int W = slot.widthPixels, H = slot.rows, B = slot.rowBytes;
  if (W <= 0 || H <= 0) {
    Complain("nothing to write: the logo area of " + std::string(form) + " is " +
             std::to_string(W) + " x " + std::to_string(H) + " pixels");
    return ExitSomeFailed;
  }
  const QImage image = pic::ImageFromBits(bits.bytes(), W, H, B);
  if (image.isNull()) {
    PrintReportLine(stderr, form, emb::OutOfMemory);
    return ExitSomeFailed;
  }
  return WriteImage(image, out, format) ? ExitAllDone : ExitSomeFailed;
}

int CommandUndo(const char* journal) {
  emb::Report report;
  emb::UndoForms forms;
  const int result = emb::UndoBatch(report, forms, journal != nullptr ? journal : "");
  if (result != emb::JournalOk) {
    Complain(emb::JournalResultText(result));
    return ExitSomeFailed;
  }
  const std::vector<emb::UndoCode>& codes = forms.codes;
  // A form that could not be read or written: the system's reason, as a paste gives it.
  for (std::size_t i = 0; i < codes.size(); ++i)
    if (forms.errors[i] != 0) Complain(forms.names[i] + ": " + std::strerror(forms.errors[i]));
  // Done when every form has its old logo back (a journal that ends in damage cannot tell
  // them all).
  const bool allRestored =
      !forms.endsInDamage && std::all_of(codes.begin(), codes.end(), [](emb::UndoCode code) {
        return code == emb::UndoRestored;
      });
  int status = allRestored ? ExitAllDone : ExitSomeFailed;
  // First the paste undone, named as the program names it before it asks.
  std::string date, time;
  emb::LocalStart(forms.paste.start, date, time);
  std::printf("Undo of the paste of %u form%s in %s made on %s at %s:\n", forms.paste.forms,
              forms.paste.forms == 1 ? "" : "s", forms.paste.folder.c_str(), date.c_str(),
              time.c_str());
  // The lines as the report pane shows them, each CR LF a plain line feed.
  std::string_view text = report.Text();
  for (std::size_t end; (end = text.find(emb::LineEnd)) != std::string_view::npos;
       text.remove_prefix(end + std::strlen(emb::LineEnd))) {
    const std::string_view line = text.substr(0, end);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    Complain("cannot write the report to standard output");
    return ExitSomeFailed;
  }
  return status;
}

int CommandJournal() {
  std::vector<emb::JournalInfo> journals;
  if (emb::ListJournals(journals) != emb::JournalOk) {
    Complain(emb::JournalResultText(emb::JournalNoMemory));
    return ExitSomeFailed;
  }
  for (const emb::JournalInfo& info : journals) {
    const std::time_t seconds = static_cast<std::time_t>(info.start / 1000000000);
    std::tm local{};
    char when[32] = "?";
    if (info.start > 0 && ::localtime_r(&seconds, &local) != nullptr)
      std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    const bool tail = info.result == emb::JournalTailDamaged;
    const char* state = info.result != emb::JournalOk && !tail ? "damaged"
                        : info.undone ? (tail ? "undone, ends in damage" : "undone")
                        : tail        ? "not undone, ends in damage"
                                      : "not undone";
    std::printf("%s  %6u form%s  %s  %s  %s\n", when, info.forms, info.forms == 1 ? " " : "s",
                info.folder.c_str(), state, info.path.c_str());
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    Complain("cannot write the list to standard output");
    return ExitSomeFailed;
  }
  return ExitAllDone;
}

bool IsHelp(std::string_view arg) { return arg == "--help" || arg == "-h"; }

int PrintHelp() {
  std::fputs(HelpText, stdout);
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return ExitAllDone;
  Complain("cannot write the help to standard output");
  return ExitSomeFailed;
}

// What the command line asks for: options up to "--" or the first argument after the command
// (so a FORM may begin with "-"), the command and its arguments.
struct CommandLine {
  bool help = false;
  bool version = false;
  bool formatGiven = false;
  Format format = Format::Report;
  std::vector<char*> operands;  // the command, then its arguments
};

// Empty when the command line makes sense, else what is wrong with it.
std::string Parse(int argc, char** argv, CommandLine& line) {
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      if (IsHelp(arg)) {
        line.help = true;
      } else if (arg == "--version") {
        line.version = true;
      } else if (arg.starts_with("--format=")) {
        const std::string_view value = arg.substr(9);
        line.formatGiven = true;
        if (value == "report")
          line.format = Format::Report;
        else if (value == "tsv")
          line.format = Format::Tsv;
        else if (value == "json")
          line.format = Format::Json;
        else
          return "unknown format " + std::string(value) + " (report, tsv or json)";
      } else {
        return "unknown option " + std::string(arg);
      }
    } else {
      line.operands.push_back(argv[i]);
      if (line.operands.size() > 1) options = false;
    }
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  emb::RoomForFormsInFlight();
  emb::SetLockWaits(SayWaiting);
  CommandLine line;
  const std::string wrong = Parse(argc, argv, line);
  if (!wrong.empty()) return UsageError(wrong);
  if (line.help || (line.operands.size() == 1 && std::string_view(line.operands[0]) == "help"))
    return PrintHelp();
  if (line.version) {
    std::fputs("emblazer-batch " EMBLAZER_VERSION "\n", stdout);
    return std::fflush(stdout) == 0 ? ExitAllDone : ExitSomeFailed;
  }
  if (line.operands.empty()) return UsageError("no command given");
  const std::string_view command = line.operands[0];
  char** args = line.operands.data() + 1;
  const int count = static_cast<int>(line.operands.size()) - 1;
  if (line.formatGiven && command != "paste") return UsageError("--format is for paste only");
  if (command == "paste") {
    if (count < 2) return UsageError("paste needs a LOGO and at least one FORM");
    return CommandPaste(args[0], args + 1, count - 1, line.format);
  }
  if (command == "view") {
    if (count != 3) return UsageError("view needs LOGO, FORM and OUT");
    return CommandView(args[0], args[1], args[2]);
  }
  if (command == "show") {
    if (count != 2) return UsageError("show needs FORM and OUT");
    return CommandShow(args[0], args[1]);
  }
  if (command == "undo") {
    if (count > 1) return UsageError("undo takes at most one JOURNAL");
    return CommandUndo(count == 1 ? args[0] : nullptr);
  }
  if (command == "journal") {
    if (count != 0) return UsageError("journal takes no arguments");
    return CommandJournal();
  }
  return UsageError("unknown command " + std::string(command));
}
