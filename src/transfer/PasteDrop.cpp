#include "transfer/PasteDrop.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMetaObject>
#include <memory>

#include "document/BitmapHolder.h"
#include "document/KelvoDoc.h"
#include "framework/CmdUI.h"
#include "framework/WaitCursor.h"
#include "resources/ids.h"
#include "transfer/Import.h"

namespace {

// Whether the clipboard offers something to paste, worked out once per
// change of the clipboard and when the program comes to the front (a
// change may have gone unannounced), never from an update handler: asking
// the clipboard means asking the program that owns it, which may take
// seconds to answer, or never answer at all.
class ClipboardOffer : public QObject {
 public:
  ClipboardOffer(CCommandManager& commands) : QObject(&commands), m_commands(commands) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &ClipboardOffer::Schedule);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
      if (state == Qt::ApplicationActive) Schedule();
    });
    Refresh();
  }
  bool offered = false;

 private:
  // Once the event that told of the change has been handled; a burst of
  // changes is looked at once.
  void Schedule() {
    if (m_pending) return;
    m_pending = true;
    QMetaObject::invokeMethod(this, &ClipboardOffer::Refresh, Qt::QueuedConnection);
  }
  void Refresh() {
    m_pending = false;
    offered = ImportFromClipboard(nullptr);
    m_commands.ScheduleUpdate();
  }
  CCommandManager& m_commands;
  bool m_pending = false;
};

}  // namespace

void RegisterPasteCommand(CCommandManager& commands, CKelvoDoc& doc) {
  auto* offer = new ClipboardOffer(commands);
  commands.OnCommand(ids::ID_EDIT_PASTE, [&doc] { OnEditPaste(doc); });
  commands.OnUpdateCommandUI(ids::ID_EDIT_PASTE, [offer](CCmdUI& ui) { ui.Enable(offer->offered); });
}

void OnEditPaste(CKelvoDoc& doc) {
  auto holder = std::make_shared<CBitmapHolder>();
  {
    // Fetching the data may wait for the clipboard's owner.
    CWaitCursor wait;
    if (!ImportFromClipboard(holder.get())) return;
  }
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
