// Finding what to hide: the 検出 commands, the search in the background
// and the frames it proposes, added as one history entry.
#include <QAction>
#include <QStatusBar>
#include <cmath>

#include "document/KelvoDoc.h"
#include "framework/BusyWork.h"
#include "framework/CmdUI.h"
#include "framework/FrameWnd.h"
#include "framework/MessageBox.h"
#include "resources/ids.h"
#include "resources/strings.h"
#include "view/DetectFrames.h"
#include "view/DetectSearch.h"
#include "view/KelvoView.h"

using namespace ids;

namespace {

QStatusBar* StatusBarOf(QWidget* view) {
  auto* frame = qobject_cast<QMainWindow*>(view->window());
  return frame ? frame->findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

}  // namespace

void CKelvoView::ShowSearchMessage(const QString& text) {
  if (QStatusBar* bar = StatusBarOf(this)) bar->showMessage(text);
}

void CKelvoView::RegisterDetectCommands() {
  CFrameWnd* frame = GetParentFrame();
  CCommandManager* cmds = frame ? frame->Commands() : nullptr;
  if (!cmds) return;
  if (!m_search) {
    m_search = new CDetectSearch(this);
    // The frames join the state between steps of the user's: never while
    // a save or copy reads the state, nor in the middle of a drag.
    m_search->mayDeliver = [this] { return !IsBusy() && !dragging && !menuOpen; };
  }
  // Any command the user starts stops the search first; a cancelled search
  // changes nothing.
  cmds->BeforeAnyCommand([this](int) {
    if (m_search && m_search->Cancel()) ShowSearchMessage(LoadString(IDS_DETECT_CANCELLED));
  });
  const auto search = [this](unsigned kinds) { return [this, kinds] { StartSearch(kinds); }; };
  const auto withPicture = [this](CCmdUI& ui) { ui.Enable(CurrentState() && CurrentState()->image); };
  for (auto [id, kinds] : {std::pair{ID_DETECT_FACES, unsigned(kFindFaces)}, std::pair{ID_DETECT_TEXT, unsigned(kFindText)},
                           std::pair{ID_DETECT_CODES, unsigned(kFindCodes)}, std::pair{ID_DETECT_ALL, unsigned(kFindAll)}}) {
    cmds->OnCommand(id, search(kinds));
    cmds->OnUpdateCommandUI(id, withPicture);
  }
  // Esc belongs to the search only while one runs; the hook above has
  // already stopped it when this runs.
  cmds->OnCommand(ID_DETECT_CANCEL, [] {});
  cmds->OnUpdateCommandUI(ID_DETECT_CANCEL, [this](CCmdUI& ui) { ui.Enable(m_search && m_search->Running()); });
}

bool CKelvoView::SearchRunning() const { return m_search && m_search->Running(); }

void CKelvoView::StartSearch(unsigned kinds) {
  CUndoItem* state = CurrentState();
  if (!state || !state->image || !m_search) return;
  const std::string missing = detect::MissingData();
  if (!missing.empty()) {
    AfxMessageBox(LoadString(IDS_DETECT_NO_DATA).arg(QString::fromStdString(missing)));
    return;
  }
  // What the search was started on: the end is dropped unless the state is
  // still this one.
  m_searchBase.state = state;
  m_searchBase.image = state->image;
  m_searchBase.index = GetDocument()->history.index;
  m_searchBase.frames = state->frames;
  m_searchKinds = kinds;
  ShowSearchMessage(LoadString(IDS_DETECT_RUNNING).arg(0));
  m_search->Start(
      state->image, kinds,
      [this](float share) {
        ShowSearchMessage(LoadString(IDS_DETECT_RUNNING).arg(int(std::floor(share * 100.0f))));
      },
      [this](std::vector<detect::Box> boxes) { FinishSearch(boxes); });
  if (CFrameWnd* frame = GetParentFrame()) frame->Commands()->ScheduleUpdate();
}

void CKelvoView::FinishSearch(const std::vector<detect::Box>& boxes) {
  if (CFrameWnd* frame = GetParentFrame()) frame->Commands()->ScheduleUpdate();
  CUndoItem* state = CurrentState();
  CKelvoDoc* doc = GetDocument();
  if (!state || state != m_searchBase.state || state->image != m_searchBase.image ||
      doc->history.index != m_searchBase.index || state->frames != m_searchBase.frames) {
    ShowSearchMessage(LoadString(IDS_DETECT_STALE));
    return;
  }
  const ProposedFrames proposed =
      ProposeFrames(boxes, state->image->width, state->image->height, state->frames);
  QStringList found;
  if (m_searchKinds & kFindFaces) found << LoadString(IDS_DETECT_FACES).arg(proposed.faces);
  if (m_searchKinds & kFindText) found << LoadString(IDS_DETECT_TEXTS).arg(proposed.texts);
  if (m_searchKinds & kFindCodes) found << LoadString(IDS_DETECT_CODES).arg(proposed.codes);
  const bool any = proposed.faces + proposed.texts + proposed.codes > 0;
  ShowSearchMessage(any ? LoadString(IDS_DETECT_FOUND).arg(found.join(QString::fromUtf8("、")))
                        : LoadString(IDS_DETECT_NONE));
  if (proposed.frames.empty()) return;  // all of it was framed already: no entry

  // All of one search's frames are one edit, as one drag would be.
  state->frames.insert(state->frames.end(), proposed.frames.begin(), proposed.frames.end());
  const int32_t oldOriginX = originX, oldOriginY = originY;
  GrowCanvasExtent();
  RecalcCanvas(true);
  if (originX != oldOriginX || originY != oldOriginY) {
    scrollX += originX - oldOriginX;
    scrollY += originY - oldOriginY;
    SetBarPositions();
  }
  Repaint();
  RecordAndRefresh();
}
