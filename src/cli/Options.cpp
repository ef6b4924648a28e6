/*
 * Turns the argument list into Options, a request for help or a usage message. IsBatchCommand only
 * tells whether a batch mode is asked for; ParseOptions does the real work, first looking for
 * help, then walking the arguments once, then checking that the chosen options make sense
 * together. ParseKinds reads the comma list given to the mode. Files are only named here, not
 * opened, and messages are returned for the caller to print.
 */
#include "cli/Options.h"

#include <QRegularExpression>

#include "document/UndoItem.h"

namespace cli {

namespace {

QString Tr(const char* text) { return QString::fromUtf8(text); }

// Collects the words as bits, so order and repeats do not matter: "faces, Text" gives kFaces |
// kText. An empty word, as after the comma in "faces,", matches nothing and is an error.
bool ParseKinds(const QString& text, unsigned& kinds, QString& error) {
  kinds = 0;
  for (const QString& word : text.split(QLatin1Char(','))) {
    const QString k = word.trimmed().toLower();
    if (k == QLatin1String("faces")) kinds |= kFaces;
    else if (k == QLatin1String("text")) kinds |= kText;
    else if (k == QLatin1String("codes")) kinds |= kCodes;
    else if (k == QLatin1String("private")) kinds |= kPrivate;
    else if (k == QLatin1String("all")) kinds |= kFaces | kText | kCodes | (PrivateAvailable() ? kPrivate : 0u);
    else if (k == QLatin1String("none")) {}
    else {
      error = Tr("探すものの種類 \"%1\" は知りません（faces、text、codes、private、all、none）").arg(word);
      return false;
    }
  }
  // Asking for private by name fails where it is unavailable, while "all" simply leaves it out
  // above.
  if ((kinds & kPrivate) && !PrivateAvailable()) {
    error = Tr("private（個人情報）は、このビルドでは使えません");
    return false;
  }
  return true;
}

}  // namespace

// The first argument is the program's name and is skipped. The search ends at "--", so a file
// called --hide after it does not start a batch.
bool IsBatchCommand(const QStringList& arguments) {
  for (const QString& arg : arguments.mid(1)) {
    if (arg == QLatin1String("--")) return false;
    if (arg == QLatin1String("--hide") || arg == QLatin1String("--check") || arg.startsWith(QLatin1String("--hide=")) ||
        arg.startsWith(QLatin1String("--check="))) {
      return true;
    }
  }
  return false;
}

ParsedOptions ParseOptions(const QStringList& arguments) {
  ParsedOptions parsed;
  Options& o = parsed.options;
  bool modeSeen = false, names = false;
  // Returns a copy holding whatever options were read before the fault, so the caller must look at
  // error before using them.
  const auto usage = [&parsed](const QString& why) {
    parsed.error = why;
    return parsed;
  };
  // --help anywhere before the names answers, whatever else is wrong.
  for (const QString& arg : arguments.mid(1)) {
    if (arg == QLatin1String("--")) break;
    if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
      parsed.help = true;
      return parsed;
    }
  }
  // Counted by index because takeValue below moves i past a value it consumes.
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& arg = arguments[i];
    // Names and options may be mixed freely. A lone "-" means standard input, but after "--" it is
    // a file of that name. Empty arguments are skipped.
    if (names || arg == QLatin1String("-") || !arg.startsWith(QLatin1Char('-'))) {
      if (!names && arg == QLatin1String("-")) {
        o.readStdin = true;
      } else if (!arg.isEmpty()) {
        o.files << arg;
      }
      continue;
    }
    if (arg == QLatin1String("--")) {
      names = true;
      continue;
    }
    // --name=value and --name value alike.
    QString name = arg, value;
    bool inlineValue = false;
    // Only the first equals sign splits: "--suffix=a=b" gives the value "a=b". Short options have
    // no such form.
    if (arg.startsWith(QLatin1String("--")) && arg.contains(QLatin1Char('='))) {
      name = arg.section(QLatin1Char('='), 0, 0);
      value = arg.section(QLatin1Char('='), 1);
      inlineValue = true;
    }
    // Takes the text after the equals sign, or else the next argument even when it begins with a
    // dash, so "--suffix -small" works. It may advance i, so call it once per option. "--output="
    // yields an empty value, which is why some callers also test for that.
    const auto takeValue = [&](QString& out) {
      if (inlineValue) {
        out = value;
        return true;
      }
      if (i + 1 >= arguments.size()) return false;
      out = arguments[++i];
      return true;
    };
    // Used in the conditions for plain switches: "--force=1" matches no branch and ends as an
    // unknown option.
    const auto noValue = [&] { return !inlineValue; };
    QString v;
    // Only a form such as "--help=x" gets this far, since the loop above has already answered the
    // plain ones.
    if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
      parsed.help = true;
    } else if (name == QLatin1String("--hide") || name == QLatin1String("--check")) {
      // Repeating the same mode is refused as well, so "--hide faces --hide text" is an error; the
      // kinds belong in one list.
      if (modeSeen) return usage(Tr("--hide と --check はどちらか一つだけです"));
      modeSeen = true;
      o.mode = name == QLatin1String("--hide") ? Options::Hide : Options::Check;
      if (!takeValue(v)) return usage(Tr("%1 には探すものの種類が要ります").arg(name));
      QString error;
      if (!ParseKinds(v, o.kinds, error)) return usage(error);
    } else if (name == QLatin1String("--style")) {
      if (!takeValue(v)) return usage(Tr("--style には blur、mosaic、fill、surroundings のどれかが要ります"));
      if (v == QLatin1String("blur")) o.style = kHideBlur;
      else if (v == QLatin1String("mosaic")) o.style = kHideMosaic;
      else if (v == QLatin1String("fill")) o.style = kHideFill;
      else if (v == QLatin1String("surroundings")) o.style = kHideSurroundings;
      else return usage(Tr("隠し方 \"%1\" は知りません（blur、mosaic、fill、surroundings）").arg(v));
    } else if (name == QLatin1String("--level")) {
      bool ok = false;
      // A missing value leaves ok false, so it gives the same message as text that is not a
      // number.
      const int level = takeValue(v) ? v.toInt(&ok) : 0;
      if (!ok || level < 0 || level > 80) return usage(Tr("--level は 0 から 80 までの整数です"));
      o.level = level;
    } else if (name == QLatin1String("--colour") || name == QLatin1String("--color")) {
      static const QRegularExpression hex(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
      if (!takeValue(v) || !hex.match(v).hasMatch()) return usage(Tr("--colour は #RRGGBB の形で書きます"));
      // The pattern has already guaranteed six hex digits, so the conversion needs no check. The
      // top byte is full opacity: #102030 becomes 0xFF102030.
      o.colour = 0xFF000000u | v.mid(1).toUInt(nullptr, 16);
    } else if (name == QLatin1String("--outside") && noValue()) {
      o.outside = true;
    } else if (name == QLatin1String("--output")) {
      if (!takeValue(v) || v.isEmpty()) return usage(Tr("--output には書き出すフォルダーが要ります"));
      o.outputDir = v;
    } else if (name == QLatin1String("--suffix")) {
      if (!takeValue(v)) return usage(Tr("--suffix には名前に付ける文字が要ります"));
      // A slash would turn part of the output's name into a folder. An empty suffix is accepted
      // here.
      if (v.contains(QLatin1Char('/')) || v.contains(QChar(0))) return usage(Tr("--suffix に / は使えません"));
      o.suffix = v;
    } else if (name == QLatin1String("--format")) {
      if (!takeValue(v)) return usage(Tr("--format には png、jpeg、bmp のどれかが要ります"));
      // Case is ignored and jpg is stored as "jpeg", so later code meets just one spelling.
      const QString f = v.toLower();
      if (f == QLatin1String("png")) o.format = "png";
      else if (f == QLatin1String("jpeg") || f == QLatin1String("jpg")) o.format = "jpeg";
      else if (f == QLatin1String("bmp")) o.format = "bmp";
      else return usage(Tr("形式 \"%1\" では書けません（png、jpeg、bmp）").arg(v));
    } else if (name == QLatin1String("--frames")) {
      if (!takeValue(v) || v.isEmpty()) return usage(Tr("--frames には枠の JSON ファイルが要ります"));
      o.framesFile = v;
    } else if (name == QLatin1String("--words")) {
      if (!takeValue(v) || v.isEmpty()) return usage(Tr("--words には言葉のファイルが要ります"));
      o.wordsFile = v;
    } else if (name == QLatin1String("--report")) {
      if (!takeValue(v) || v.isEmpty()) return usage(Tr("--report には書き出す JSON ファイルが要ります"));
      o.reportFile = v;
    } else if (name == QLatin1String("--jobs") || name == QLatin1String("-j")) {
      bool ok = false;
      const int jobs = takeValue(v) ? v.toInt(&ok) : 0;
      if (!ok || jobs < 1 || jobs > 1024) return usage(Tr("--jobs は 1 から 1024 までの整数です"));
      o.jobs = jobs;
    } else if (name == QLatin1String("--force") && noValue()) {
      o.force = true;
    } else if ((name == QLatin1String("--quiet") || name == QLatin1String("-q")) && noValue()) {
      o.quiet = true;
    } else if ((name == QLatin1String("-0") || name == QLatin1String("--null")) && noValue()) {
      o.nulNames = true;
    } else {
      return usage(Tr("不明なオプション %1").arg(arg));
    }
  }
  // The checks from here on need the whole command line, since options may come in any order; help
  // must not be held up by them.
  if (parsed.help) return parsed;
  if (!modeSeen) return usage(Tr("--hide か --check が要ります"));
  // No kinds are left only when the list held nothing but "none", and that is useful just with
  // frames supplied from a file.
  if (o.kinds == 0 && o.framesFile.isEmpty()) {
    return usage(Tr("探すものがありません（none には --frames が要ります）"));
  }
  // "all" satisfies this too where private is available, because the bit is tested and not the
  // word.
  if (!o.wordsFile.isEmpty() && !(o.kinds & kPrivate)) return usage(Tr("--words は private を探すときに使います"));
  if (o.nulNames && !o.readStdin) return usage(Tr("-0 は - （標準入力から名前を読む）と使います"));
  // A frames file is enough without any names, as each of its entries names a picture.
  if (o.files.isEmpty() && !o.readStdin && o.framesFile.isEmpty()) {
    return usage(Tr("画像ファイルがありません（名前を標準入力から読むには -）"));
  }
  return parsed;
}

