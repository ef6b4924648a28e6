#pragma once
#include <QIcon>
#include <QSize>

#include "framework/FrameWnd.h"

class QToolBar;
class QStatusBar;
class QMenu;

// The program icon at every size it was drawn in (window, About box).
QIcon ProgramIcon();

// The program's one top-level window: menu 128, the tool bar, the dialog bar
// with the zoom and blur-level controls, the status bar, and the view in the
// rest.
class CMainFrame : public CFrameWnd {
  Q_OBJECT
 public:
  CMainFrame();
  ~CMainFrame() override;

  // Creates the menu, the accelerators and the bars; false stops the
  // window's creation.
  bool OnCreate();

  QToolBar* ToolBar() const { return m_wndToolBar; }
  QWidget* DialogBar() const { return m_wndDlgBar; }
  QStatusBar* StatusBar() const { return m_wndStatusBar; }

  // Sets the view into the client area.
  void SetView(QWidget* view);

  // `wanted` (logical pixels) made small enough for the window, with the
  // window manager's frame, to fit its screen's available area.
  QSize FirstWindowSize(QSize wanted) const;

  // No bar can be hidden: the main window's own bar menu is switched off.
  QMenu* createPopupMenu() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildMenu();
  bool CreateToolBar();
  void CreateStatusBar();
  bool CreateDialogBar();

  QToolBar* m_wndToolBar = nullptr;
  QToolBar* m_dlgBarHost = nullptr;  // docks the dialog bar under the tool bar
  QWidget* m_wndDlgBar = nullptr;
  QStatusBar* m_wndStatusBar = nullptr;
};
