// The view's commands (modes, blur side, hiding style and colour, delete all, undo, redo, Save As)
// with their update handlers, and the frame context menu.
#include <QAction>
#include <QColorDialog>
#include <QMenu>

#include "document/KelvoDoc.h"
#include "framework/CmdUI.h"
#include "framework/FrameWnd.h"
#include "resources/ids.h"
#include "resources/menus.h"
#include "transfer/Copy.h"
#include "view/KelvoView.h"

using namespace ids;

void CKelvoView::RegisterCommands() {
  CFrameWnd* frame = GetParentFrame();
  CCommandManager* cmds = frame ? frame->Commands() : nullptr;
  if (!cmds) return;

  // In the middle of a drag the frames are half edited: a command that
  // changed them, the hiding, the history or the picture would leave the
  // rest of the drag editing something else. Only looking (zoom) and the
  // help commands run; every other command is ignored until the release,
  // so commands added later are safe without being listed here.
  cmds->SetCommandGate([this](int id) {
    if (!dragging) return true;
    switch (id) {
      case ID_ZOOM_IN:
      case ID_ZOOM_OUT:
      case ID_ZOOM_ACTUAL:
      case ID_APP_ABOUT:
      case ID_HOME_PAGE:
        return true;
      default:
        return false;
    }
  });

  // The marks show the current state, not the view's remembered settings,
  // so that undo and redo bring back the mode and side of their entry.
  const auto enableWithState = [this](CCmdUI& ui) { ui.Enable(CurrentState() != nullptr); };
  const auto radio = [this](int32_t CUndoItem::*field, int32_t value) {
    return [this, field, value](CCmdUI& ui) {
      CUndoItem* state = CurrentState();
      ui.Enable(state != nullptr);
      if (state) ui.SetRadio(state->*field == value);
    };
  };

  // The creation mode only decides what the next drag makes: no entry.
  const auto setMode = [this](int32_t kind) {
    return [this, kind] {
      CUndoItem* state = CurrentState();
      if (!state) return;
      state->newFrameKind = kind;
      newFrameKind = kind;
    };
  };
  cmds->OnCommand(ID_MODE_RECTANGLE, setMode(Rectangle));
  cmds->OnUpdateCommandUI(ID_MODE_RECTANGLE, radio(&CUndoItem::newFrameKind, Rectangle));
  cmds->OnCommand(ID_MODE_ELLIPSE, setMode(Ellipse));
  cmds->OnUpdateCommandUI(ID_MODE_ELLIPSE, radio(&CUndoItem::newFrameKind, Ellipse));

  // The side changes the picture, so it is an edit even when unchanged.
  const auto setSide = [this](int32_t inside) {
    return [this, inside] {
      CUndoItem* state = CurrentState();
      if (!state) return;
      state->blurInside = inside;
      blurInside = inside;
      Repaint();
      RecordAndRefresh();
    };
  };
  cmds->OnCommand(ID_BLUR_INSIDE, setSide(1));
  cmds->OnUpdateCommandUI(ID_BLUR_INSIDE, radio(&CUndoItem::blurInside, 1));
  cmds->OnCommand(ID_BLUR_OUTSIDE, setSide(0));
  cmds->OnUpdateCommandUI(ID_BLUR_OUTSIDE, radio(&CUndoItem::blurInside, 0));

  // The hiding style and the fill colour change the picture: each choice is
  // an entry, as the side is.
  const auto setStyle = [this](int32_t style) {
    return [this, style] {
      CUndoItem* state = CurrentState();
      if (!state) return;
      state->hideStyle = style;
      hideStyle = style;
      Repaint();
      RecordAndRefresh();
    };
  };
  cmds->OnCommand(ID_HIDE_BLUR, setStyle(kHideBlur));
  cmds->OnUpdateCommandUI(ID_HIDE_BLUR, radio(&CUndoItem::hideStyle, kHideBlur));
  cmds->OnCommand(ID_HIDE_MOSAIC, setStyle(kHideMosaic));
  cmds->OnUpdateCommandUI(ID_HIDE_MOSAIC, radio(&CUndoItem::hideStyle, kHideMosaic));
  cmds->OnCommand(ID_HIDE_FILL, setStyle(kHideFill));
  cmds->OnUpdateCommandUI(ID_HIDE_FILL, radio(&CUndoItem::hideStyle, kHideFill));
  cmds->OnCommand(ID_HIDE_SURROUNDINGS, setStyle(kHideSurroundings));
  cmds->OnUpdateCommandUI(ID_HIDE_SURROUNDINGS, radio(&CUndoItem::hideStyle, kHideSurroundings));
  cmds->OnCommand(ID_FILL_COLOR, [this] { OnChooseFillColor(); });
  cmds->OnUpdateCommandUI(ID_FILL_COLOR, enableWithState);

  cmds->OnCommand(ID_DELETE_ALL_FRAMES, [this] { OnDeleteAllFrames(); });
  cmds->OnUpdateCommandUI(ID_DELETE_ALL_FRAMES, [this](CCmdUI& ui) {
    CUndoItem* state = CurrentState();
    ui.Enable(state && !state->frames.empty());
  });

  // Delete takes the topmost frame away, as the frame menu's delete does.
  cmds->OnCommand(ID_DELETE_LAST_FRAME, [this] {
    CUndoItem* state = CurrentState();
    if (!state || state->frames.empty()) return;
    state->frames.pop_back();
    Repaint();
    RecordAndRefresh();
  });
  cmds->OnUpdateCommandUI(ID_DELETE_LAST_FRAME, [this](CCmdUI& ui) {
    CUndoItem* state = CurrentState();
    ui.Enable(state && !state->frames.empty());
  });

  // The zoom keys step as the zoom box's arrows do; Ctrl+0 is its 等倍.
  cmds->OnCommand(ID_ZOOM_IN, [this] { OnZoomDeltaPos(1); });
  cmds->OnUpdateCommandUI(ID_ZOOM_IN, enableWithState);
  cmds->OnCommand(ID_ZOOM_OUT, [this] { OnZoomDeltaPos(-1); });
  cmds->OnUpdateCommandUI(ID_ZOOM_OUT, enableWithState);
  cmds->OnCommand(ID_ZOOM_ACTUAL, [this] { SetZoom(100.0f, -1, -1, true); });
  cmds->OnUpdateCommandUI(ID_ZOOM_ACTUAL, enableWithState);

  cmds->OnCommand(ID_EDIT_UNDO, [this] { GetDocument()->Undo(); });
  cmds->OnUpdateCommandUI(ID_EDIT_UNDO,
                          [this](CCmdUI& ui) { ui.Enable(GetDocument()->history.CanUndo()); });
  cmds->OnCommand(ID_EDIT_REDO, [this] { GetDocument()->Redo(); });
  cmds->OnUpdateCommandUI(ID_EDIT_REDO,
                          [this](CCmdUI& ui) { ui.Enable(GetDocument()->history.CanRedo()); });

  cmds->OnCommand(ID_FILE_SAVE_AS, [this] {
    if (CurrentState()) GetDocument()->SaveAs();
  });
  cmds->OnUpdateCommandUI(ID_FILE_SAVE_AS, enableWithState);
  // Copy shares Save As's condition; its handler is the copy code's.
  cmds->OnUpdateCommandUI(ID_EDIT_COPY, enableWithState);
  cmds->OnCommand(ID_EDIT_COPY, [this] { OnEditCopy(*GetDocument()); });

  RegisterDetectCommands();
}

