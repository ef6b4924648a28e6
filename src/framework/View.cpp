/*
 * Gives views their default behaviour: the initial update runs through OnUpdate, which schedules a
 * viewport repaint.
 */
#include "framework/View.h"

#include <QScrollBar>

#include "framework/Document.h"
#include "framework/FrameWnd.h"

CView::CView(QWidget* parent) : QAbstractScrollArea(parent) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setFrameShape(QFrame::NoFrame);
}

CView::~CView() {
  // The document keeps raw view pointers, so a destroyed view must not stay in its list.
  if (m_pDocument) m_pDocument->RemoveView(this);
}

CFrameWnd* CView::GetParentFrame() const {
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    if (auto* frame = qobject_cast<CFrameWnd*>(w)) return frame;
  }
  return nullptr;
}

void CView::OnInitialUpdate() { OnUpdate(nullptr, 0); }

void CView::OnUpdate(CView*, long) { viewport()->update(); }

intptr_t CView::SendMessage(unsigned, uintptr_t, intptr_t) { return 0; }

QSize CView::ClientSize() const {
  const qreal dpr = viewport()->devicePixelRatioF();
  // Logical size times ratio, rounded: 101 wide at 1.5 is 151.5, giving 152.
  return QSize(qRound(viewport()->width() * dpr), qRound(viewport()->height() * dpr));
}
