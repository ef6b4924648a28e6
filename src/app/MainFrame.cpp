#include "app/MainFrame.h"

#include <QAction>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

#include "framework/CmdUI.h"
#include "framework/Controls.h"
#include "framework/DialogTemplate.h"
#include "resources/dialogs.h"
#include "resources/ids.h"
#include "resources/menus.h"
#include "resources/strings.h"

CMainFrame::CMainFrame() {
  setWindowIcon(QIcon(QStringLiteral(":/icons/velmora.png")));
  SetFrameTitle(LoadString(ids::IDR_MAINFRAME).section(QLatin1Char('\n'), 0, 0));
}

CMainFrame::~CMainFrame() = default;

void CMainFrame::BuildMenu() {
  CCommandManager* cmds = Commands();
  auto actionFor = [&](int id, const QString& text) {
    QAction* action = cmds->Action(id);
    if (!action) {
      action = new QAction(text, this);
      action->setStatusTip(CommandPrompt(id));
      action->setToolTip(CommandTip(id).isEmpty() ? text : CommandTip(id));
      action->setShortcutContext(Qt::WindowShortcut);
      addAction(action);
      cmds->AddCommand(id, action);
    }
    return action;
  };
  for (const PopupDef& popup : MainMenu()) {
    QMenu* menu = menuBar()->addMenu(QString::fromUtf8(popup.text));
    cmds->WatchMenu(menu);
    for (const MenuItemDef& item : popup.items) {
      if (item.id == 0) {
        menu->addSeparator();
        continue;
      }
      const QString full = QString::fromUtf8(item.text);
      QAction* action = actionFor(item.id, full.section(QLatin1Char('\t'), 0, 0));
      menu->addAction(action);
    }
  }
  // Accelerators, some without a menu item (Ctrl+N).
  for (const AcceleratorDef& acc : MainAccelerators()) {
    QAction* action = actionFor(acc.id, CommandTip(acc.id));
    QList<QKeySequence> keys = action->shortcuts();
    keys << acc.key;
    action->setShortcuts(keys);
  }
}

bool CMainFrame::OnCreate() {
  BuildMenu();

  m_wndToolBar = new QToolBar(this);
  SetDlgCtrlID(m_wndToolBar, ids::AFX_IDW_TOOLBAR);
  m_wndToolBar->setMovable(false);
  m_wndToolBar->setFloatable(false);
  m_wndToolBar->setIconSize(QSize(16, 15));
  for (int id : MainToolBar()) {
    if (id == 0) m_wndToolBar->addSeparator();
    else if (QAction* action = Commands()->Action(id)) m_wndToolBar->addAction(action);
  }
  addToolBar(Qt::TopToolBarArea, m_wndToolBar);
  addToolBarBreak(Qt::TopToolBarArea);

  m_dlgBarHost = new QToolBar(this);
  m_dlgBarHost->setMovable(false);
  m_dlgBarHost->setFloatable(false);
  m_wndDlgBar = new QWidget(m_dlgBarHost);
  SetDlgCtrlID(m_wndDlgBar, ids::IDD_DIALOGBAR);
  const QSize size = BuildDialogControls(DialogBarTemplate(), m_wndDlgBar);
  m_wndDlgBar->setFixedSize(size);
  m_dlgBarHost->addWidget(m_wndDlgBar);
  addToolBar(Qt::TopToolBarArea, m_dlgBarHost);

  m_wndStatusBar = new QStatusBar(this);
  SetDlgCtrlID(m_wndStatusBar, ids::AFX_IDW_STATUS_BAR);
  setStatusBar(m_wndStatusBar);
  m_wndStatusBar->showMessage(LoadString(ids::AFX_IDS_IDLEMESSAGE));
  connect(m_wndStatusBar, &QStatusBar::messageChanged, this, [this](const QString& text) {
    if (text.isEmpty()) m_wndStatusBar->showMessage(LoadString(ids::AFX_IDS_IDLEMESSAGE));
  });
  resize(900, 700);
  return true;
}

void CMainFrame::SetView(QWidget* view) { setCentralWidget(view); }