void CKelvoView::RecordAndRefresh() {
  CKelvoDoc* doc = GetDocument();
  doc->history.RecordChange(kChangeEdit);
  doc->RefreshModified();
  ShowHidingWarning();
}

void CKelvoView::OnChooseFillColor() {
  if (!CurrentState()) return;
  QColorDialog dialog(QColor::fromRgb(CurrentState()->fillColor), window());
  dialog.setWindowTitle(QString::fromUtf8("塗りつぶしの色"));
  // Qt's own dialog, in the program's language, on every desktop.
  dialog.setOption(QColorDialog::DontUseNativeDialog, true);
  if (dialog.exec() != QDialog::Accepted) return;
  // The document may have changed while the dialog was up (a drop).
  CUndoItem* state = CurrentState();
  if (!state) return;
  const QColor chosen = dialog.selectedColor();
  if (!chosen.isValid()) return;
  state->fillColor = chosen.rgb() | 0xFF000000u;
  fillColor = state->fillColor;
  Repaint();
  RecordAndRefresh();
}

void CKelvoView::OnDeleteAllFrames() {
  CUndoItem* state = CurrentState();
  if (!state || state->frames.empty()) return;
  state->frames.clear();
  // Regrown from nothing, the extent is the picture's own rectangle again.
  state->extent = ImageRect{};
  GrowCanvasExtent();
  RecalcCanvas(true);
  Repaint();
  RecordAndRefresh();
}

