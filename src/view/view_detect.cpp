// Finding what to hide: the 検出 commands, the search in the background
// and the frames it proposes, added as one history entry.
#include <QAction>
#include <QPainter>
#include <QPainterPath>
#include <QStatusBar>
#include <QToolButton>
#include <algorithm>
#include <cmath>

#include "detect/Private.h"
#include "dialogs/WordListDialog.h"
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

namespace {

// Whether the style hiding the frames' areas can be read back by a matching
// attack (render candidate texts in the font, hide them the same way, keep
// the closest): a blur or a mosaic can, the two fills cannot.
bool HiddenByReversibleStyle(const CUndoItem& state) {
  return state.hideStyle == kHideBlur || state.hideStyle == kHideMosaic;
}

// Whether any part of `word` (picture pixels) lies in the area the state
// hides: a frame over the domain of an address alone leaves it readable
// and blurred, which a matching attack reads back.
bool PartlyHidden(const CUndoItem& state, const QPainterPath& frames, const QRectF& word) {
  return state.blurInside != 0 ? frames.intersects(word) : !frames.contains(word);
}

}  // namespace

void CKelvoView::ShowSearchMessage(const QString& text) {
  if (QStatusBar* bar = StatusBarOf(this)) bar->showMessage(text);
}

void CKelvoView::OfferFill(const QString& text) {
  QStatusBar* bar = StatusBarOf(this);
  if (!bar) return;
  if (!m_offerFill) {
    auto* button = new QToolButton(bar);
    button->setObjectName(QStringLiteral("offerFill"));
    button->setText(LoadString(IDS_OFFER_FILL));
    button->setToolTip(CommandPrompt(ID_DETECT_OFFER_FILL));
    button->setAutoRaise(true);
    button->hide();
    bar->addPermanentWidget(button);
    connect(button, &QToolButton::clicked, this, [this] {
      if (m_offerFill) m_offerFill->hide();
      if (CFrameWnd* frame = GetParentFrame()) frame->Commands()->Execute(ID_HIDE_FILL);
    });
    // The offer belongs to its message: any other message takes it away.
    connect(bar, &QStatusBar::messageChanged, button, [this](const QString& shown) {
      if (m_offerFill && shown != m_offerText) m_offerFill->hide();
    });
    m_offerFill = button;
  }
  m_offerText = text;
  ShowSearchMessage(text);
  m_offerFill->show();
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
                           std::pair{ID_DETECT_CODES, unsigned(kFindCodes)}, std::pair{ID_DETECT_ALL, unsigned(kFindAll)},
                           std::pair{ID_DETECT_PRIVATE, unsigned(kFindPrivate)}}) {
    cmds->OnCommand(id, search(kinds));
    cmds->OnUpdateCommandUI(id, withPicture);
  }
  cmds->OnCommand(ID_CHECK_HIDDEN, [this] { StartHiddenCheck(); });
  // Update handlers run after every command and input event: the check's
  // marks and message go as soon as what they speak of has changed.
  cmds->OnUpdateCommandUI(ID_CHECK_HIDDEN, [this, withPicture](CCmdUI& ui) {
    RetireHiddenCheck();
    withPicture(ui);
  });
  cmds->OnCommand(ID_DETECT_WORDS, [this] {
    CWordListDialog dialog(window());
    dialog.exec();
  });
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
  m_searchBase.blurInside = state->blurInside;
  m_searchBase.hideStyle = state->hideStyle;
  // The list as the file holds it now, edited here or elsewhere.
  if (kinds & kFindPrivate) LoadWordListForSearches();
  ShowSearchMessage(LoadString(IDS_DETECT_RUNNING).arg(0));
  m_search->Start(
      state->image, kinds,
      [this](float share) {
        ShowSearchMessage(LoadString(IDS_DETECT_RUNNING).arg(int(std::floor(share * 100.0f))));
      },
      [this](std::vector<detect::Box> boxes) { FinishSearch(boxes); });
  if (CFrameWnd* frame = GetParentFrame()) frame->Commands()->ScheduleUpdate();
}

bool CKelvoView::SearchBaseIsCurrent() const {
  const CUndoItem* state = CurrentState();
  return state && state == m_searchBase.state && state->image == m_searchBase.image &&
         GetDocument()->history.index == m_searchBase.index && state->frames == m_searchBase.frames;
}

