#include "transfer/PasteDrop.h"

#include <QApplication>
#include <QClipboard>
#include <QMainWindow>
#include <QStatusBar>
#include <QGuiApplication>
#include <QMetaObject>
#include <memory>

#include "document/BitmapHolder.h"
#include "document/KelvoDoc.h"
#include "framework/CmdUI.h"
#include "framework/WaitCursor.h"
#include "resources/ids.h"
#include "resources/strings.h"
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

QString RefusalText(const ImportRefusal& why) {
  switch (why.reason) {
    case ImportRefusal::ManyFiles: return QString::fromUtf8("貼り付けられるのは1つのファイルだけです。");
    case ImportRefusal::NotImageFile:
      return QString::fromUtf8("%1 は貼り付けられる画像ファイルではありません。").arg(why.name);
    case ImportRefusal::NotLocalFile: return QString::fromUtf8("貼り付けられるのはこのコンピューターのファイルだけです。");
    case ImportRefusal::TooLarge: return QString::fromUtf8("画像が大きすぎるため貼り付けられません。");
    case ImportRefusal::Unreadable: return QString::fromUtf8("クリップボードの画像を読み込めません。");
    case ImportRefusal::None:
    case ImportRefusal::NothingOffered: break;
  }
  return QString::fromUtf8("クリップボードに貼り付けられる画像がありません。");
}

void ShowStatusMessage(const QString& text) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* frame = qobject_cast<QMainWindow*>(w);
    // Found, not asked for: asking a window without one would make one.
    auto* bar = frame ? frame->findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (bar) {
      bar->showMessage(text);
      return;
    }
  }
}

}  // namespace

void RegisterPasteCommand(CCommandManager& commands, CKelvoDoc& doc) {
  auto* offer = new ClipboardOffer(commands);
  commands.OnCommand(ids::ID_EDIT_PASTE, [&doc] { OnEditPaste(doc); });
  commands.OnUpdateCommandUI(ids::ID_EDIT_PASTE, [offer](CCmdUI& ui) { ui.Enable(offer->offered); });
}

void OnEditPaste(CKelvoDoc& doc) {
  auto holder = std::make_shared<CBitmapHolder>();
  ImportRefusal why;
  bool loaded = false;
  {
    // Fetching the data may wait for the clipboard's owner.
    CWaitCursor wait;
    loaded = ImportFromClipboard(holder.get(), &why);
  }
  if (!loaded || holder->pixelCount == 0) {
    // Paste is offered for anything that might hold a picture; when it held
    // none that loads, the user learns why rather than seeing nothing.
    ShowStatusMessage(RefusalText(why));
    return;
  }
  // Asked only now that there is a picture to replace the old one with.
  if (!doc.SaveModified()) return;
  doc.ReplaceImage(std::move(holder));
  if (why.incomplete) ShowStatusMessage(QString::fromUtf8(kIncompletePictureText));
}

bool DropOnDocument(CKelvoDoc& doc, const QMimeData* data) {
  auto holder = std::make_shared<CBitmapHolder>();
  ImportRefusal why;
  if (!ImportFromDataObject(data, holder.get(), &why)) return false;
  if (doc.SaveModified()) {
    doc.ReplaceImage(std::move(holder));
    if (why.incomplete) ShowStatusMessage(QString::fromUtf8(kIncompletePictureText));
  }
  // The drag source is told the drop was taken even after a Cancel: the
  // data did arrive, the user chose to keep the old picture.
  return true;
}