// The text repeats limits and choices that ParseOptions enforces, such as 0 to 80 for --level, so
// change both together. It ends without a newline, which Main adds when printing.
QString BatchHelpText() {
  return Tr(
      "使い方: velmora --hide 種類 [オプション] ファイル...\n"
      "        velmora --check 種類 [オプション] ファイル...\n"
      "\n"
      "  --hide 種類       見つけたものを隠し、入力ごとに新しい画像を書きます（入力は変えません）\n"
      "  --check 種類      探すだけで、見つけたものを知らせます\n"
      "                    種類: faces（顔）、text（文字）、codes（QR・バーコード）、private（個人情報）、\n"
      "                    all（すべて）、none（何も探さない: --frames の枠だけ）をコンマで並べます\n"
      "  --style 隠し方    blur（ぼかし）、mosaic（モザイク）、fill（塗りつぶし、既定）、\n"
      "                    surroundings（周りの色でうめる）。ぼかしとモザイクの下の文字は読み戻せることがあります\n"
      "  --level N         ぼかし度 0〜80（既定 20）: ぼかしの半径、モザイクの升目、周りの色のなめらかさ\n"
      "  --colour #RRGGBB  塗りつぶしの色（既定 #000000）\n"
      "  --outside         見つけたもの以外をすべて隠します（枠の外をぼかす）\n"
      "  --output フォルダー  書き出す先（既定: 各入力と同じフォルダー）\n"
      "  --suffix 文字     出力の名前に付ける文字（既定 -hidden: a.jpg → a-hidden.jpg）\n"
      "  --format 形式     png、jpeg、bmp（既定: 入力がこの三つのどれかならその形式、ほかは png）\n"
      "  --frames FILE.json  この枠も隠します（--report の JSON と同じ形。手で直してから使えます）\n"
      "  --words FILE      private で一緒に探す言葉（一行に一つ。ウィンドウの「隠す言葉」に加えて）\n"
      "  --report FILE.json  画像ごとに見つけたもの（種類、画素での位置、確かさ）と書いたものを書き出します\n"
      "  --jobs N          同時に扱う画像の数（既定: 使える CPU の数。空きメモリに入る数まで）\n"
      "  --force           既にある出力を置き換えます（入力は決して置き換えません）\n"
      "  --quiet           進み具合とまとめを出しません（失敗は出します）\n"
      "  -                 画像ファイルの名前を標準入力から一行に一つ読みます\n"
      "  -0                標準入力の名前を改行でなく NUL で区切ります（find -print0 と）\n"
      "  --help            この説明\n"
      "\n"
      "終了状態: 0 すべて書けた（--check: 何も見つからなかった）、1 書けない画像があった"
      "（--check: 何か見つかった）、2 使い方の誤り\n"
      "画面がなくても動きます（ssh、コンテナ、CI）。");
}

}  // namespace cli
