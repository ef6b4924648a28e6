#include "cli/Cli.h"

#include <QGuiApplication>
#include <QStringList>
#include <cstdio>

#include "cli/Batch.h"
#include "cli/Options.h"

namespace cli {

namespace {

QtMessageHandler g_qtMessages = nullptr;

// Qt's note that the runtime folder is not set (in containers and cron
// jobs) concerns files the batch never makes; every other message passes.
void FilterQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR"))) return;
  if (g_qtMessages) g_qtMessages(type, context, message);
}

}  // namespace

int Main(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const ParsedOptions parsed = ParseOptions(arguments);
  if (parsed.help) {
    std::printf("%s\n", BatchHelpText().toLocal8Bit().constData());
    return 0;
  }
  if (!parsed.error.isEmpty()) {
    std::fprintf(stderr, "velmora: %s\n%s\n", parsed.error.toLocal8Bit().constData(),
                 QString::fromUtf8("使い方は velmora --help で").toLocal8Bit().constData());
    return 2;
  }
  // Pictures are drawn on in memory only: Qt's offscreen platform, set here
  // rather than left to the environment, so that a batch runs over ssh, in a
  // container or in CI with no display and never opens a connection to one.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  g_qtMessages = qInstallMessageHandler(FilterQtMessages);
  QGuiApplication app(argc, argv);
  return RunBatch(parsed.options);
}

}  // namespace cli
