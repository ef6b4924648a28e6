// What the view tells the user beside the picture: a hint in the empty
// window, a warning on the status bar when the level hides too little, and
// the end of a search's message once its frames are undone.
#include <QMainWindow>
#include <QPainter>
#include <QStatusBar>
#include <algorithm>
#include <cstdint>

#include "document/KelvoDoc.h"
#include "resources/ids.h"
#include "resources/strings.h"
#include "view/KelvoView.h"

namespace {

QStatusBar* StatusBarOfView(const QWidget* view) {
  auto* frame = qobject_cast<QMainWindow*>(view->window());
  return frame ? frame->findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

}  // namespace

int CKelvoView::LevelNeededFor(int across) {
  // A face or a word stays recognisable through a blur or a mosaic as long
  // as it spans more than about a dozen radii or blocks.
  return across <= 0 ? 0 : (across + kAcrossPerLevel - 1) / kAcrossPerLevel;
}

QString CKelvoView::HidingWarning() const {
  const CUndoItem* state = CurrentState();
  if (!state || !state->image) return QString();
  const bool blur = state->hideStyle == kHideBlur, mosaic = state->hideStyle == kHideMosaic;
  // The fills leave nothing of the hidden area, at every level.
  if (!blur && !mosaic) return QString();
  const bool hides = state->blurInside == 0 || !state->frames.empty();
  if (!hides) return QString();
  // A mosaic of one-pixel blocks is the picture itself.
  if (state->blurLevel <= 0 || (mosaic && state->blurLevel <= 1)) {
    return LoadString(ids::IDS_LEVEL_HIDES_NOTHING)
        .arg(state->blurLevel)
        .arg(LoadString(blur ? ids::IDS_STYLE_BLUR : ids::IDS_STYLE_MOSAIC));
  }
  if (state->blurInside == 0) return QString();
  // The largest frame, by its shorter side (a face is about as wide as
  // high; a line of text is recognised by its height, not by its length),
  // counted over the part of it on the picture.
  const int64_t w = state->image->width, h = state->image->height;
  int64_t across = 0;
  for (const BlurFrame& f : state->frames) {
    const int64_t left = std::max<int64_t>(f.x, -(w / 2)), right = std::min<int64_t>(int64_t(f.x) + f.width, w - w / 2);
    const int64_t top = std::max<int64_t>(f.y, -(h / 2)), bottom = std::min<int64_t>(int64_t(f.y) + f.height, h - h / 2);
    if (right <= left || bottom <= top) continue;
    across = std::max(across, std::min(right - left, bottom - top));
  }
  const int needed = LevelNeededFor(int(std::min<int64_t>(across, INT32_MAX)));
  if (needed <= state->blurLevel) return QString();
  if (needed > kMaxBlurLevel) return LoadString(ids::IDS_LEVEL_CANNOT_HIDE);
  return LoadString(ids::IDS_LEVEL_TOO_WEAK).arg(state->blurLevel).arg(needed);
}

void CKelvoView::ShowHidingWarning() {
  QStatusBar* bar = StatusBarOfView(this);
  if (!bar) return;
  const QString warning = HidingWarning();
  const QString shown = bar->currentMessage();
  if (warning.isEmpty()) {
    // Only our own warning goes; other news (a search's count) stays.
    if (!m_warningShown.isEmpty() && shown.endsWith(m_warningShown)) {
      if (shown == m_warningShown) {
        bar->clearMessage();
      } else {
        bar->showMessage(shown.left(shown.size() - m_warningShown.size() - 1));
      }
    }
    m_warningShown.clear();
    return;
  }
  if (shown.endsWith(warning)) return;
  // A search's count just shown stays in front of the warning.
  QString text = warning;
  if (!m_foundText.isEmpty() && shown == m_foundText) text = m_foundText + QChar(u'　') + warning;
  bar->showMessage(text);
  m_warningShown = warning;
}

void CKelvoView::RetireFoundMessage() {
  if (m_foundIndex < 0 || GetDocument()->history.index >= m_foundIndex) return;
  // The frames it counted are gone: the count would only mislead.
  if (QStatusBar* bar = StatusBarOfView(this); bar && bar->currentMessage().startsWith(m_foundText)) {
    bar->clearMessage();
    m_warningShown.clear();
  }
  m_foundIndex = -1;
  m_foundText.clear();
}

void CKelvoView::DrawEmptyHint(QPainter& screen) {
  const CUndoItem* state = CurrentState();
  if (state && state->image) return;
  screen.save();
  screen.setPen(palette().color(QPalette::WindowText));
  QFont font = screen.font();
  if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * 1.4);
  screen.setFont(font);
  screen.drawText(viewport()->rect(), Qt::AlignCenter | Qt::TextWordWrap, LoadString(ids::IDS_EMPTY_HINT));
  screen.restore();
}
