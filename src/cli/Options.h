#pragma once
// The command line's batch modes: what `velmora --hide` and `velmora --check`
// were asked to do, read from the arguments.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace cli {

// What to look for, or-ed together.
enum Kinds : unsigned { kFaces = 1, kText = 2, kCodes = 4, kPrivate = 8 };

struct Options {
  enum Mode { Hide, Check };
  Mode mode = Hide;
  unsigned kinds = 0;               // Kinds; 0 with --frames only
  int32_t style = 2;                // a HideStyle: fill unless asked, as a script should not publish a reversible one
  int32_t level = 20;               // 0..80, as in the window
  uint32_t colour = 0xFF000000;     // 0xAARRGGBB
  bool outside = false;             // hide everything but what was found
  QString outputDir;                // empty: beside each input
  QString suffix = QStringLiteral("-hidden");
  QByteArray format;                // "png", "jpeg", "bmp"; empty: the input's own when one of them, else png
  QString framesFile, wordsFile, reportFile;
  int jobs = 0;                     // 0: the CPUs the process may use
  bool force = false, quiet = false;
  bool readStdin = false;           // "-" was given: names one a line on standard input
  bool nulNames = false;            // -0: names on standard input end with NUL instead
  QStringList files;
};

struct ParsedOptions {
  Options options;
  bool help = false;
  QString error;  // a usage error, for a message; empty when none
};

// Whether `arguments` (the program's name first) ask for a batch mode:
// --hide or --check before any "--".
bool IsBatchCommand(const QStringList& arguments);
ParsedOptions ParseOptions(const QStringList& arguments);
// Whether this build finds private details (the kind `private`).
bool PrivateAvailable();
// --help of the batch modes.
QString BatchHelpText();

}  // namespace cli
