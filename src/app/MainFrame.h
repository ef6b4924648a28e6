#pragma once
#include "framework/FrameWnd.h"

class QToolBar;
class QStatusBar;
class QMenu;

// The program's one top-level window: menu 128, the tool bar, the dialog bar
// with the zoom and blur-level controls, the status bar, and the view in the
// rest.
class CMainFrame : public CFrameWnd {
  Q_OBJECT
 public:
  CMainFrame();
  ~CMainFrame() override;

  // Creates the bars; false stops the window's creation.
  bool OnCreate();

  QToolBar* ToolBar() const { return m_wndToolBar; }
  QWidget* DialogBar() const { return m_wndDlgBar; }
  QStatusBar* StatusBar() const { return m_wndStatusBar; }

  // Sets the view into the client area.
  void SetView(QWidget* view);

 private:
  void BuildMenu();
  QToolBar* m_wndToolBar = nullptr;
  QToolBar* m_dlgBarHost = nullptr;
  QWidget* m_wndDlgBar = nullptr;
  QStatusBar* m_wndStatusBar = nullptr;
};
