// What the layer's tests share: small resources of their own, a main window class whose
// procedure records every message, a dialog procedure driven by the test, and a way to run a
// modal loop with a script that acts once it is up.
#pragma once

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings/dirlist.h"
#include "ui/platform/platform.h"
#include "ui/platform/testing.h"

namespace plat::test {

struct Seen {
  Hwnd window;
  unsigned message;
  WParam wParam;
  LParam lParam;
};

// Messages of the main window's procedure, and an optional handler that answers them first.
inline std::vector<Seen> mainLog;
inline std::function<std::optional<LResult>(Hwnd, unsigned, WParam, LParam)> mainHandler;

inline LResult RecordingWndProc(Hwnd window, unsigned message, WParam wParam, LParam lParam) {
  mainLog.push_back({window, message, wParam, lParam});
  if (mainHandler) {
    if (auto answer = mainHandler(window, message, wParam, lParam)) return *answer;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

// The dialog procedure: records, runs `dialogScript` once the modal loop is up, answers
// MsgInitDialog with `initAnswer` after `onInit`, and lets `dialogHandler` act on the rest.
inline std::vector<Seen> dialogLog;
inline bool initAnswer = true;
inline std::function<void(Hwnd)> onInit;
inline std::function<void(Hwnd)> dialogScript;
inline std::function<bool(Hwnd, unsigned, WParam, LParam)> dialogHandler;

inline bool RecordingDlgProc(Hwnd dialog, unsigned message, WParam wParam, LParam lParam) {
  dialogLog.push_back({dialog, message, wParam, lParam});
  if (message == MsgInitDialog) {
    if (onInit) onInit(dialog);
    if (dialogScript) {
      auto script = dialogScript;
      QTimer::singleShot(0, qApp, [dialog, script] {
        if (IsWindow(dialog)) script(dialog);
      });
    }
    return initAnswer;
  }
  return dialogHandler ? dialogHandler(dialog, message, wParam, lParam) : false;
}

// Commands the dialog procedure received, as (id, notification) pairs.
inline std::vector<std::pair<int, int>> DialogCommands() {
  std::vector<std::pair<int, int>> commands;
  for (const Seen& seen : dialogLog) {
    if (seen.message == MsgCommand) commands.emplace_back(int(seen.wParam), int(seen.lParam));
  }
  return commands;
}
inline std::vector<std::pair<int, int>> MainCommands() {
  std::vector<std::pair<int, int>> commands;
  for (const Seen& seen : mainLog) {
    if (seen.message == MsgCommand) commands.emplace_back(int(seen.wParam), int(seen.lParam));
  }
  return commands;
}
inline int CountOf(const std::vector<Seen>& log, unsigned message) {
  int n = 0;
  for (const Seen& seen : log) n += seen.message == message;
  return n;
}

// ---- Resources ------------------------------------------------------------------------------
enum : int { CmdExit = 105, CmdUndo = 200, CmdCut = 201, CmdView = 202, CmdPaste = 203 };

// What the program's lists show besides the files.
inline constexpr unsigned DirsAndDrives = emb::ListDirectories | emb::ListDrives;

inline constexpr MenuItemTemplate fileItems[] = {
    {"&New", 100, MenuGrayed}, {nullptr, 0, MenuSeparator}, {"E&xit", CmdExit, 0}};
inline constexpr MenuItemTemplate editItems[] = {{"&Undo\tALT+BKSP", CmdUndo, MenuGrayed},
                                                 {nullptr, 0, MenuSeparator},
                                                 {"Cu&t\tShift+Del", CmdCut, MenuGrayed},
                                                 {"&View\tCtrl+Ins", CmdView, MenuGrayed},
                                                 {"&Paste \tShift+Ins", CmdPaste, MenuGrayed}};
inline constexpr MenuPopupTemplate popups[] = {{"&File", fileItems}, {"&Edit", editItems}};
inline constexpr MenuTemplate menus[] = {{"TESTMENU", popups}};

inline constexpr AccelEntry accelEntries[] = {{ModAlt, KeyBackspace, CmdUndo},
                                              {0, KeyDelete, CmdCut},
                                              {ModCtrl, KeyInsert, CmdView},
                                              {ModShift, KeyInsert, CmdPaste},
                                              {ModShift, KeyDelete, 204}};
inline constexpr AccelTemplate accelerators[] = {{"TESTKEYS", accelEntries}};

enum : int { IdLabel = 10, IdList = 20, IdAll = 30, IdSelected = 31, IdHelp = 32, IdPath = 40 };
inline constexpr ControlTemplate multiControls[] = {
    {IdLabel, ControlStatic, "Files:", 4, 9, 100, 10, 0},
    {IdPath, ControlStatic, "", 40, 25, 100, 10, StyleGroup},
    {IdList, ControlListBox, "", 4, 36, 70, 97,
     StyleBorder | StyleVScroll | StyleTabStop | StyleSorted | StyleNotify | StyleMultiSelect},
    {IdAll, ControlButton, "Paste &All", 87, 39, 85, 14, StyleGroup | StyleTabStop | StyleDefault},
    {IdSelected, ControlButton, "Paste &Selections", 87, 69, 85, 14, StyleTabStop},
    {IdHelp, ControlButton, "&Help", 87, 84, 85, 14, 0},
    {IdCancel, ControlButton, "&Cancel", 87, 100, 85, 14, StyleTabStop},
};
inline constexpr ControlTemplate singleControls[] = {
    {IdPath, ControlStatic, "", 40, 25, 100, 10, StyleGroup},
    {IdList, ControlListBox, "", 4, 36, 70, 97,
     StyleBorder | StyleVScroll | StyleTabStop | StyleNotify},
    {IdCancel, ControlButton, "&Cancel", 87, 100, 85, 14, StyleTabStop},
};
inline constexpr ControlTemplate okControls[] = {
    {IdLabel, ControlStatic, "Centred", 16, 11, 186, 11, StyleCentred},
    {IdOk, ControlButton, "&Ok", 80, 139, 58, 14, StyleTabStop | StyleDefault},
};
inline constexpr DialogTemplate dialogs[] = {
    {"MULTIDLG", DialogFrame, 8, 25, 187, 149, multiControls, "Paste Test"},
    {"SINGLEDLG", DialogFrame, 8, 25, 187, 149, singleControls},
    {"SCREENDLG", DialogFrame | DialogSystemModal | DialogAbsAlign, 17, 25, 221, 166, okControls},
};

// An 8 x 2 icon: row 0 black and white halves, row 1 transparent.
inline constexpr unsigned char iconImage[] = {0x0F, 0x00};
inline constexpr unsigned char iconMask[] = {0x00, 0xFF};
inline constexpr IconTemplate icons[] = {{"TESTICON", 8, 2, iconImage, iconMask}};

inline void UseTestResources() {
  SetResources({menus, accelerators, dialogs, icons});
  static bool registered =
      RegisterClass({"TestMain", 0, RecordingWndProc, "testicon", ColorAppWorkspace, "TestMenu"});
  (void)registered;
}

// Waits until the widget's window is the application's active window (keys go to it).
inline bool WaitActive(QWidget* widget) {
  return QTest::qWaitFor([widget] { return QApplication::activeWindow() == widget->window(); });
}

// ---- Fixture --------------------------------------------------------------------------------
class LayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseTestResources();
    mainLog.clear();
    mainHandler = nullptr;
    dialogLog.clear();
    initAnswer = true;
    onInit = nullptr;
    dialogScript = nullptr;
    dialogHandler = nullptr;
  }
  void TearDown() override {
    if (IsWindow(main_)) DestroyWindow(main_);
    testing::SetMessageBoxObserver(nullptr);
    testing::SetClipboardBusy(false);
    QApplication::processEvents();  // lets deferred deletions run
  }

  // A shown main window of the test class.
  Hwnd MakeMain(int width = 400, int height = 300) {
    main_ = CreateWindow("TestMain", "Test ", StyleOverlappedWindow, UseDefault, UseDefault, width,
                         height, nullptr, 0);
    EXPECT_NE(main_, nullptr);
    ShowWindow(main_, ShowNormal);
    QWidget* top = testing::WidgetOf(main_);
    top->activateWindow();
    EXPECT_TRUE(WaitActive(top));
    return main_;
  }

  Hwnd MakePane() {
    const Rect client = GetClientRect(main_);
    return CreateWindow("Edit", "",
                        StyleChild | StyleVisible | StyleHScroll | StyleVScroll | EditMultiLine |
                            EditAutoHScroll | EditAutoVScroll,
                        0, 0, client.width(), client.height(), main_, 401);
  }

  // Runs the dialog with `script` acting once it is up. A dialog still up after a few seconds
  // is ended (and the test fails) so that a broken script cannot hang the run.
  int RunDialog(const char* name, std::function<void(Hwnd)> script) {
    dialogScript = std::move(script);
    Hwnd seen = nullptr;
    auto first = onInit;
    onInit = [&seen, first](Hwnd dialog) {
      seen = dialog;
      if (first) first(dialog);
    };
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&seen] {
      ADD_FAILURE() << "the dialog was still up";
      EndDialog(seen, -2);
    });
    guard.start(5000);
    return DialogBox(name, main_, RecordingDlgProc);
  }

  Hwnd main_ = nullptr;
};

// The widget behind a dialog's control, as its Qt type.
template <typename T>
T* Control(Hwnd dialog, int id) {
  return qobject_cast<T*>(testing::WidgetOf(GetDlgItem(dialog, id)));
}

}  // namespace plat::test
