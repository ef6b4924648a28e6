#include <QApplication>

#include "app/KelvoApp.h"

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Velmora"));
  CKelvoApp app(QApplication::arguments());
  if (!app.InitInstance()) {
    app.ExitInstance();
    return 1;
  }
  qapp.exec();
  return app.ExitInstance();
}
