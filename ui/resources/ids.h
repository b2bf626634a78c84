// Menu commands, control ids and text ids: one list for the resources and for the code that
// answers them. Menu commands are numbered 100s (File) and 200s (Edit); controls per dialog, 400s
// for the paste dialog (and the report pane), 500s for the view dialog; the string table's texts
// 600s.
#pragma once

namespace app {

enum : int {
  // File menu
  CmdNew = 100,
  CmdOpen = 101,
  CmdSave = 102,
  CmdSaveAs = 103,
  CmdPrint = 104,
  CmdExit = 105,
  CmdAbout = 106,
  CmdHelp = 107,
  // Edit menu
  CmdUndo = 200,
  CmdCut = 201,
  CmdView = 202,
  CmdPaste = 203,
  CmdClear = 204,

  // The report pane, a child of the main window
  ReportPaneId = 401,

  // Paste dialog "QZPASTE"
  PasteLabelId = 400,
  PasteFilesInId = 402,
  PastePathId = 403,
  PasteListId = 404,
  PasteSelectionsId = 405,
  PasteAllId = 406,

  // View dialog "QZVIEW"
  ViewLabelId = 500,
  ViewFilesInId = 502,
  ViewPathId = 503,
  ViewListId = 504,
  ViewSelectionId = 505,

  // About box "ABOUTBOX"; its version line shares the Help command's number
  AboutOkId = 1,
  AboutSecondHolderId = 5,
  AboutProductId = 10,
  AboutRightsId = 11,
  AboutCreditsId = 12,
  AboutPortionsId = 13,
  AboutVersionId = 107,
};

// The string table (resources.cpp): the texts the program shows, found by UiText.
enum TextId : int {
  TextUsage = 600,  // emblazer --help
  TextDisplayName,  // the name a desktop shows for dialogs and boxes
  TextMainTitle,    // the main window's title
  TextNotImplemented,
  TextNotValidPath,  // %s: the folder as the profile or the user wrote it
  TextSelectFiles,   // "Paste &Selections" found no form to paste into
  TextNoFilename,    // "&View Selection" with no form chosen
  TextPreviewName,   // %s: the form; the preview's name for a screen reader
  TextPreviewArea,   // %s: width, height, the outcome's text; the preview's description
  TextPasteStopped,  // %s: forms left, forms chosen; the report's last line after a stop
  TextNoJournalAsk,  // %s: the state folder, the reason; before a paste without Undo
  TextUndoQuestion,  // %s: "8 forms", their folder, the date and time; Undo asks before it acts
  TextUndoStopped,   // %s: forms left, forms of the undo; the report's last line after a stop
};

}  // namespace app
