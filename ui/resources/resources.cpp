// Menu "QZPASTE", accelerators "QZPASTEMENU", dialogs "QZPASTE", "QZVIEW" and "ABOUTBOX", icon
// "TABULON". The program asks for them in mixed case; the layer looks them up without regard
// to case. Dialog positions and sizes are in dialog units.
#include "ui/resources/resources.h"

#include "ui/about.h"

namespace app {
namespace {

using namespace plat;

// ---- Menu -------------------------------------------------------------------------------------
constexpr MenuItemTemplate FileItems[] = {
    {"&New", 100, MenuGrayed},
    {"&Open...", 101, MenuGrayed},
    {"&Save", 102, MenuGrayed},
    {"Save &As...", 103, MenuGrayed},
    {"&Print", 104, MenuGrayed},
    {"", 0, MenuSeparator},
    {"E&xit", 105, 0},
    {"A&bout QZPaste...", 106, 0},
    {"&Help", 107, 0},
};
constexpr MenuItemTemplate EditItems[] = {
    {"&Undo\tALT+BKSP", 200, MenuGrayed},
    {"", 0, MenuSeparator},
    {"Cu&t\tShift+Del", 201, MenuGrayed},
    {"&View\tCtrl+Ins", 202, MenuGrayed},
    {"&Paste \tShift+Ins", 203, MenuGrayed},
    {"C&lear\tDel", 204, MenuGrayed},
};
constexpr MenuPopupTemplate MenuBar[] = {
    {"&File", FileItems},
    {"&Edit", EditItems},
};
constexpr MenuTemplate Menus[] = {{"QZPASTE", MenuBar}};

// ---- Accelerators: Delete is Cut and Shift+Delete is Clear, whatever the menu texts show ----
constexpr AccelEntry AccelEntries[] = {
    {ModAlt, KeyBackspace, 200},
    {0, KeyDelete, 201},
    {ModCtrl, KeyInsert, 202},
    {ModShift, KeyInsert, 203},
    {ModShift, KeyDelete, 204},
};
constexpr AccelTemplate AccelTables[] = {{"QZPASTEMENU", AccelEntries}};

// ---- Dialogs ----------------------------------------------------------------------------------
constexpr ControlTemplate PasteControls[] = {
    {400, ControlStatic, "Past Logo to File Names:", 4, 9, 100, 10, 0},
    {402, ControlStatic, "Files in", 4, 25, 32, 10, 0},
    {404, ControlListBox, "", 4, 36, 70, 97,
     StyleBorder | StyleVScroll | StyleTabStop | StyleSorted | StyleNotify | StyleMultiSelect},
    {403, ControlStatic, "", 40, 25, 100, 10, 0},
    {406, ControlButton, "Paste &All", 87, 39, 85, 14, StyleDefault | StyleGroup | StyleTabStop},
    {405, ControlButton, "Paste &Selections", 87, 69, 85, 14, StyleTabStop},
    {2, ControlButton, "&Cancel", 87, 100, 85, 14, StyleTabStop},
};
constexpr ControlTemplate ViewControls[] = {
    {500, ControlStatic, "View Logo as it will look in file:", 4, 9, 176, 10, StyleGroup},
    {502, ControlStatic, "Files in", 4, 25, 32, 10, StyleGroup},
    {504, ControlListBox, "", 4, 36, 70, 97,
     StyleBorder | StyleVScroll | StyleTabStop | StyleSorted | StyleNotify},
    {503, ControlStatic, "", 40, 25, 100, 10, StyleGroup},
    {505, ControlButton, "&View Selection", 87, 69, 85, 14, StyleDefault | StyleTabStop},
    {2, ControlButton, "&Cancel", 87, 100, 85, 14, StyleTabStop},
};
constexpr ControlTemplate AboutControls[] = {
    {1, ControlButton, "&Ok", 80, 139, 58, 14, StyleDefault | StyleTabStop},
    {10, ControlStatic, AboutProductLine, 16, 11, 186, 11, StyleCentred},
    {107, ControlStatic, "Version 1.00", 16, 35, 189, 8, StyleCentred},
    {11, ControlStatic, AboutRights, 10, 21, 189, 8, StyleCentred},
    {12, ControlStatic, AboutCredits, 15, 49, 185, 41, 0},
    {13, ControlStatic, AboutPortions, 15, 92, 196, 17, 0},
    {5, ControlStatic, AboutSecondHolder, 15, 115, 160, 17, 0},
};
// The last field names each dialog for a screen reader, whatever title the desktop shows.
constexpr DialogTemplate Dialogs[] = {
    {"QZPASTE", DialogFrame, 8, 25, 187, 149, PasteControls, "Paste Logo"},
    {"QZVIEW", DialogFrame, 8, 25, 187, 149, ViewControls, "View Logo"},
    {"ABOUTBOX", DialogFrame | DialogSystemModal | DialogAbsAlign, 17, 25, 221, 166,
     AboutControls, "About Tabulon Emblazer"},
};

// ---- Icon -------------------------------------------------------------------------------------
const IconTemplate Icons[] = {
    {"TABULON", IconSize, IconSize, TabulonIconImage, TabulonIconMask},
};

const Resources All{Menus, AccelTables, Dialogs, Icons};

}  // namespace

const Resources& EmblazerResources() { return All; }

}  // namespace app
