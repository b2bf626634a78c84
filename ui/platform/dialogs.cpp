// Modal dialogs from templates in dialog units: building, placing, running and ending them,
// and their keyboard rules (Enter, Escape, mnemonics, closing).
#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <cmath>

#include "ui/platform/internal.h"

namespace plat {
namespace {

QPoint DialogPosition(const DialogTemplate& t, Window* owner, int baseX, int baseY) {
  const QPoint at(DialogUnitsToPixels(t.x, baseX, 4), DialogUnitsToPixels(t.y, baseY, 8));
  if (t.style & DialogAbsAlign) {
    const QScreen* screen = owner->widget->screen();
    return (screen != nullptr ? screen->geometry().topLeft() : QPoint()) + at;
  }
  QWidget* area = owner->client ? owner->client.data() : owner->widget.data();
  return area->mapToGlobal(at);
}

Window* FirstTabStop(Window* dialog) {
  for (Window* control : dialog->children) {
    if ((control->style & StyleTabStop) && control->control != ControlType::Static &&
        control->widget->isEnabled()) {
      return control;
    }
  }
  return nullptr;
}

bool HasCancel(const DialogTemplate& t) {
  for (const ControlTemplate& control : t.controls) {
    if (control.id == IdCancel && control.kind == ControlButton) return true;
  }
  return false;
}

void ReleaseDialog(Window* dialog) {
  const std::vector<Window*> controls = dialog->children;
  for (Window* control : controls) ForgetWindow(control);
  ForgetWindow(dialog);
}

}  // namespace

int AverageCharWidth(const QFont& font) {
  const QFontMetrics metrics(font);
  const int sample = metrics.horizontalAdvance(
      QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"));
  return static_cast<int>(std::lround(sample / 52.0));
}

int DialogUnitsToPixels(int units, int base, int divisor) {
  return static_cast<int>(std::lround(static_cast<double>(units) * base / divisor));
}

bool SendToDialog(Window* dialog, unsigned message, WParam wParam, LParam lParam) {
  if (dialog == nullptr || !dialog->alive || dialog->dialogProc == nullptr) return false;
  if (dialog->ended) return false;  // nothing more reaches a dialog that has been ended
  // While a listing's loop turns under it only the listing's box takes input (InputOnlyTo); a
  // button a screen reader presses, or a close from the window manager, is no input event and
  // is dropped here the same way.
  if (dialog->listing && message == MsgCommand) return true;
  ++dialog->procDepth;
  const bool answer = dialog->dialogProc(dialog, message, wParam, lParam);
  --dialog->procDepth;
  // The dialog closes once the procedure that ended it has returned.
  if (dialog->ended && dialog->procDepth == 0 && dialog->alive && dialog->widget) {
    static_cast<DialogWidget*>(dialog->widget.data())->Finish(dialog->result);
  }
  return answer;
}

int DialogBox(std::string_view name, Hwnd ownerHandle, DialogProc proc) {
  const DialogTemplate* t = FindDialog(name);
  Window* owner = LiveWindow(ownerHandle);
  if (t == nullptr || owner == nullptr || proc == nullptr || owner->destroying) return -1;

  Window* dialog = NewWindow(WindowKind::Dialog, nullptr);
  QPointer<DialogWidget> widget = new DialogWidget(dialog, owner->widget->window());
  AttachWidget(dialog, widget);
  dialog->parent = owner;
  owner->children.push_back(dialog);
  dialog->dialogProc = proc;
  dialog->dialogTemplate = t;

  // The template's units follow the dialog's font, so the layout holds at any size and scale.
  const int baseX = AverageCharWidth(widget->font());
  const int baseY = QFontMetrics(widget->font()).height();
  // Closing a dialog is its Cancel: one without a Cancel button (the About box) has no close.
  const QMargins frame = FrameOwnedWindow(widget, HasCancel(*t));
  widget->setWindowModality((t->style & DialogSystemModal) ? Qt::ApplicationModal
                                                           : Qt::WindowModal);
  // The template's area holds the controls, below the caption and inside the frame.
  const QSize area(DialogUnitsToPixels(t->cx, baseX, 4), DialogUnitsToPixels(t->cy, baseY, 8));
  auto* content = new QWidget(widget);
  content->setGeometry(QRect(QPoint(frame.left(), frame.top()), area));
  dialog->client = content;
  SetOwnedWindowSize(widget, area.grownBy(frame));
  widget->move(DialogPosition(*t, owner, baseX, baseY));

  QWidget* previous = nullptr;
  for (const ControlTemplate& controlTemplate : t->controls) {
    Window* control = BuildControl(dialog, controlTemplate, baseX, baseY);
    if (control->control == ControlType::Static) continue;
    if (previous != nullptr) QWidget::setTabOrder(previous, control->widget);  // template order
    previous = control->widget;
  }
  ExposeDialog(dialog);

  Window* first = FirstTabStop(dialog);
  dialog->starting = true;
  const bool layerSetsFocus =
      SendToDialog(dialog, MsgInitDialog, reinterpret_cast<WParam>(first), 0);
  dialog->starting = false;
  if (!dialog->ended && widget) {
    if (layerSetsFocus) {
      if (first != nullptr) first->widget->setFocus(Qt::TabFocusReason);
    } else if (widget->focusWidget() == nullptr) {
      widget->setFocus(Qt::OtherFocusReason);  // the procedure chose no control: none gets it
    }
    widget->exec();
  }
  // Also after a dialog that ended at its start: it may have shown itself, and a box of its
  // start (a listing's progress) took the activation with it.
  ReactivateOwner(owner->alive ? owner->widget.data() : nullptr);

  const int result = dialog->ended ? dialog->result : 0;
  ReleaseDialog(dialog);
  delete widget.data();
  return result;
}

void EndDialog(Hwnd handle, int result) {
  Window* dialog = LiveWindow(handle);
  if (dialog == nullptr || dialog->kind != WindowKind::Dialog || dialog->ended) return;
  dialog->ended = true;
  dialog->result = result;
  // Called from outside the procedure (no call under way): close at once.
  if (dialog->procDepth == 0) static_cast<DialogWidget*>(dialog->widget.data())->Finish(result);
}

// ---- The dialog widget ----------------------------------------------------------------------
void DialogWidget::Finish(int result) {
  if (finishing_) return;
  finishing_ = true;
  done(result);
}

void DialogWidget::reject() {
  // Qt's own ways out (Escape, the close button) become command 2; only EndDialog closes.
  if (!finishing_) SendToDialog(window_, MsgCommand, IdCancel, NotifyClicked);
}

void DialogWidget::closeEvent(QCloseEvent* event) {
  if (!finishing_) SendToDialog(window_, MsgCommand, IdCancel, NotifyClicked);
  event->setAccepted(finishing_);
}

void DialogWidget::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) KeepOwnedWindowNormal(this);
}

