#pragma once
#include <deque>
#include <memory>

#include "document/UndoItem.h"

class CDocument;

// The edit history: snapshots of the current state, oldest first, at most
// kMaxEntries of them.
class CUndoHistory {
 public:
  static constexpr int kMaxEntries = 1000;

  explicit CUndoHistory(CDocument& owner) : m_owner(owner) {}

  // Forgets every entry and the current state.
  void Reset();
  // Appends a snapshot of the current state (which must exist), carrying
  // the view's position; drops whatever could have been redone.
  void RecordChange(int kind);
  // Makes the entry at `index` and the current state the saved ones.
  void MarkSaved();

  bool CanUndo() const { return current && index > 0; }
  bool CanRedo() const { return current && index < int(entries.size()) - 1; }
  // Moves to the previous / next entry; current becomes a fresh copy of it.
  bool Undo();
  bool Redo();

  std::deque<std::shared_ptr<CUndoItem>> entries;
  int index = -1;                       // entry last recorded or restored; -1 when none
  std::shared_ptr<CUndoItem> current;   // empty exactly when there is no picture

 private:
  void RestoreFromIndex();
  CDocument& m_owner;
};
