// Construction and the pieces of the view that every concern shares.
#include "view/KelvoView.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>

#include "app/MainFrame.h"
#include "document/KelvoDoc.h"
#include "framework/Controls.h"
#include "resources/ids.h"

CKelvoView::CKelvoView(QWidget* parent) : CView(parent) {
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setMouseTracking(true);
}

CKelvoView::~CKelvoView() = default;

CKelvoDoc* CKelvoView::GetDocument() const { return static_cast<CKelvoDoc*>(m_pDocument); }

CUndoItem* CKelvoView::CurrentState() const {
  CKelvoDoc* doc = GetDocument();
  return doc ? doc->history.current.get() : nullptr;
}

QComboBox* CKelvoView::ZoomBox() const {
  auto* frame = qobject_cast<CMainFrame*>(GetParentFrame());
  return frame ? GetDlgItemAs<QComboBox>(frame->DialogBar(), ids::IDC_ZOOM_COMBO) : nullptr;
}

CSpinButtonCtrl* CKelvoView::ZoomSpin() const {
  auto* frame = qobject_cast<CMainFrame*>(GetParentFrame());
  return frame ? GetDlgItemAs<CSpinButtonCtrl>(frame->DialogBar(), ids::IDC_ZOOM_SPIN) : nullptr;
}

QLineEdit* CKelvoView::BlurLevelEdit() const {
  auto* frame = qobject_cast<CMainFrame*>(GetParentFrame());
  return frame ? GetDlgItemAs<QLineEdit>(frame->DialogBar(), ids::IDC_BLUR_LEVEL_EDIT) : nullptr;
}
