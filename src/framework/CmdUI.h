#pragma once
#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <vector>

class QAction;
class QMenu;
class QWidget;
class QKeyEvent;
class QTimer;

// What an update handler sees of one command: its enabled state and its radio
// mark, over the command's action (menu item, tool bar button and keys alike).
class CCmdUI {
 public:
  CCmdUI(int id, QAction* action) : m_nID(id), m_action(action) {}
  void Enable(bool on = true);
  void SetRadio(bool on = true);
  void SetCheck(bool on = true) { SetRadio(on); }
  int m_nID;

 private:
  QAction* m_action;
};

// One action per command id, each connected to its one handler. Update
// handlers run before a menu shows, before a key can reach a shortcut, and
// after every command and input event (coalesced into one pass), as the
// idle update of a desktop framework does. A command with no handler is
// disabled; one with a handler and no update handler is enabled.
class CCommandManager : public QObject {
  Q_OBJECT
 public:
  explicit CCommandManager(QObject* parent = nullptr);
  ~CCommandManager() override;

  QAction* AddCommand(int id, QAction* action);
  QAction* Action(int id) const;
  void OnCommand(int id, std::function<void()> handler);
  void OnUpdateCommandUI(int id, std::function<void(CCmdUI&)> handler);

  // Called with the command's id before any command's handler runs (a
  // long step running in the background stops when the user starts
  // something else).
  void BeforeAnyCommand(std::function<void(int)> hook) { m_beforeAny = std::move(hook); }

  // Runs a command the way a click or a key does: its update handler first,
  // then the handler if the command is enabled. Returns whether it ran.
  bool Execute(int id);

  // Commands run only while `allowed(id)` agrees (a view refuses edits in
  // the middle of a mouse drag), and none while a busy step works on the
  // document (see RunBusy): a refused command is ignored.
  void SetCommandGate(std::function<bool(int)> allowed) { m_gate = std::move(allowed); }
  // A command given while a busy step works is not ignored but carried out
  // once the step is over and no dialog is up (quitting: the user meant it).
  void DeferWhileBusy(int id) { m_deferrable.push_back(id); }
  // The command waiting for the busy step to end, or 0.
  int Deferred() const { return m_deferred; }
  bool MayRun(int id) const;

  // Runs every update handler now.
  void UpdateCommandUI();
  // Runs them once the current event has been handled.
  void ScheduleUpdate();
  // Updates the commands before this menu shows.
  void WatchMenu(QMenu* menu);
  // The command keys win over `controls` and everything in them: a line
  // edit would otherwise claim Ctrl+C, Ctrl+Z, Delete and the like for
  // itself, and the commands would never hear them. Keys of no enabled
  // command (typing, Backspace, Return) stay the controls' own.
  void PreferCommandKeys(QWidget* controls);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void UpdateOne(int id);
  bool IsEnabledCommandKey(const QKeyEvent& key) const;
  // Delete, Backspace, Home, End, the arrows and characters, without Ctrl,
  // Alt or Meta: what a text box does with a key of its own.
  static bool IsTextEditingKey(const QKeyEvent& key);
  // A box the user types text into (not a read-only one).
  static bool IsTextBox(const QWidget* widget);
  struct Entry {
    QPointer<QAction> action;
    std::function<void()> handler;
    std::function<void(CCmdUI&)> update;
  };
  std::map<int, Entry> m_commands;
  bool m_updatePending = false;
  std::vector<QPointer<QWidget>> m_keyControls;
  std::function<bool(int)> m_gate;
  std::function<void(int)> m_beforeAny;
  // Runs a command's handler. A handler that runs out of memory ends there:
  // the user is told (CGuardedApplication), before the failure would travel
  // up through Qt's own frames, whose clean-up an exception skips.
  static void RunHandler(const std::function<void()>& handler);
  // Remembers a refused command that waits for the busy step; true when it does.
  bool DeferIfBusy(int id);
  void RunDeferred();
  std::vector<int> m_deferrable;
  int m_deferred = 0;
  QTimer* m_deferTimer = nullptr;
};
