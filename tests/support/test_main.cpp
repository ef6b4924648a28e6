// Test programs run on Qt's offscreen platform with a QApplication, in a
// home of their own (set by ctest) so settings never leak between programs.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  for (const char* var : {"XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "HOME"}) {
    const QString dir = qEnvironmentVariable(var);
    if (dir.isEmpty()) continue;
    QDir().mkpath(dir);
    if (qstrcmp(var, "XDG_RUNTIME_DIR") == 0) {
      QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
  }
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
