#include "framework/CmdUI.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QTimer>

void CCmdUI::Enable(bool on) {
  if (m_action) m_action->setEnabled(on);
}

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
    if (entry.handler && m_beforeAny) m_beforeAny(id);
    if (entry.handler) entry.handler();
    ScheduleUpdate();
  });
  UpdateOne(id);
  return action;
}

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
  if (m_beforeAny) m_beforeAny(id);
  it->second.handler();
  ScheduleUpdate();
  return true;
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
  m_updatePending = false;
  for (auto& [id, e] : m_commands) UpdateOne(id);
}

void CCommandManager::ScheduleUpdate() {
  if (m_updatePending) return;
  m_updatePending = true;
  QTimer::singleShot(0, this, [this] {
    if (m_updatePending) UpdateCommandUI();
  });
}

void CCommandManager::WatchMenu(QMenu* menu) {
  connect(menu, &QMenu::aboutToShow, this, &CCommandManager::UpdateCommandUI);
}

void CCommandManager::PreferCommandKeys(QWidget* controls) { m_keyControls.emplace_back(controls); }

bool CCommandManager::IsEnabledCommandKey(const QKeyEvent& key) const {
  // The shortcut map also tries a shifted key without its Shift (Ctrl++ is
  // typed as Ctrl+Shift+= on most layouts); so does this.
  const QKeySequence typed(key.keyCombination());
  const QKeySequence unshifted(QKeyCombination(key.modifiers() & ~Qt::ShiftModifier, Qt::Key(key.key())));
  for (const auto& [id, e] : m_commands) {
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
        if (!controls || (controls != widget && !controls->isAncestorOf(widget))) continue;
        if (!IsEnabledCommandKey(*static_cast<QKeyEvent*>(event))) break;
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
      ScheduleUpdate();
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}
