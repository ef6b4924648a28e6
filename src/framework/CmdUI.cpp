#include "framework/CmdUI.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <algorithm>
#include <new>

#include "framework/BusyWork.h"
#include "framework/GuardedApplication.h"

void CCmdUI::Enable(bool on) {
  if (m_action) m_action->setEnabled(on);
}

// An action shows a mark only when it is checkable, so it is made so here; commands whose update
// handler never calls this stay plain.
void CCmdUI::SetRadio(bool on) {
  if (!m_action) return;
  m_action->setCheckable(true);
  m_action->setChecked(on);
}

CCommandManager::CCommandManager(QObject* parent) : QObject(parent) {
  qApp->installEventFilter(this);
}

CCommandManager::~CCommandManager() { qApp->removeEventFilter(this); }

QAction* CCommandManager::AddCommand(int id, QAction* action) {
  Entry& e = m_commands[id];
  e.action = action;
  action->setData(id);
  connect(action, &QAction::triggered, this, [this, id] {
    Entry& entry = m_commands[id];
    if (entry.handler && MayRun(id)) {
      if (m_beforeAny) m_beforeAny(id);
      RunHandler(entry.handler);
    } else if (entry.handler) {
      DeferIfBusy(id);
    }
    ScheduleUpdate();
  });
  UpdateOne(id);
  return action;
}

// Null for an unknown id and also for an action destroyed since, because the entry holds a
// QPointer.
QAction* CCommandManager::Action(int id) const {
  auto it = m_commands.find(id);
  return it == m_commands.end() ? nullptr : it->second.action.data();
}

void CCommandManager::OnCommand(int id, std::function<void()> handler) {
  m_commands[id].handler = std::move(handler);
  UpdateOne(id);
}

void CCommandManager::OnUpdateCommandUI(int id, std::function<void(CCmdUI&)> handler) {
  m_commands[id].update = std::move(handler);
  UpdateOne(id);
}

bool CCommandManager::Execute(int id) {
  UpdateOne(id);
  auto it = m_commands.find(id);
  if (it == m_commands.end() || !it->second.handler) return false;
  if (it->second.action && !it->second.action->isEnabled()) return false;
  if (!MayRun(id)) {
    DeferIfBusy(id);
    return false;
  }
  if (m_beforeAny) m_beforeAny(id);
  RunHandler(it->second.handler);
  ScheduleUpdate();
  return true;
}

void CCommandManager::RunHandler(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::bad_alloc&) {
    if (!CGuardedApplication::TellOutOfMemory()) throw;
  }
}

bool CCommandManager::MayRun(int id) const { return !IsBusy() && (!m_gate || m_gate(id)); }

bool CCommandManager::DeferIfBusy(int id) {
  if (!IsBusy() || std::find(m_deferrable.begin(), m_deferrable.end(), id) == m_deferrable.end()) return false;
  m_deferred = id;
  if (!m_deferTimer) {
    // A step's end is seen on the next turn of whichever loop runs then;
    // the timer runs only while a command waits.
    m_deferTimer = new QTimer(this);
    m_deferTimer->setInterval(20);
    connect(m_deferTimer, &QTimer::timeout, this, &CCommandManager::RunDeferred);
  }
  m_deferTimer->start();
  return true;
}

void CCommandManager::RunDeferred() {
  // Not inside a step, nor under a message box or menu that the end of the
  // step brought up: then the command would act in the middle of them.
  if (IsBusy() || QApplication::activeModalWidget() || QApplication::activePopupWidget()) return;
  m_deferTimer->stop();
  const int id = m_deferred;
  m_deferred = 0;
  if (id) Execute(id);
}

void CCommandManager::UpdateOne(int id) {
  auto it = m_commands.find(id);
  if (it == m_commands.end() || !it->second.action) return;
  Entry& e = it->second;
  if (!e.handler) {
    e.action->setEnabled(false);
  } else if (e.update) {
    CCmdUI ui(id, e.action);
    e.update(ui);
  } else {
    e.action->setEnabled(true);
  }
}

void CCommandManager::UpdateCommandUI() {
  // Cleared before the pass, so that an update handler calling ScheduleUpdate gets another pass
  // instead of having its request dropped.
  m_updatePending = false;
  for (auto& [id, e] : m_commands) UpdateOne(id);
}

void CCommandManager::ScheduleUpdate() {
  if (m_updatePending) return;
  m_updatePending = true;
  // The zero timer fires once control is back in the event loop. The flag is tested again because
  // a direct UpdateCommandUI may have done the work in the meantime.
  QTimer::singleShot(0, this, [this] {
    if (m_updatePending) UpdateCommandUI();
  });
}

void CCommandManager::WatchMenu(QMenu* menu) {
  connect(menu, &QMenu::aboutToShow, this, &CCommandManager::UpdateCommandUI);
}

void CCommandManager::PreferCommandKeys(QWidget* controls) { m_keyControls.emplace_back(controls); }

bool CCommandManager::IsTextBox(const QWidget* widget) {
  // An editable combo box has the focus itself and hands keys to its line edit.
  if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) return !edit->isReadOnly();
  if (const auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->isEditable();
  return false;
}

bool CCommandManager::IsTextEditingKey(const QKeyEvent& key) {
  // Shift is left out of the mask: Shift+Left selects text and Shift+A types a capital, so both
  // count as editing.
  if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  switch (key.key()) {
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
      return true;
    // Return and Tab carry text too, but it is a control character, which isPrint rejects.
    default:
      // A character typed.
      return !key.text().isEmpty() && key.text().at(0).isPrint();
  }
}

bool CCommandManager::IsEnabledCommandKey(const QKeyEvent& key) const {
  // The shortcut map also tries a shifted key without its Shift (Ctrl++ is
  // typed as Ctrl+Shift+= on most layouts); so does this.
  const QKeySequence typed(key.keyCombination());
  // For a typed Ctrl+Shift+Z this holds Ctrl+Z, and a shortcut equal to either form counts.
  const QKeySequence unshifted(QKeyCombination(key.modifiers() & ~Qt::ShiftModifier, Qt::Key(key.key())));
  for (const auto& [id, e] : m_commands) {
    // A disabled command claims no key: while Undo is disabled, its key stays with the control.
    if (!e.action || !e.action->isEnabled()) continue;
    for (const QKeySequence& shortcut : e.action->shortcuts()) {
      if (shortcut == typed || shortcut == unshifted) return true;
    }
  }
  return false;
}

bool CCommandManager::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ShortcutOverride: {
      // A key is about to be matched against the shortcuts: make sure the
      // enabled states it meets are current.
      UpdateCommandUI();
      auto* widget = qobject_cast<QWidget*>(watched);
      if (!widget) break;
      for (const QPointer<QWidget>& controls : m_keyControls) {
        // A destroyed control leaves a null pointer here. isAncestorOf is false for the widget
        // itself, hence the separate comparison.
        if (!controls || (controls != widget && !controls->isAncestorOf(widget))) continue;
        const auto& key = *static_cast<QKeyEvent*>(event);
        // Keys that edit text stay with a text box that has the focus,
        // even where a command has the same key (Delete).
        if (IsTextBox(widget) && IsTextEditingKey(key)) break;
        // This leaves the loop over the control groups, and the event goes on to the widget, which
        // may claim the key.
        if (!IsEnabledCommandKey(key)) break;
        // Not claimed: the shortcut map goes on to the command.
        event->ignore();
        return true;
      }
      break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::Drop:
      // The filter sees the input before its receiver does, so the update waits until the receiver
      // has acted on it.
      ScheduleUpdate();
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}
