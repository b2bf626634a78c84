// The controls of a dialog (static texts, push buttons, list boxes), their texts, and the text
// of the report pane.
#include <QEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHelpEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QItemSelectionModel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolTip>

#include "ui/platform/entry_model.h"
#include "ui/platform/internal.h"

namespace plat {
namespace {

QWidget* MakeStatic(const ControlTemplate& t, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);  // shown as is: our statics carry no mnemonics
  label->setWordWrap(true);
  label->setAlignment(((t.style & StyleCentred) ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
  label->setText(Decode(t.text ? t.text : ""));
  return label;
}

QWidget* MakeButton(Window* dialog, Window* control, const ControlTemplate& t, QWidget* parent) {
  auto* button = new QPushButton(Decode(t.text ? t.text : ""), parent);  // "&" marks a mnemonic
  // A focused button takes Enter; otherwise Enter goes to the template's default button.
  button->setAutoDefault(true);
  if (t.style & StyleDefault) {
    button->setDefault(true);
    dialog->defaultButton = control;
  }
  const int id = t.id;
  QObject::connect(button, &QPushButton::clicked, button, [dialog, id] {
    SendToDialog(dialog, MsgCommand, static_cast<WParam>(id), NotifyClicked);
  });
  return button;
}

// Each entry's whole text as its tooltip, asked for only when the pointer rests on it (no
// tooltip is stored per entry, so a folder of many thousand forms costs nothing more).
class EntryTips : public QObject {
 public:
  explicit EntryTips(QListView* list) : QObject(list), list_(list), viewport_(list->viewport()) {
    viewport_->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    // The viewport's own pointer: its events go on while the list is being destroyed, when the
    // list may no longer be asked anything.
    if (object != viewport_ || event->type() != QEvent::ToolTip) return false;
    const auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex entry = list_->indexAt(help->pos());
    if (entry.isValid()) {
      QToolTip::showText(help->globalPos(), entry.data().toString(), list_->viewport(),
                         list_->visualRect(entry));
    } else {
      QToolTip::hideText();
    }
    return true;
  }

 private:
  QListView* list_;
  QObject* viewport_;
};

QWidget* MakeListBox(Window* dialog, const ControlTemplate& t, QWidget* parent) {
  auto* list = new QListView(parent);
  list->setModel(new EntryModel(list));
  // Names that differ near their end stay told apart: the cut falls in the middle.
  list->setTextElideMode(Qt::ElideMiddle);
  new EntryTips(list);
  list->setSelectionMode((t.style & StyleMultiSelect) ? QAbstractItemView::ExtendedSelection
                                                      : QAbstractItemView::SingleSelection);
  list->setUniformItemSizes(true);  // directories of many thousand forms lay out at once
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setFrameStyle((t.style & StyleBorder) ? (QFrame::StyledPanel | QFrame::Sunken)
                                              : QFrame::NoFrame);
  list->setVerticalScrollBarPolicy((t.style & StyleVScroll) ? Qt::ScrollBarAsNeeded
                                                            : Qt::ScrollBarAlwaysOff);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  if (t.style & StyleNotify) {
    const int id = t.id;
    // ListReset blocks these signals: only the user's changes are told.
    QObject::connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, list,
                     [dialog, id] {
                       SendToDialog(dialog, MsgCommand, static_cast<WParam>(id), NotifySelChange);
                     });
    QObject::connect(list, &QListView::doubleClicked, list, [dialog, id] {
      SendToDialog(dialog, MsgCommand, static_cast<WParam>(id), NotifyDoubleClick);
    });
  }
  return list;
}

bool FixedPitch(const QFont& font) {
  const QFontInfo info(font);
  if (!info.fixedPitch()) return false;
  // Some fonts claim a fixed pitch they do not have: narrow and wide letters must agree.
  const QFontMetricsF metrics(font);
  return metrics.horizontalAdvance(QLatin1Char('i')) == metrics.horizontalAdvance(QLatin1Char('M'));
}

// The report pads its columns with spaces, so its font must be monospaced in fact. The theme's
// "fixed" font is taken on trust by Qt, and a theme that names none (a fresh qt6ct set-up) gives
// a proportional one; then the desktop's monospace family, else any typewriter face it has.
QFont ReportFont() {
  const QFont theme = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  if (FixedPitch(theme)) return theme;
  QFont font = theme;
  font.setFamilies({QStringLiteral("monospace")});
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  if (FixedPitch(font)) return font;
  font.setStyleHint(QFont::TypeWriter);
  for (const QString& family : QFontDatabase::families()) {
    if (!QFontDatabase::isFixedPitch(family)) continue;
    font.setFamilies({family});
    if (FixedPitch(font)) return font;
  }
  return theme;  // no monospaced font on the system at all
}

}  // namespace

Window* BuildControl(Window* dialog, const ControlTemplate& t, int baseX, int baseY) {
  Window* control = NewWindow(WindowKind::Control, nullptr);
  control->id = t.id;
  control->style = t.style;
  control->parent = dialog;
  control->text = t.text ? t.text : "";
  dialog->children.push_back(control);

  QWidget* parent = dialog->client;
  QWidget* widget = nullptr;
  switch (t.kind) {
    case ControlButton:
      control->control = ControlType::Button;
      widget = MakeButton(dialog, control, t, parent);
      break;
    case ControlListBox:
      control->control = ControlType::ListBox;
      widget = MakeListBox(dialog, t, parent);
      break;
    case ControlStatic:
    default:
      control->control = ControlType::Static;
      widget = MakeStatic(t, parent);
      break;
  }
  AttachWidget(control, widget);
  // Controls without a tab stop are skipped by Tab but can still be clicked into.
  if (control->control == ControlType::Static) {
    widget->setFocusPolicy(Qt::NoFocus);
  } else {
    widget->setFocusPolicy((t.style & StyleTabStop) ? Qt::StrongFocus : Qt::ClickFocus);
  }
  widget->setGeometry(DialogUnitsToPixels(t.x, baseX, 4), DialogUnitsToPixels(t.y, baseY, 8),
                      DialogUnitsToPixels(t.cx, baseX, 4), DialogUnitsToPixels(t.cy, baseY, 8));
  return control;
}

void SetControlText(Window* control, std::string_view text) {
  switch (control->control) {
    case ControlType::Edit:
      ApplyEditText(control->widget, text);
      return;
    case ControlType::Static:
      static_cast<QLabel*>(control->widget.data())->setText(Decode(text));
      break;
    case ControlType::Button:
      static_cast<QPushButton*>(control->widget.data())->setText(Decode(text));
      break;
    case ControlType::ListBox:
      return;
  }
  control->text = std::string(text);
}

Hwnd GetDlgItem(Hwnd dialog, int id) { return FindChild(LiveWindow(dialog), id); }

void SetDlgItemText(Hwnd dialog, int id, std::string_view text) {
  SetWindowText(GetDlgItem(dialog, id), text);
}

void SetPathText(Hwnd dialog, int id, std::string_view path, std::string_view gone) {
  Window* control = FindChild(LiveWindow(dialog), id);
  if (control == nullptr || control->control != ControlType::Static) return;
  auto* label = static_cast<QLabel*>(control->widget.data());
  QString shown = Decode(path);
  QString tip = shown;
  if (!gone.empty()) {
    const std::string_view name = gone.substr(gone.find_last_of('/') + 1);
    shown += QStringLiteral("  (%1 was deleted)").arg(Decode(name));
    tip += QStringLiteral("\n%1 was deleted; the nearest folder above it is listed.")
               .arg(Decode(gone));
  }
  // One line, cut at the left so that the folders nearest the list stay in view.
  label->setWordWrap(false);
  label->setText(
      label->fontMetrics().elidedText(shown, Qt::ElideLeft, label->contentsRect().width()));
  label->setToolTip(tip);
  control->text = std::string(path);
}

std::string GetDlgItemText(Hwnd dialog, int id) { return GetWindowText(GetDlgItem(dialog, id)); }

// ---- The report pane: an edit control, a child of a main window -----------------------------
Hwnd CreateEdit(unsigned style, int x, int y, int width, int height, Hwnd parentHandle, int id) {
  Window* parent = LiveWindow(parentHandle);
  if (parent == nullptr || !parent->client) return nullptr;
  auto* edit = new QPlainTextEdit(parent->client);
  Window* window = NewWindow(WindowKind::Control, edit);
  window->control = ControlType::Edit;
  window->style = style;
  window->id = id;
  window->parent = parent;
  parent->children.push_back(window);

  edit->setFrameStyle(QFrame::NoFrame);
  edit->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Scroll bars asked for are always there, also while the text fits.
  edit->setHorizontalScrollBarPolicy((style & StyleHScroll) ? Qt::ScrollBarAlwaysOn
                                                            : Qt::ScrollBarAlwaysOff);
  edit->setVerticalScrollBarPolicy((style & StyleVScroll) ? Qt::ScrollBarAlwaysOn
                                                          : Qt::ScrollBarAlwaysOff);
  // A fixed-pitch font keeps the report's padded columns aligned; tabs every 8 characters.
  const QFont font = ReportFont();
  edit->setFont(font);
  edit->setTabStopDistance(8 * QFontMetricsF(font).horizontalAdvance(QLatin1Char(' ')));
  edit->setGeometry(x, y, width, height);

  // A new child covers whatever was drawn into the client area.
  if (auto* client = dynamic_cast<ClientWidget*>(parent->client.data())) client->DropDrawing();
  if (style & StyleVisible) edit->show();
  return window;
}

// CR LF is one line end in the pane; a lone LF ends a line too.
void ApplyEditText(QWidget* widget, std::string_view text) {
  std::string lines;
  lines.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lines.push_back(text[i]);
  }
  static_cast<QPlainTextEdit*>(widget)->setPlainText(Decode(lines));
}

std::string ReadEditText(QWidget* widget) {
  const std::string plain = Encode(static_cast<QPlainTextEdit*>(widget)->toPlainText());
  std::string text;
  text.reserve(plain.size() + plain.size() / 16);
  for (char c : plain) {
    if (c == '\n') text.push_back('\r');
    text.push_back(c);
  }
  return text;
}

}  // namespace plat
