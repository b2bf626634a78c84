// The string table, the help text and the About box's texts.
#include <string>

#include "ui/resources/ids.h"
#include "ui/resources/resources.h"

namespace app {

// Keeps the wording of the program in constant tables and hands it out by id. The one-argument
// UiText searches the string table, and the other builds on it, filling the %s marks from left to
// right. A compile-time check ties the table to the range of ids, so the two must change together.
// The help lines and the About texts bypass the lookup and are reached as objects of their own.
// Those are const yet visible to other files only because resources.h declares them extern first.
const char AboutProductLine[] = "Quillfern® Emblazer™ — 22 December 2026";
const char AboutRights[] = "Copyright © 2026 Quillfern Forms";
const char AboutCredits[] =
    "The Emblazer puts your company logo into the logo area of Tabulon forms. "
    "Written by the Quillfern Forms Emblazer team: its logo engine, its form file "
    "chooser and its windowing layer.";
const char AboutPortions[] = "Portions use the Qt Toolkit under the GNU LGPL version 3.";
const char AboutSecondHolder[] = "Tabulon form file layout © 2026 Quillfern Forms.";

namespace {

// One row of the string table. The text points at a literal, which lives as long as the program,
// so a view of it never dangles.
struct TextEntry {
  TextId id;
  const char* text;
};

// ---- String table: %s marks where a value goes ------------------------------------------------
constexpr TextEntry Texts[] = {
    {TextUsage,
     "Usage: emblazer [--help | --version] [Qt options]\n"
     "\n"
     "Starts the Tabulon Emblazer: paste the black-and-white picture on the clipboard into the\n"
     "logo area of one, several or all Tabulon form files (.tbf) of a folder (Edit, Paste), or\n"
     "preview it fitted to one form (Edit, View).\n"
     "\n"
     "  --help     print this text and exit\n"
     "  --version  print the version and exit\n"
     "\n"
     "Settings come from the [Tabulon] section of the profile: the file EMBLAZER_PROFILE\n"
     "names, else $XDG_CONFIG_HOME/win.ini (~/.config/win.ini) when it exists, else the Wine\n"
     "prefix's drive_c/windows/win.ini (the prefix $WINEPREFIX, else ~/.wine), which Tabulon\n"
     "shares and which is never written. forms= is the folder the file lists start in\n"
     "(default: Tabulon in the current folder, else the folder last pasted into), extension=\n"
     "their pattern (default *.tbf). A profile in a Wine prefix reaches its folders through\n"
     "the prefix's drives. See emblazer(1); emblazer-batch(1) does the same work from scripts.\n"},
    {TextDisplayName, "Tabulon Emblazer"},
    {TextMainTitle, "Tabulon Emblazer "},
    {TextNotImplemented, "Command not implemented"},
    {TextNotValidPath, "%s is not a valid path name"},
    {TextSelectFiles, "Please select file(s) in which to paste picture"},
    {TextNoFilename, "No filename specified."},
    {TextPreviewName, "Preview of %s"},
    {TextPreviewArea, "Logo area %s by %s pixels; %s"},
    {TextPasteStopped, "Stopped by the user: %s of %s forms were not pasted and are as they were."},
    {TextNoJournalAsk,
     "The undo journal cannot be written in %s: %s\n\nNo form has been changed. Choose OK to "
     "paste without Undo: the forms pasted then cannot be undone. Choose Cancel to leave every "
     "form as it is."},
    {TextUndoQuestion, "Undo the paste of %s in %s made on %s at %s?"},
    {TextUndoStopped,
     "Stopped by the user: %s of %s forms were not undone and are as they were; Undo again "
     "undoes them."},
};

// Every id from TextUsage to TextUndoStopped has its one text.
constexpr bool EachIdOnce() {
  // Walks the ids as integers, so they must run without gaps: a number in between that has no
  // entry counts 0 and fails the check.
  for (int id = TextUsage; id <= TextUndoStopped; ++id) {
    int seen = 0;
    for (const TextEntry& entry : Texts) seen += entry.id == id ? 1 : 0;
    if (seen != 1) return false;
  }
  // The loop misses an entry whose id lies outside the range; the count catches it. With 13 ids, a
  // 14th entry of a later id makes 14 against 13.
  return std::size(Texts) == TextUndoStopped - TextUsage + 1;
}
static_assert(EachIdOnce());

// ---- Help text: its lines, each with its leading tabs and trailing spaces ---------------------
constexpr HelpLine HelpLineTable[] = {
    {2, "Pasting Logos to forms:", 0},
    {1, "First use a Windows paint program such as Microsoft Paint", 0},
    {1, "to copy a logo to the clipboard. This will enable the paste", 0},
    {1, "and view menus on the Emblazer", 0},
    {1, "", 61},
    {1, "To see a Logo as it will appear on a particular form, choose", 0},
    {1, "the view menu and select a form. If the logo is larger than the", 0},
    {1, "space for it on the form, the bottom and or right sides will be", 1},
    {1, "clipped.", 55},
    {0, "", 63},
    {1, "To paste a logo, choose the paste menu and select the form or", 1},
    {1, "forms to paste the logo to.  To select several forms at once,", 0},
    {1, "hold down the shift key and the mouse button down together.", 0},
    {0, "", 58},
    {1, "To look at the actual forms after pasting the logo, exit the", 0},
    {1, "Emblazer and run Tabulon.", 27},
    {0, "", 58},
};

}  // namespace

// The table is local to this file; the span carries its length along with its address.
const std::span<const HelpLine> HelpLines = HelpLineTable;

std::string_view UiText(TextId id) {
  for (const TextEntry& entry : Texts) {
    if (entry.id == id) return entry.text;
  }
  return {};
}

// Goes over the table's text once and never over what it inserted, so a %s inside a value, such as
// a file name, stays as it is. Values beyond the last mark are ignored.
std::string UiText(TextId id, std::initializer_list<std::string_view> values) {
  const std::string_view text = UiText(id);
  std::string filled;
  auto value = values.begin();
  for (std::size_t at = 0; at < text.size(); ++at) {
    // At the last character compare sees just one character, so a lone % there is no match and is
    // copied.
    if (text.compare(at, 2, "%s") == 0 && value != values.end()) {
      filled += *value++;
      // Steps onto the s, and the loop's own step then passes it. In "Preview of %s" the mark is
      // at 11, so at becomes 12, then 13, the end.
      ++at;
    } else {
      filled += text[at];
    }
  }
  return filled;
}

}  // namespace app