void CKelvoView::FinishSearch(const std::vector<detect::Box>& boxes) {
  if (CFrameWnd* frame = GetParentFrame()) frame->Commands()->ScheduleUpdate();
  CUndoItem* state = CurrentState();
  if (!SearchBaseIsCurrent()) {
    ShowSearchMessage(LoadString(IDS_DETECT_STALE));
    return;
  }
  const ProposedFrames proposed =
      ProposeFrames(boxes, state->image->width, state->image->height, state->frames);
  QStringList found;
  if (m_searchKinds & kFindFaces) found << LoadString(IDS_DETECT_FACES).arg(proposed.faces);
  if (m_searchKinds & kFindText) found << LoadString(IDS_DETECT_TEXTS).arg(proposed.texts);
  if (m_searchKinds & kFindCodes) found << LoadString(IDS_DETECT_CODES).arg(proposed.codes);
  int details = 0;
  for (int d = 0; d < detect::kDetailKinds; ++d) {
    // Only the kinds found: a list of ten kinds, most of them 0, says less.
    if (!(m_searchKinds & kFindPrivate) || proposed.details[size_t(d)] == 0) continue;
    found << LoadString(IDS_DETAIL_FIRST + d).arg(proposed.details[size_t(d)]);
    details += proposed.details[size_t(d)];
  }
  const bool any = proposed.faces + proposed.texts + proposed.codes + details > 0;
  const QString message = any ? LoadString(IDS_DETECT_FOUND).arg(found.join(QString::fromUtf8("、")))
                              : LoadString(IDS_DETECT_NONE);
  // Text, codes and details proposed for a blur or a mosaic can be read
  // back: the user hears so with the frames, and one click hides them
  // for good. Nothing changes unless it is taken.
  const bool readable = proposed.texts + proposed.codes + details > 0;
  if (!proposed.frames.empty() && readable && HiddenByReversibleStyle(*state)) {
    OfferFill(LoadString(IDS_DETECT_REVERSIBLE).arg(message));
  } else {
    ShowSearchMessage(message);
  }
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


void CKelvoView::StartHiddenCheck() {
  CUndoItem* state = CurrentState();
  if (!state || !state->image || !m_search) return;
  const std::string missing = detect::MissingData();
  if (!missing.empty()) {
    AfxMessageBox(LoadString(IDS_DETECT_NO_DATA).arg(QString::fromStdString(missing)));
    return;
  }
  checkMarks.clear();
  m_checkMessage.clear();
  viewport()->update();
  m_searchBase.state = state;
  m_searchBase.image = state->image;
  m_searchBase.index = GetDocument()->history.index;
  m_searchBase.frames = state->frames;
  m_searchBase.blurInside = state->blurInside;
  m_searchBase.hideStyle = state->hideStyle;
  // The original picture is read, not the hidden result: the recogniser
  // reads nothing from a blur that a matching attack reads every time.
  ShowSearchMessage(LoadString(IDS_DETECT_RUNNING).arg(0));
  // What the reader cannot read may still be text: the strokes of rows of
  // letters are looked for too.
  m_search->Start(
      state->image, kFindText | kFindStrokes,
      [this](float share) {
        ShowSearchMessage(LoadString(IDS_DETECT_RUNNING).arg(int(std::floor(share * 100.0f))));
      },
      [this](std::vector<detect::Box> boxes) { FinishHiddenCheck(boxes); });
  if (CFrameWnd* frame = GetParentFrame()) frame->Commands()->ScheduleUpdate();
}

void CKelvoView::FinishHiddenCheck(const std::vector<detect::Box>& boxes) {
  if (CFrameWnd* frame = GetParentFrame()) frame->Commands()->ScheduleUpdate();
  CUndoItem* state = CurrentState();
  if (!SearchBaseIsCurrent() || state->blurInside != m_searchBase.blurInside ||
      state->hideStyle != m_searchBase.hideStyle) {
    ShowSearchMessage(LoadString(IDS_DETECT_STALE));
    return;
  }
  const int w = state->image->width, h = state->image->height;
  QPainterPath frames;
  frames.setFillRule(Qt::WindingFill);
  for (const BlurFrame& f : state->frames) {
    const QRectF r(f.x + w / 2, f.y + h / 2, f.width, f.height);
    if (f.kind == Ellipse) {
      frames.addEllipse(r);
    } else {
      frames.addRect(r);
    }
  }
  std::vector<QRect> marks;
  int strokes = 0;
  if (HiddenByReversibleStyle(*state) && (!state->frames.empty() || state->blurInside == 0)) {
    std::vector<QRectF> texts, words;
    for (const detect::Box& b : boxes) {
      if (b.kind == detect::Kind::Text && b.scale > 0) {
        texts.emplace_back(b.x / b.scale, b.y / b.scale, b.width / b.scale, b.height / b.scale);
      }
    }
    // The reader gives each word and each line's ink: a line is marked by
    // its words, so that a word beside the frame is no mark. A box holding
    // a clearly smaller one is a line.
    const auto area = [](const QRectF& r) { return r.width() * r.height(); };
    for (const QRectF& t : texts) {
      const bool line = std::any_of(texts.begin(), texts.end(), [&](const QRectF& o) {
        return &o != &t && t.adjusted(-1, -1, 1, 1).contains(o) && area(o) < 0.9 * area(t);
      });
      const bool again = std::any_of(words.begin(), words.end(), [&](const QRectF& w) {
        return area(w.intersected(t)) > 0.8 * std::max(area(w), area(t));
      });
      if (!line && !again) words.push_back(t);
    }
    // Every word the reader gives, sure or not: a word it was unsure of is
    // still one a matching attack reads.
    for (const QRectF& word : words) {
      if (PartlyHidden(*state, frames, word)) marks.push_back(word.toAlignedRect());
    }
    // Rows of letter-like strokes where the reader found no word: light
    // print on colour, faint grey, print too small for it.
    for (const detect::Box& b : boxes) {
      if (b.kind != detect::Kind::Strokes || !(b.scale > 0)) continue;
      const QRectF row(b.x / b.scale, b.y / b.scale, b.width / b.scale, b.height / b.scale);
      if (!PartlyHidden(*state, frames, row)) continue;
      if (std::any_of(texts.begin(), texts.end(), [&](const QRectF& w) { return w.intersects(row); })) continue;
      marks.push_back(row.toAlignedRect());
      ++strokes;
    }
  }
  m_checkBase = m_searchBase;
  checkMarks = marks;
  viewport()->update();
  const int read = int(marks.size()) - strokes;
  m_checkMessage = marks.empty() ? LoadString(IDS_CHECK_NONE)
                   : strokes == 0 ? LoadString(IDS_CHECK_FOUND).arg(read)
                   : read == 0    ? LoadString(IDS_CHECK_UNREAD_ONLY).arg(strokes)
                                  : LoadString(IDS_CHECK_UNREAD).arg(read).arg(strokes);
  ShowSearchMessage(m_checkMessage);
}

bool CKelvoView::CheckBaseIsCurrent() const {
  const CUndoItem* state = CurrentState();
  return state && state == m_checkBase.state && state->image == m_checkBase.image &&
         state->frames == m_checkBase.frames && state->blurInside == m_checkBase.blurInside &&
         state->hideStyle == m_checkBase.hideStyle;
}

void CKelvoView::RetireHiddenCheck() {
  if ((checkMarks.empty() && m_checkMessage.isEmpty()) || CheckBaseIsCurrent()) return;
  checkMarks.clear();
  viewport()->update();
  // Only the check's own message goes; a later one stays.
  if (QStatusBar* bar = StatusBarOf(this)) {
    if (!m_checkMessage.isEmpty() && bar->currentMessage() == m_checkMessage) bar->clearMessage();
  }
  m_checkMessage.clear();
}

void CKelvoView::DrawCheckMarks(QPainter& screen) {
  if (checkMarks.empty()) return;
  const CUndoItem* state = CurrentState();
  // Marks belong to the state they were found in; any edit retires them.
  if (!CheckBaseIsCurrent()) return;
  const qreal dpr = viewport()->devicePixelRatioF();
  const int w = state->image->width, h = state->image->height;
  screen.save();
  screen.setCompositionMode(QPainter::CompositionMode_SourceOver);
  screen.setRenderHint(QPainter::Antialiasing, false);
  // Magenta: no frame outline or picture element of the program uses it.
  screen.setPen(QPen(QColor(255, 0, 255), 2));
  screen.setBrush(QColor(255, 0, 255, 60));
  for (const QRect& m : checkMarks) {
    const QRect client = ImageToClientRect(m.x() - w / 2, m.y() - h / 2, m.width(), m.height());
    screen.drawRect(QRectF(QPointF(client.topLeft()) / dpr, QSizeF(client.size()) / dpr));
  }
  screen.restore();
}
