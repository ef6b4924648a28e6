#include "document/UndoHistory.h"

#include "framework/Document.h"
#include "framework/View.h"
#include "resources/ids.h"

void CUndoHistory::Reset() {
  entries.clear();
  index = -1;
  current.reset();
}

void CUndoHistory::RecordChange(int kind) {
  if (!current) return;
  current->changeKind = kind;
  if (kind != kChangeFirst) current->saved = 0;
  // The view writes its zoom and scroll position into the state before it
  // is copied, so that undo can bring them back.
  if (CView* view = m_owner.GetFirstView()) {
    view->SendMessage(ids::WM_STORE_VIEW_POS, 0, reinterpret_cast<intptr_t>(current.get()));
  }
  if (index >= 0) {
    while (int(entries.size()) > index + 1) entries.pop_back();
  }
  entries.push_back(std::make_shared<CUndoItem>(*current));
  ++index;
  while (int(entries.size()) > kMaxEntries) {
    entries.pop_front();
    --index;
  }
}

void CUndoHistory::MarkSaved() {
  for (auto& entry : entries) entry->saved = 0;
  if (index >= 0 && index < int(entries.size())) entries[index]->saved = 1;
  if (current) current->saved = 1;
}

bool CUndoHistory::Undo() {
  if (!CanUndo()) return false;
  --index;
  RestoreFromIndex();
  return true;
}

bool CUndoHistory::Redo() {
  if (!CanRedo()) return false;
  ++index;
  RestoreFromIndex();
  return true;
}

void CUndoHistory::RestoreFromIndex() {
  // A copy, never the entry itself: later edits must not reach the history.
  current = std::make_shared<CUndoItem>(*entries[index]);
}
