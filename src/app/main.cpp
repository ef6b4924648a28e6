#include <QApplication>
#include <cstdio>

#include "app/KelvoApp.h"
#include "cli/Cli.h"
#include "cli/Options.h"
#include "framework/GuardedApplication.h"
#include "imaging/PictureMemory.h"
#include "resources/ids.h"
#include "resources/strings.h"

int main(int argc, char** argv) {
  imaging::KeepBigBuffersMapped();
  // --help and --version answer without a display.
  QStringList raw;
  for (int i = 0; i < argc; ++i) raw << QString::fromLocal8Bit(argv[i]);
  // The batch modes never start the window's application object.
  if (cli::IsBatchCommand(raw)) return cli::Main(argc, argv);
  const CommandLine early = ParseCommandLine(raw);
  if (early.action == CommandLine::Help) {
    std::printf("%s\n\n%s\n", UsageText().toLocal8Bit().constData(), cli::BatchHelpText().toLocal8Bit().constData());
    return 0;
  }
  if (early.action == CommandLine::Version) {
    std::printf("%s\n", kVersionText);
    return 0;
  }

  CGuardedApplication qapp(argc, argv, ids::IDS_OUT_OF_MEMORY);
  QApplication::setApplicationName(QStringLiteral("Velmora"));
  // Wayland compositors and docks find the window's icon and name through
  // the desktop entry of this name.
  QGuiApplication::setDesktopFileName(QStringLiteral("example.velmora.Velmora"));
  // Qt has taken its own switches (-platform and the like) out by now.
  for (const QString& ignored : ParseCommandLine(QApplication::arguments()).ignored) {
    std::fprintf(stderr, "velmora: %s\n",
                 QString::fromUtf8("不明なオプション %1 を無視します。").arg(ignored).toLocal8Bit().constData());
  }
  CKelvoApp app(QApplication::arguments());
  if (!app.InitInstance()) {
    app.ExitInstance();
    return 1;
  }
  qapp.exec();
  return app.ExitInstance();
}
