// Menu "QZPASTE", accelerators "QZPASTEMENU", dialogs "QZPASTE", "QZVIEW" and "ABOUTBOX", icon
// "TABULON". The program asks for them in mixed case; the layer looks them up without regard
// to case. Dialog positions and sizes are in dialog units.
#include "ui/resources/resources.h"

#include "ui/resources/ids.h"

namespace app {
namespace {

using namespace plat;

// ---- Menu -------------------------------------------------------------------------------------
constexpr MenuItemTemplate FileItems[] = {
    {"&New", CmdNew, MenuGrayed},
    {"&Open...", CmdOpen, MenuGrayed},
    {"&Save", CmdSave, MenuGrayed},
    {"Save &As...", CmdSaveAs, MenuGrayed},
    {"&Print", CmdPrint, MenuGrayed},
    {"", 0, MenuSeparator},
    {"E&xit", CmdExit, 0},
    {"A&bout QZPaste...", CmdAbout, 0},
    {"&Help", CmdHelp, 0},
};
constexpr MenuItemTemplate EditItems[] = {
    {"&Undo\tALT+BKSP", CmdUndo, MenuGrayed},     {"", 0, MenuSeparator},
    {"Cu&t\tShift+Del", CmdCut, MenuGrayed},      {"&View\tCtrl+Ins", CmdView, MenuGrayed},
    {"&Paste \tShift+Ins", CmdPaste, MenuGrayed}, {"C&lear\tDel", CmdClear, MenuGrayed},
};
constexpr MenuPopupTemplate MenuBar[] = {
    {"&File", FileItems},
    {"&Edit", EditItems},
};
constexpr MenuTemplate Menus[] = {{"QZPASTE", MenuBar}};

// ---- Accelerators: Delete is Cut and Shift+Delete is Clear, whatever the menu texts show ----
// Ctrl+V is Paste too: the key users try first, and one a screen reader leaves alone (a reader
// may take Insert as its own modifier). The menu text keeps showing Shift+Ins.
constexpr AccelEntry AccelEntries[] = {
    {ModAlt, KeyBackspace, CmdUndo}, {0, KeyDelete, CmdCut},          {ModCtrl, KeyInsert, CmdView},
    {ModShift, KeyInsert, CmdPaste}, {ModShift, KeyDelete, CmdClear}, {ModCtrl, KeyV, CmdPaste},
};
constexpr AccelTemplate AccelTables[] = {{"QZPASTEMENU", AccelEntries}};

// ---- Dialogs ----------------------------------------------------------------------------------
constexpr ControlTemplate PasteControls[] = {
    {PasteLabelId, ControlStatic, "Past Logo to File Names:", 4, 9, 100, 10, 0},
    {PasteFilesInId, ControlStatic, "Files in", 4, 25, 32, 10, 0},
    {PasteListId, ControlListBox, "", 4, 36, 70, 97,
     StyleBorder | StyleVScroll | StyleTabStop | StyleSorted | StyleNotify | StyleMultiSelect},
    {PastePathId, ControlStatic, "", 40, 25, 100, 10, 0},
    {PasteAllId, ControlButton, "Paste &All", 87, 39, 85, 14,
     StyleDefault | StyleGroup | StyleTabStop},
    {PasteSelectionsId, ControlButton, "Paste &Selections", 87, 69, 85, 14, StyleTabStop},
    {IdCancel, ControlButton, "&Cancel", 87, 100, 85, 14, StyleTabStop},
};
constexpr ControlTemplate ViewControls[] = {
    {ViewLabelId, ControlStatic, "View Logo as it will look in file:", 4, 9, 176, 10, StyleGroup},
    {ViewFilesInId, ControlStatic, "Files in", 4, 25, 32, 10, StyleGroup},
    {ViewListId, ControlListBox, "", 4, 36, 70, 97,
     StyleBorder | StyleVScroll | StyleTabStop | StyleSorted | StyleNotify},
    {ViewPathId, ControlStatic, "", 40, 25, 100, 10, StyleGroup},
    {ViewSelectionId, ControlButton, "&View Selection", 87, 69, 85, 14,
     StyleDefault | StyleTabStop},
    {IdCancel, ControlButton, "&Cancel", 87, 100, 85, 14, StyleTabStop},
};
constexpr ControlTemplate AboutControls[] = {
    {AboutOkId, ControlButton, "&Ok", 80, 139, 58, 14, StyleDefault | StyleTabStop},
    {AboutProductId, ControlStatic, AboutProductLine, 16, 11, 186, 11, StyleCentred},
    {AboutVersionId, ControlStatic, "Version 1.00", 16, 35, 189, 8, StyleCentred},
    {AboutRightsId, ControlStatic, AboutRights, 10, 21, 189, 8, StyleCentred},
    {AboutCreditsId, ControlStatic, AboutCredits, 15, 49, 185, 41, 0},
    {AboutPortionsId, ControlStatic, AboutPortions, 15, 92, 196, 17, 0},
    {AboutSecondHolderId, ControlStatic, AboutSecondHolder, 15, 115, 160, 17, 0},
};
// The last field names each dialog for a screen reader, whatever title the desktop shows.
constexpr DialogTemplate Dialogs[] = {
    {"QZPASTE", DialogFrame, 8, 25, 187, 149, PasteControls, "Paste Logo"},
    {"QZVIEW", DialogFrame, 8, 25, 187, 149, ViewControls, "View Logo"},
    {"ABOUTBOX", DialogFrame | DialogSystemModal | DialogAbsAlign, 17, 25, 221, 166, AboutControls,
     "About Tabulon Emblazer"},
};

// Neither dialog over the main window (paste, view) covers a batch's progress.
static_assert(ProgressArea.bottom <= Dialogs[0].y && ProgressArea.bottom <= Dialogs[1].y);

// ---- Icon -------------------------------------------------------------------------------------
const IconTemplate Icons[] = {
    {"TABULON", IconSize, IconSize, TabulonIconImage, TabulonIconMask},
};

const Resources All{Menus, AccelTables, Dialogs, Icons};

}  // namespace

const Resources& EmblazerResources() { return All; }

}  // namespace app
