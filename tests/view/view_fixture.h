#pragma once
// Helpers for the view's tests: the real view, sized to an exact client
// area, either on its own over a document or inside the whole program.
#include <QApplication>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "app/KelvoApp.h"
#include "app/MainFrame.h"
#include "document/KelvoDoc.h"
#include "framework/Controls.h"
#include "test_support.h"
#include "view/KelvoView.h"

namespace view_testing {

// Resizes the window holding `view` until the view's client area is
// exactly `client` device pixels. False if the window would not get there.
inline bool SetClientSize(CKelvoView* view, QSize client) {
  QWidget* window = view->window();
  for (int attempt = 0; attempt < 6 && view->ClientSize() != client; ++attempt) {
    window->resize(window->size() + (client - view->ClientSize()));
    QCoreApplication::processEvents();
  }
  return view->ClientSize() == client && view->clientWidth == client.width() &&
         view->clientHeight == client.height();
}

// The view as a window of its own over a document, without the program's
// frame and bars: enough for geometry and painting.
class LoneView {
 public:
  explicit LoneView(QSize client) {
    doc.AddView(&view);
    view.show();
    ok = QTest::qWaitForWindowExposed(&view) && SetClientSize(&view, client);
  }
  // Gives the document `picture`: the initial update fits and centres it.
  void Open(const QImage& picture) {
    auto holder = std::make_shared<CBitmapHolder>();
    holder->LoadFromBitmap(picture);
    doc.ReplaceImage(holder);
    QCoreApplication::processEvents();
  }
  CUndoItem& State() { return *doc.history.current; }

  CKelvoDoc doc;  // declared first: the view leaves it on destruction
  CKelvoView view;
  bool ok = false;
};

// The whole program, started with a picture file or none, its view's
// client area sized to `client`.
class Program {
 public:
  explicit Program(const QImage& picture = QImage(), QSize client = QSize(800, 600)) {
    QStringList args{QStringLiteral("velmora")};
    if (!picture.isNull()) {
      path = dir.file(QStringLiteral("picture.png"));
      if (!picture.save(path)) return;
      args << path;
    }
    app = std::make_unique<CKelvoApp>(args);
    if (!app->InitInstance()) return;
    view = app->View();
    doc = app->Document();
    frame = app->MainFrame();
    ok = view && doc && QTest::qWaitForWindowExposed(frame) && SetClientSize(view, client);
  }
  ~Program() {
    if (app) app->ExitInstance();
  }

  // Opens another picture file through the program.
  bool OpenPicture(const QImage& picture, const QString& name) {
    const QString file = dir.file(name);
    if (!picture.save(file)) return false;
    const bool opened = app->OpenDocumentFile(file) != nullptr;
    QCoreApplication::processEvents();
    return opened;
  }
  CUndoItem& State() { return *doc->history.current; }
  template <typename T>
  T* Control(int id) const {
    return GetDlgItemAs<T>(frame->DialogBar(), id);
  }

  testing_support::TempDir dir;
  QString path;
  std::unique_ptr<CKelvoApp> app;
  CKelvoView* view = nullptr;
  CKelvoDoc* doc = nullptr;
  CMainFrame* frame = nullptr;
  bool ok = false;
};

// A picture with a distinct colour in each pixel.
inline QImage Pattern(int width, int height) { return testing_support::PatternImage(width, height); }

}  // namespace view_testing
