// The view as a drop target: pictures dragged from other programs replace
// the document's picture. The copy effect is shown only for data that can
// be imported; nothing is decoded before the drop itself. While a save,
// copy or blur works on the document, every drag is refused.
//
// The only answer ever given is copy. A source that offers no copy (a
// move-only source, or a file manager whose user forces a move) is
// refused outright: Qt turns any action the source did not offer into the
// source's default, so answering it would tell it "moved", and a file
// manager that honours that deletes the user's file.
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>

#include "document/KelvoDoc.h"
#include "framework/BusyWork.h"
#include "transfer/Import.h"
#include "transfer/PasteDrop.h"
#include "view/KelvoView.h"

namespace {

bool OffersCopy(const QDropEvent& event) { return event.possibleActions().testFlag(Qt::CopyAction); }

}  // namespace

void CKelvoView::dragEnterEvent(QDragEnterEvent* event) {
  dropAccepted = 0;
  if (IsBusy() || !OffersCopy(*event) || !ImportFromDataObject(event->mimeData(), nullptr)) {
    event->ignore();
    return;
  }
  dropAccepted = 1;
  // Always a copy: the source keeps its data whatever keys are held.
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void CKelvoView::dragMoveEvent(QDragMoveEvent* event) {
  // A drag that entered before the step began is refused from its start on.
  if (!dropAccepted || IsBusy() || !OffersCopy(*event)) {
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
  if (!doc || IsBusy() || !OffersCopy(*event) || !DropOnDocument(*doc, event->mimeData())) {
    // Nothing was taken: the source must not think its data was copied.
    event->setDropAction(Qt::IgnoreAction);
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
}
