#include "app/MainFrame.h"

#include <QAction>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include "framework/CmdUI.h"
#include "framework/Controls.h"
#include "framework/DialogTemplate.h"
#include "resources/dialogs.h"
#include "resources/ids.h"
#include "resources/menus.h"
#include "resources/strings.h"
#include "transfer/Copy.h"

// The pictures live in a static library, which the linker would leave out
// unless something names them.
static void LoadPictures() {
  static const bool loaded = [] {
    Q_INIT_RESOURCE(velmora);
    return true;
  }();
  (void)loaded;
}

namespace {

// Tool bar buttons, as the bitmap's cells are cut.
constexpr QSize kButtonImage(16, 15);

// Bars must stay where the frame puts them: along the top, in order.
void PinBar(QToolBar* bar) {
  bar->setMovable(false);
  bar->setFloatable(false);
  bar->setAllowedAreas(Qt::TopToolBarArea);
  bar->setContextMenuPolicy(Qt::PreventContextMenu);
}

}  // namespace

QIcon ProgramIcon() {
  LoadPictures();
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    icon.addFile(QStringLiteral(":/icons/hicolor/%1x%1/velmora.png").arg(size), QSize(size, size));
  }
  return icon;
}

CMainFrame::CMainFrame() {
  setWindowIcon(ProgramIcon());
  SetFrameTitle(LoadString(ids::IDR_MAINFRAME).section(QLatin1Char('\n'), 0, 0));
}

CMainFrame::~CMainFrame() {
  // The copied picture's file outlives the program only while the
  // clipboard still names it.
  RemoveTempCopyFile();
}

QMenu* CMainFrame::createPopupMenu() { return nullptr; }

void CMainFrame::BuildMenu() {
  CCommandManager* cmds = Commands();
  // One action per command: the menu item, the tool bar button and the
  // keys share it, so they are enabled and marked together. The action sits
  // on the frame too, so its keys work while no menu is open.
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
      // The key after "\t" is shown by the menu from the action's shortcut,
      // which the accelerator table below gives it.
      const QString full = QString::fromUtf8(item.text);
      menu->addAction(actionFor(item.id, full.section(QLatin1Char('\t'), 0, 0)));
    }
  }
  // Accelerators, some without a menu item (Ctrl+N). The first key of a
  // command is the one its menu item shows.
  for (const auto* table : {&MainAccelerators(), &DetectAccelerators()}) {
    for (const AcceleratorDef& acc : *table) {
      QAction* action = actionFor(acc.id, CommandTip(acc.id));
      QList<QKeySequence> keys = action->shortcuts();
      keys << acc.key;
      action->setShortcuts(keys);
    }
  }
}

bool CMainFrame::CreateToolBar() {
  LoadPictures();
  // The pictures come as one strip, a cell per button in button order
  // (separators have none), drawn again at twice the size for scaled
  // displays.
  const QImage strip(QStringLiteral(":/icons/toolbar.png"));
  const QImage strip2x(QStringLiteral(":/icons/toolbar@2x.png"));
  int buttons = 0;
  for (int id : MainToolBar()) buttons += id != 0;
  if (strip.width() < buttons * kButtonImage.width() || strip.height() < kButtonImage.height() ||
      strip2x.width() < 2 * buttons * kButtonImage.width()) {
    return false;
  }

  m_wndToolBar = new QToolBar(this);
  SetDlgCtrlID(m_wndToolBar, ids::AFX_IDW_TOOLBAR);
  PinBar(m_wndToolBar);
  m_wndToolBar->setIconSize(kButtonImage);
  m_wndToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  const QImage styles(QStringLiteral(":/icons/styles.png"));
  const QImage styles2x(QStringLiteral(":/icons/styles@2x.png"));
  if (styles.width() < int(StyleToolBar().size()) * kButtonImage.width() ||
      styles2x.width() < 2 * int(StyleToolBar().size()) * kButtonImage.width()) {
    return false;
  }
  const auto addButtons = [this](const std::vector<int>& ids, const QImage& pictures, const QImage& pictures2x) {
    int cell = 0;
    for (int id : ids) {
      if (id == 0) {
        m_wndToolBar->addSeparator();
        continue;
      }
      QAction* action = Commands()->Action(id);
      if (!action) return false;
      QIcon icon;
      const QPoint at(cell * kButtonImage.width(), 0);
      icon.addPixmap(QPixmap::fromImage(pictures.copy(QRect(at, kButtonImage))));
      icon.addPixmap(QPixmap::fromImage(pictures2x.copy(QRect(at * 2, kButtonImage * 2))));
      ++cell;
      action->setIcon(icon);
      m_wndToolBar->addAction(action);
      // A button's prompt shows only while it is held down, not on hover:
      // the bar has no fly-by prompts.
      if (QWidget* button = m_wndToolBar->widgetForAction(action)) button->installEventFilter(this);
    }
    return true;
  };
  if (!addButtons(MainToolBar(), strip, strip2x)) return false;
  m_wndToolBar->addSeparator();
  if (!addButtons(StyleToolBar(), styles, styles2x)) return false;
  // Buttons with pictures of their own, after a separator.
  for (const ToolButtonDef& def : DetectToolBar()) {
    QAction* action = Commands()->Action(def.id);
    if (!action) return false;
    if (def.id == DetectToolBar().front().id) m_wndToolBar->addSeparator();
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/%1.png").arg(QLatin1String(def.picture)), kButtonImage);
    icon.addFile(QStringLiteral(":/icons/%1@2x.png").arg(QLatin1String(def.picture)), kButtonImage * 2);
    action->setIcon(icon);
    m_wndToolBar->addAction(action);
    if (QWidget* button = m_wndToolBar->widgetForAction(action)) button->installEventFilter(this);
  }
  m_wndToolBar->installEventFilter(this);
  addToolBar(Qt::TopToolBarArea, m_wndToolBar);
  return true;
}