void CKelvoView::OnContextMenuAt(QPoint clientPoint) {
  TrackMouse(clientPoint);
  CUndoItem* state = CurrentState();
  if (!state) return;
  // Brings a hit frame to the top, so "this frame" below is the last one:
  // the one whose edge is under the pointer, else the topmost one the
  // pointer is inside of (an edge band three pixels wide is hard to hit).
  HitZone zone = HitTestFrames(clientPoint);
  if (zone == None) zone = HitTestInside(clientPoint);
  const bool onFrame = zone != None;
  const int32_t kind = onFrame ? state->frames.back().kind : Rectangle;

  const PopupDef& def = FrameContextMenu();
  QMenu menu(this);
  for (const MenuItemDef& item : def.items) {
    if (item.id == 0) {
      menu.addSeparator();
      continue;
    }
    QAction* action = menu.addAction(QString::fromUtf8(item.text));
    action->setData(item.id);
    switch (item.id) {
      case ID_FRAME_TO_RECTANGLE: action->setEnabled(onFrame && kind == Ellipse); break;
      case ID_FRAME_TO_ELLIPSE: action->setEnabled(onFrame && kind == Rectangle); break;
      case ID_FRAME_DELETE: action->setEnabled(onFrame); break;
      case ID_DELETE_ALL_FRAMES: action->setEnabled(!state->frames.empty()); break;
      default: break;
    }
  }

  const qreal dpr = viewport()->devicePixelRatioF();
  const QPoint global = viewport()->mapToGlobal(QPointF(clientPoint) / dpr).toPoint();
  // The outlines stay painted while the menu is up.
  menuOpen = 1;
  QAction* chosen = menu.exec(global);
  menuOpen = 0;
  // Acted on here with the zone found above, not sent on as a command: the
  // frame to change is the one that was under the pointer.
  ActOnContextChoice(chosen ? chosen->data().toInt() : 0, zone);
}

void CKelvoView::ActOnContextChoice(int id, HitZone zone) {
  CUndoItem* state = CurrentState();
  if (!state) return;
  std::vector<BlurFrame>& frames = state->frames;
  const bool onFrame = zone != None && !frames.empty();
  switch (id) {
    case ID_DELETE_ALL_FRAMES:
      OnDeleteAllFrames();
      break;
    case ID_FRAME_DELETE:
      if (onFrame) frames.pop_back();
      Repaint();
      RecordAndRefresh();
      break;
    case ID_FRAME_TO_RECTANGLE:
      if (onFrame && frames.back().kind == Ellipse) frames.back().kind = Rectangle;
      Repaint();
      RecordAndRefresh();
      break;
    case ID_FRAME_TO_ELLIPSE:
      if (onFrame && frames.back().kind == Rectangle) frames.back().kind = Ellipse;
      Repaint();
      RecordAndRefresh();
      break;
    default:  // cancel, dismissed, or anything else
      break;
  }
}
