#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "app/KelvoApp.h"

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Velmora"));
  // Wayland compositors and docks find the window's icon and name through
  // the desktop entry of this name.
  QGuiApplication::setDesktopFileName(QStringLiteral("example.velmora.Velmora"));
  // Qt's own buttons and file dialogs speak the user's language, as the
  // system's do on other platforms; without a translation they stay English.
  QTranslator qtTranslator;
  if (qtTranslator.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(&qtTranslator);
  }
  CKelvoApp app(QApplication::arguments());
  if (!app.InitInstance()) {
    app.ExitInstance();
    return 1;
  }
  qapp.exec();
  return app.ExitInstance();
}