void CMainFrame::CreateStatusBar() {
  // One message pane: a prompt while a menu item is highlighted or a tool
  // bar button held down, the idle message otherwise.
  m_wndStatusBar = new QStatusBar(this);
  SetDlgCtrlID(m_wndStatusBar, ids::AFX_IDW_STATUS_BAR);
  setStatusBar(m_wndStatusBar);
  const QString idle = LoadString(ids::AFX_IDS_IDLEMESSAGE);
  m_wndStatusBar->showMessage(idle);
  connect(m_wndStatusBar, &QStatusBar::messageChanged, this, [this, idle](const QString& text) {
    if (text.isEmpty()) m_wndStatusBar->showMessage(idle);
  });
}

bool CMainFrame::CreateDialogBar() {
  // A tool bar area row of its own, under the tool bar, holding the
  // controls of template 310 at their dialog-unit places.
  m_dlgBarHost = new QToolBar(this);
  PinBar(m_dlgBarHost);
  m_wndDlgBar = new QWidget(m_dlgBarHost);
  SetDlgCtrlID(m_wndDlgBar, ids::IDD_DIALOGBAR);
  const QSize size = BuildDialogControls(DialogBarTemplate(), m_wndDlgBar);
  if (size.isEmpty()) return false;
  // The bar spans the window and clips its controls when the window is
  // narrower than the template, so it never holds the window wide.
  m_wndDlgBar->setFixedHeight(size.height());
  m_wndDlgBar->setMinimumWidth(0);
  m_wndDlgBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  m_dlgBarHost->addWidget(m_wndDlgBar);
  addToolBar(Qt::TopToolBarArea, m_dlgBarHost);
  return true;
}

bool CMainFrame::OnCreate() {
  // A file left by an earlier run goes once the clipboard has moved on.
  RemoveTempCopyFile();
  BuildMenu();
  if (!CreateToolBar()) return false;
  CreateStatusBar();
  // Each bar of the top area gets a row of its own, tool bar first.
  addToolBarBreak(Qt::TopToolBarArea);
  if (!CreateDialogBar()) return false;
  Commands()->PreferCommandKeys(m_wndDlgBar);
  resize(FirstWindowSize(QSize(900, 700)));
  return true;
}

QSize CMainFrame::FirstWindowSize(QSize wanted) const {
  const QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!shown) return wanted;
  // The screen's area without the desktop's panels, in the same logical
  // pixels as the size: at a scale factor of 2 a 1920 × 1080 screen holds
  // 960 × 540 of them. The window manager's frame is not known before the
  // window shows; room is left for a usual title bar and border.
  constexpr int kFrameSides = 2 * 8, kFrameTopAndBottom = 40 + 8;
  const QSize room = shown->availableGeometry().size() - QSize(kFrameSides, kFrameTopAndBottom);
  return wanted.boundedTo(room).expandedTo(minimumSizeHint().boundedTo(room)).expandedTo(QSize(1, 1));
}

void CMainFrame::SetView(QWidget* view) { setCentralWidget(view); }

void CMainFrame::showEvent(QShowEvent* event) {
  CFrameWnd::showEvent(event);
  // A picture named on the command line is loaded before the window shows
  // and before any input arrives; without this the bars would show the
  // states of the empty document until the first key or click.
  Commands()->ScheduleUpdate();
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_wndToolBar) {
    // Hover prompts of the buttons reach the bar on their way to the frame;
    // they stop here.
    if (event->type() == QEvent::StatusTip) return true;
    return CFrameWnd::eventFilter(watched, event);
  }
  auto* button = qobject_cast<QToolButton*>(watched);
  if (button && button->parentWidget() == m_wndToolBar && m_wndStatusBar) {
    const bool left = (event->type() == QEvent::MouseButtonPress ||
                       event->type() == QEvent::MouseButtonRelease) &&
                      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
    if (left && event->type() == QEvent::MouseButtonPress && button->defaultAction()) {
      m_wndStatusBar->showMessage(button->defaultAction()->statusTip());
    } else if (left) {
      // Back to the idle message before the command runs.
      m_wndStatusBar->clearMessage();
    }
  }
  return CFrameWnd::eventFilter(watched, event);
}
