// The view's commands and the frame context menu.
#include "document/KelvoDoc.h"
#include "view/KelvoView.h"

void CKelvoView::RegisterCommands() {}
void CKelvoView::OnDeleteAllFrames() {}
void CKelvoView::OnContextMenuAt(QPoint) {}
