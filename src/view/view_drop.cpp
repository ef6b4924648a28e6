// The view as a drop target: pictures dragged from other programs replace
// the document's picture. The copy effect is shown only for data that can
// be imported; nothing is decoded before the drop itself.
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>

#include "document/KelvoDoc.h"
#include "transfer/Import.h"
#include "transfer/PasteDrop.h"
#include "view/KelvoView.h"

void CKelvoView::dragEnterEvent(QDragEnterEvent* event) {
  dropAccepted = 0;
  if (!ImportFromDataObject(event->mimeData(), nullptr)) {
    event->ignore();
    return;
  }
  dropAccepted = 1;
  // Always a copy: the source keeps its data whatever keys are held.
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void CKelvoView::dragMoveEvent(QDragMoveEvent* event) {
  if (!dropAccepted) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void CKelvoView::dragLeaveEvent(QDragLeaveEvent* event) {
  dropAccepted = 0;
  CView::dragLeaveEvent(event);
}

void CKelvoView::dropEvent(QDropEvent* event) {
  CKelvoDoc* doc = GetDocument();
  if (!doc || !DropOnDocument(*doc, event->mimeData())) {
    // Nothing was taken: the source must not think its data was copied.
    event->setDropAction(Qt::IgnoreAction);
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
}
