#include "transfer/PasteDrop.h"

#include <memory>

#include "document/BitmapHolder.h"
#include "document/KelvoDoc.h"
#include "framework/CmdUI.h"
#include "resources/ids.h"
#include "transfer/Import.h"

void RegisterPasteCommand(CCommandManager& commands, CKelvoDoc& doc) {
  commands.OnCommand(ids::ID_EDIT_PASTE, [&doc] { OnEditPaste(doc); });
  commands.OnUpdateCommandUI(ids::ID_EDIT_PASTE,
                             [](CCmdUI& ui) { ui.Enable(ImportFromClipboard(nullptr)); });
}

void OnEditPaste(CKelvoDoc& doc) {
  auto holder = std::make_shared<CBitmapHolder>();
  if (!ImportFromClipboard(holder.get())) return;
  if (holder->pixelCount == 0) return;
  // Asked only now that there is a picture to replace the old one with.
  if (!doc.SaveModified()) return;
  doc.ReplaceImage(std::move(holder));
}

bool DropOnDocument(CKelvoDoc& doc, const QMimeData* data) {
  auto holder = std::make_shared<CBitmapHolder>();
  if (!ImportFromDataObject(data, holder.get())) return false;
  if (doc.SaveModified()) doc.ReplaceImage(std::move(holder));
  // The drag source is told the drop was taken even after a Cancel: the
  // data did arrive, the user chose to keep the old picture.
  return true;
}