void DialogWidget::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  PaintOwnedFrame(this);
}

void DialogWidget::keyPressEvent(QKeyEvent* event) {
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  switch (event->key()) {
    case Qt::Key_Enter:
    case Qt::Key_Return:
      if (mods == Qt::NoModifier) {
        // A focused push button takes Enter itself; here the focus is elsewhere. On a folder
        // or drive of a list, Enter means going there (command 1), not the default button,
        // which would act on the folder the user is leaving.
        Window* button = window_->defaultButton;
        if (FocusOnDirectoryEntry(window_)) {
          SendToDialog(window_, MsgCommand, IdOk, NotifyClicked);
        } else if (button != nullptr && button->alive) {
          if (button->widget->isEnabled())
            static_cast<QPushButton*>(button->widget.data())->click();
        } else {
          SendToDialog(window_, MsgCommand, IdOk, NotifyClicked);
        }
        return;
      }
      break;
    case Qt::Key_Escape:
      if (mods == Qt::NoModifier) {
        SendToDialog(window_, MsgCommand, IdCancel, NotifyClicked);
        return;
      }
      break;
    default:
      // A plain letter outside a list presses the button whose mnemonic it is.
      if ((mods & ~Qt::ShiftModifier) == Qt::NoModifier && event->text().size() == 1 &&
          event->text()[0].isLetterOrNumber() && PressMnemonic(event->text()[0])) {
        return;
      }
      break;
  }
  QWidget::keyPressEvent(event);  // not QDialog's: it would close the dialog itself
}

bool DialogWidget::PressMnemonic(QChar letter) {
  for (Window* control : window_->children) {
    if (!control->alive || control->control != ControlType::Button) continue;
    auto* button = static_cast<QPushButton*>(control->widget.data());
    const QString text = button->text();
    const qsizetype at = text.indexOf(QLatin1Char('&'));
    if (at < 0 || at + 1 >= text.size() || text[at + 1].toCaseFolded() != letter.toCaseFolded()) {
      continue;
    }
    if (!button->isEnabled() || !button->isVisible()) return false;
    button->setFocus(Qt::ShortcutFocusReason);
    button->click();
    return true;
  }
  return false;
}

}  // namespace plat
