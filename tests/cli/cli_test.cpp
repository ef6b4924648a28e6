// The command line's batch modes: its options, the names it writes, and that
// --hide with given frames writes byte for byte what the window's Save As
// writes for the same frames, style, level and side.
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImageReader>
#include <QPainter>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include "app/KelvoApp.h"
#include "cli/Batch.h"
#include "cli/Options.h"
#include "document/Compose.h"
#include "document/KelvoDoc.h"
#include "test_support.h"

namespace {

using testing_support::RunWithDialogs;
using testing_support::TempDir;

// An unreadable file and an empty one both give an empty array, so a caller that compares two
// results has to check first that one of them isn't empty.
QByteArray Bytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// `jpeg` with an EXIF block whose orientation tag says `value`, as a camera
// held upright writes it.
QByteArray WithOrientation(const QByteArray& jpeg, uint16_t value) {
  // The length is passed because the literal holds zero bytes, at which a plain C string would
  // end. "II" announces little-endian numbers, and the last four bytes put the first directory at
  // offset 8, right behind this header.
  QByteArray tiff("II\x2a\x00\x08\x00\x00\x00", 8);
  // Appends the lowest `bytes` bytes of `v`, least significant first: le(0x0112, 2) adds 12 01.
  const auto le = [&tiff](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) tiff.append(char((v >> (8 * i)) & 0xFF));
  };
  le(1, 2);                                       // one entry
  // One directory entry of 12 bytes: the orientation tag, type 3 (a 16-bit number), a count of
  // one, then the value. The value field is four bytes wide, so the two-byte value is padded with
  // two zeros.
  le(0x0112, 2), le(3, 2), le(1, 4), le(value, 2), le(0, 2);
  le(0, 4);                                       // no next directory
  QByteArray app1("\xFF\xE1", 2);
  // The segment's length counts its own two bytes and the six of "Exif\0\0", but not the FF E1
  // marker. The TIFF part is 8 + 2 + 12 + 4 = 26 bytes, which makes 34. JPEG wants this number
  // high byte first, unlike the little-endian block inside.
  const int length = 2 + 6 + int(tiff.size());
  app1.append(char(length >> 8)).append(char(length & 0xFF)).append("Exif\0\0", 6).append(tiff);
  // The first two bytes of a JPEG are its start marker and must stay in front; the new segment
  // goes directly behind them.
  return jpeg.left(2) + app1 + jpeg.mid(2);
}

// Puts the program's name in front, since ParseOptions takes a whole command line. A list that
// already begins with the name goes to cli::ParseOptions directly.
cli::ParsedOptions Parse(QStringList args) {
  args.prepend(QStringLiteral("velmora"));
  return cli::ParseOptions(args);
}

// Colours are held with alpha first, so 0xFF000000 is opaque black. The private-details test at
// the end of the file gives no style, colour or suffix and rests on the fill, the black and the
// "-hidden" checked here.
TEST(CliOptions, DefaultsAreSafeToPublish) {
  const cli::ParsedOptions p = Parse({"--hide", "faces,codes", "a.jpg"});
  ASSERT_TRUE(p.error.isEmpty()) << p.error.toStdString();
  EXPECT_EQ(p.options.mode, cli::Options::Hide);
  EXPECT_EQ(p.options.kinds, unsigned(cli::kFaces | cli::kCodes));
  EXPECT_EQ(p.options.style, kHideFill);
  EXPECT_EQ(p.options.level, 20);
  EXPECT_EQ(p.options.colour, 0xFF000000u);
  EXPECT_EQ(p.options.suffix, QStringLiteral("-hidden"));
  EXPECT_FALSE(p.options.outside || p.options.force || p.options.quiet || p.options.readStdin);
  EXPECT_EQ(p.options.files, QStringList{"a.jpg"});
}

// Mixes the two ways to give a value, `--level=33` and `--style mosaic`. Some values are
// normalised on the way: "JPG" becomes "jpeg", and "#12aB9f" gains an opaque alpha. A lone "-"
// asks for names from standard input and isn't kept as a file, while after "--" even a name with a
// leading dash is one.
TEST(CliOptions, EveryOptionIsRead) {
  const cli::ParsedOptions p =
      Parse({"--check=text", "--style", "mosaic", "--level=33", "--colour", "#12aB9f", "--outside", "--output", "out",
             "--suffix", "_x", "--format", "JPG", "--frames", "f.json", "--report=r.json", "--jobs", "3", "--force",
             "--quiet", "-", "-0", "--", "-odd name.png"});
  ASSERT_TRUE(p.error.isEmpty()) << p.error.toStdString();
  const cli::Options& o = p.options;
  EXPECT_EQ(o.mode, cli::Options::Check);
  EXPECT_EQ(o.kinds, unsigned(cli::kText));
  EXPECT_EQ(o.style, kHideMosaic);
  EXPECT_EQ(o.level, 33);
  EXPECT_EQ(o.colour, 0xFF12AB9Fu);
  EXPECT_TRUE(o.outside && o.force && o.quiet && o.readStdin && o.nulNames);
  EXPECT_EQ(o.outputDir, QStringLiteral("out"));
  EXPECT_EQ(o.suffix, QStringLiteral("_x"));
  EXPECT_EQ(o.format, QByteArray("jpeg"));
  EXPECT_EQ(o.framesFile, QStringLiteral("f.json"));
  EXPECT_EQ(o.reportFile, QStringLiteral("r.json"));
  EXPECT_EQ(o.jobs, 3);
  EXPECT_EQ(o.files, QStringList{"-odd name.png"});
}

// Each command line is paired with a piece of the message it must bring, not the whole text, so
// the wording around that piece may change. No piece is empty, so a line that parses without an
// error fails its case too.
TEST(CliOptions, UsageErrorsSayWhat) {
  const struct {
    QStringList args;
    const char* says;
  } cases[] = {
      {{"--hide", "faces"}, "画像ファイルがありません"},
      {{"--hide", "eyes", "a.png"}, "eyes"},
      {{"--hide", "faces", "--words", "w.txt", "a.png"}, "--words は private"},
      {{"--hide", "none", "a.png"}, "--frames"},
      {{"--hide", "faces", "--style", "smudge", "a.png"}, "smudge"},
      {{"--hide", "faces", "--level", "81", "a.png"}, "0 から 80"},
      {{"--hide", "faces", "--level", "-1", "a.png"}, "0 から 80"},
      {{"--hide", "faces", "--colour", "red", "a.png"}, "#RRGGBB"},
      {{"--hide", "faces", "--format", "gif", "a.png"}, "gif"},
      {{"--hide", "faces", "--jobs", "0", "a.png"}, "--jobs"},
      {{"--hide", "faces", "--suffix", "x/y", "a.png"}, "/"},
      {{"--hide", "faces", "--check", "text", "a.png"}, "どちらか一つ"},
      {{"--hide", "faces", "--sideways", "a.png"}, "--sideways"},
      {{"--hide", "faces", "-0", "a.png"}, "-0"},
      {{"--hide", "faces", "--force=yes", "a.png"}, "--force"},
      {{"a.png"}, "--hide か --check"},
      {{"--hide"}, "種類が要ります"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const cli::ParsedOptions p = Parse(c.args);
    EXPECT_TRUE(p.error.contains(QString::fromUtf8(c.says))) << p.error.toStdString();
  }
  // Help is recognised although no picture is named, which without --help is the first error in
  // the table.
  EXPECT_TRUE(Parse({"--hide", "faces", "--help"}).help);
}

// "all" includes the private kind, so --words is accepted here, while the table above expects it
// to be refused beside "faces" alone.
TEST(CliOptions, AllTakesEveryKind) {
  const cli::ParsedOptions p = Parse({"--check", "all", "--words", "w.txt", "a.png"});
  ASSERT_TRUE(p.error.isEmpty()) << p.error.toStdString();
  EXPECT_EQ(p.options.kinds, unsigned(cli::kFaces | cli::kText | cli::kCodes | cli::kPrivate));
  EXPECT_EQ(p.options.wordsFile, QStringLiteral("w.txt"));
}

// The switch counts with its value attached (`--check=all`), but not after "--", where it is a
// file name, and not as the mere beginning of a longer word such as "--hidden".
TEST(CliOptions, BatchModeOnlyWithItsSwitchBeforeTheNames) {
  EXPECT_TRUE(cli::IsBatchCommand({"velmora", "--hide", "faces", "a.png"}));
  EXPECT_TRUE(cli::IsBatchCommand({"velmora", "--check=all", "a.png"}));
  EXPECT_FALSE(cli::IsBatchCommand({"velmora", "a.png"}));
  EXPECT_FALSE(cli::IsBatchCommand({"velmora", "--", "--hide"}));
  EXPECT_FALSE(cli::IsBatchCommand({"velmora", "--hidden"}));
}

TEST(CliOptions, OutputNames) {
  const struct {
    QStringList args;
    const char* input;
    const char* output;
  } cases[] = {
      {{}, "a.jpg", "a-hidden.jpg"},
      {{}, "dir/Photo.JPEG", "dir/Photo-hidden.JPEG"},
      {{}, "shot.tif", "shot.tif-hidden.png"},
      {{}, "noext", "noext-hidden.png"},
      {{}, "two.dots.png", "two.dots-hidden.png"},
      {{"--format", "png"}, "a.jpg", "a-hidden.png"},
      {{"--format", "jpeg"}, "a.JPG", "a-hidden.JPG"},
      {{"--format", "jpeg"}, "a.bmp", "a-hidden.jpg"},
      {{"--suffix", ""}, "a.gif", "a.gif.png"},
      {{"--output", "/out", "--suffix", "_anon"}, "/in/b c.bmp", "/out/b c_anon.bmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    QStringList args{"--hide", "faces"};
    // x.png is there only because a command line without pictures is an error; the name under test
    // goes to OutputPathFor.
    args << c.args << "x.png";
    const cli::ParsedOptions p = Parse(args);
    ASSERT_TRUE(p.error.isEmpty());
    EXPECT_EQ(cli::OutputPathFor(p.options, QString::fromUtf8(c.input)).toStdString(), c.output);
  }
}

TEST(CliMemory, PicturesAreLetInWhileTheyFitBesideTheOthers) {
  cli::MemoryGate gate(100);
  // Alone, even a picture larger than the memory free goes in: the
  // decoder's own limits then decide.
  ASSERT_TRUE(gate.TryAcquire(150));
  EXPECT_FALSE(gate.TryAcquire(1));
  gate.Release(150);
  // The limit itself still fits: 60 + 41 would be 101 and is refused, 60 + 40 is exactly 100 and
  // goes in.
  ASSERT_TRUE(gate.TryAcquire(60));
  EXPECT_FALSE(gate.TryAcquire(41));
  ASSERT_TRUE(gate.TryAcquire(40));
  EXPECT_FALSE(gate.TryAcquire(1));
  gate.Release(60);
  EXPECT_TRUE(gate.TryAcquire(60));
  // A job waiting in Acquire goes in as soon as enough is given back.
  gate.Release(40);
  // At this point 60 of 100 are taken, so 50 more must wait for the release below. Should that
  // release run before the thread gets to Acquire, the 50 go in at once; the outcome is the same,
  // so the test needs no delay. Afterwards 50 are taken, and 51 more are refused.
  std::atomic<bool> in{false};
  std::thread waiter([&] {
    gate.Acquire(50);
    in = true;
  });
  gate.Release(60);
  waiter.join();
  EXPECT_TRUE(in);
  EXPECT_FALSE(gate.TryAcquire(51));
}

// The window: the picture opened through the template as the Open command
// does, the frames, style, level and side set in its current state as its
// commands set them, and Save As to `path`.
class SameAsWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    app = std::make_unique<CKelvoApp>(QStringList{"velmora"});
    ASSERT_TRUE(app->InitInstance());
  }
  void TearDown() override {
    app->Document()->SetModifiedFlag(false);
    app->ExitInstance();
    app.reset();
  }

  // A failed ASSERT in here leaves only this helper, not the test that called it. The caller then
  // goes on to compare bytes, and a missing window file shows up there as a difference.
  void WindowSaves(const QString& input, const compose::HideSettings& s, const QString& path) {
    CDocument* opened = nullptr;
    RunWithDialogs([&] { opened = app->OpenDocumentFile(input); });
    ASSERT_NE(opened, nullptr);
    CKelvoDoc* doc = app->Document();
    // `state` refers to the history's current item, not to a copy. All five settings are written
    // into it before RecordChange and RefreshModified are called, so that these see the finished
    // edit.
    CUndoItem& state = *doc->history.current;
    state.frames = s.frames;
    state.blurLevel = s.blurLevel;
    state.blurInside = s.blurInside;
    state.hideStyle = s.hideStyle;
    state.fillColor = s.fillColor;
    doc->history.RecordChange(kChangeEdit);
    doc->RefreshModified();
    bool saved = false;
    RunWithDialogs([&] { saved = doc->SaveAs(); }, {},
                   [&](QFileDialog* dlg) { testing_support::AcceptFileDialog(dlg, path); });
    ASSERT_TRUE(saved);
  }

  std::unique_ptr<CKelvoApp> app;
};

// Runs 5 inputs and formats × 4 styles × 2 sides, 40 rounds. In each, ProcessPicture writes one
// file, WindowSaves writes another from the same picture and settings, and the two must be equal
// to the byte.
TEST_F(SameAsWindow, HideWithGivenFramesWritesTheSameBytes) {
  TempDir dir;
  // A photo (turned upright by nothing) and a picture with an odd size, so
  // that the centred coordinates round.
  const QString photo = dir.file("photo.jpg");
  ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA_SOURCE_DIR "/tests/data/photos/chelsea.jpg"), photo));
  const QString odd = dir.file("odd.png");
  ASSERT_TRUE(testing_support::PatternImage(61, 37).save(odd));
  // Turned 90° by its tag: both turn it upright before anything else.
  const QString turned = dir.file("turned.jpg");
  {
    QFile f(turned);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(WithOrientation(Bytes(photo), 6));
  }
  {
    // Checks the helper's tag before anything rests on it: with the tag ignored the reader sees
    // the stored size, with it applied width and height change places.
    QImageReader stored(photo), reader(turned);
    stored.setAutoTransform(false);
    reader.setAutoTransform(true);
    ASSERT_EQ(reader.read().size(), stored.read().size().transposed());
  }

  // The position in this list is also the number given to the window as hideStyle, so the order
  // must follow the style constants' values.
  const char* const styleNames[] = {"blur", "mosaic", "fill", "surroundings"};
  const struct {
    const char* input;
    const char* format;
  } files[] = {{"photo.jpg", "jpeg"}, {"photo.jpg", "png"}, {"odd.png", "png"}, {"odd.png", "bmp"},
               {"turned.jpg", "bmp"}};
  for (const auto& file : files) {
    const QString input = dir.file(QString::fromUtf8(file.input));
    QImageReader reader(input);
    reader.setAutoTransform(true);
    // The size after turning, because a frames entry must state the size of the upright picture;
    // an entry of another size is refused, as the next test shows.
    const QSize upright = reader.read().size();
    const int w = upright.width(), h = upright.height();
    // An ellipse past the top-left corner, a rectangle over it, and one
    // inside: the clip's union, the edge and the fill's surroundings.
    cli::FramesEntry given;
    given.file = input;
    given.width = w;
    given.height = h;
    // Sizes follow the picture, with integer division: for the 61 × 37 picture the last rectangle
    // is at 30, 18 and measures 13 × 7.
    given.frames = {{Ellipse, -7, -5, w / 3, h / 2}, {Rectangle, w / 4, h / 5, w / 3, h / 4},
                    {Rectangle, w / 2, h / 2, w / 5 + 1, h / 6 + 1}};
    for (int style = 0; style < 4; ++style) {
      for (int inside : {1, 0}) {
        const QString name = QStringLiteral("%1-%2-%3-%4").arg(QString::fromUtf8(file.input)).arg(style).arg(inside).arg(QString::fromUtf8(file.format));
        SCOPED_TRACE(name.toStdString());
        // "none" leaves the given frames as the only ones, but the parser demands --frames with
        // it. unused.json is never created: the entry is handed to ProcessPicture directly.
        QStringList args{"velmora", "--hide", "none", "--frames", "unused.json", "--style", styleNames[style],
                         "--level", "9", "--colour", "#3366cc", "--format", file.format, "--output",
                         dir.file(name), input};
        if (!inside) args << "--outside";
        // Every round has a folder of its own, since the output's name doesn't tell style or side:
        // photo.jpg as JPEG would be photo-hidden.jpg eight times over.
        ASSERT_TRUE(QDir().mkpath(dir.file(name)));
        const cli::ParsedOptions p = cli::ParseOptions(args);
        ASSERT_TRUE(p.error.isEmpty()) << p.error.toStdString();
        cli::OutputClaims claims;
        const cli::PictureResult r = cli::ProcessPicture(p.options, input, &given, claims);
        ASSERT_EQ(r.status, cli::PictureResult::Done) << r.reason.toStdString();
        ASSERT_EQ(r.frames.size(), 3u);
        EXPECT_EQ(QSize(r.width, r.height), upright);

        compose::HideSettings s;
        // The window gets the frames that ProcessPicture reports back, so both sides hide the same
        // list. The level, colour and side below repeat the arguments above and must be changed
        // together with them.
        s.frames = r.frames;
        s.blurLevel = 9;
        s.blurInside = inside;
        s.hideStyle = style;
        s.fillColor = 0xFF3366CC;
        const QString windowFile = r.output + QStringLiteral(".window.") +
                                   (QByteArray(file.format) == "jpeg" ? "jpg" : file.format);
        WindowSaves(input, s, windowFile);
        const QByteArray cliBytes = Bytes(r.output), windowBytes = Bytes(windowFile);
        // Two files that can't be read would compare as equal, so one must be known to hold
        // something.
        ASSERT_FALSE(cliBytes.isEmpty());
        // Compared inside EXPECT_TRUE, as EXPECT_EQ would print both whole files on a difference.
        EXPECT_TRUE(cliBytes == windowBytes) << r.output.toStdString() << " differs from the window's";
      }
    }
  }
}

// The entry says 10 × 20 and the picture is 20 × 10. The frame itself would fit either way, so the
// stated size alone must bring the refusal, and no output may be left.
TEST_F(SameAsWindow, FramesOfAnotherSizeAreRefused) {
  TempDir dir;
  const QString input = dir.file("p.png");
  ASSERT_TRUE(testing_support::PatternImage(20, 10).save(input));
  cli::FramesEntry given;
  given.file = input;
  given.width = 10;
  given.height = 20;
  given.frames = {{Rectangle, 0, 0, 5, 5}};
  const cli::ParsedOptions p = Parse({"--hide", "none", "--frames", "f.json", input});
  cli::OutputClaims claims;
  const cli::PictureResult r = cli::ProcessPicture(p.options, input, &given, claims);
  EXPECT_EQ(r.status, cli::PictureResult::ReadFailed);
  EXPECT_TRUE(r.reason.contains(QStringLiteral("10×20"))) << r.reason.toStdString();
  EXPECT_FALSE(QFile::exists(dir.file("p-hidden.png")));
}

// A screenshot of lines of text, each holding one private detail.
TEST(CliPrivate, FramesTheDetailsAndTheRunsOwnWords) {
  TempDir dir;
  const QStringList lines = {QStringLiteral("Mail qgp@example.com today"),
                             QStringLiteral("Card 4111 1111 1111 1111 works"),
                             QStringLiteral("Ask Kim Brandt first")};
  // Three lines make the page 220 pixels high, with baselines at 50, 110 and 170.
  QImage page(900, 60 * lines.size() + 40, QImage::Format_RGB32);
  page.fill(Qt::white);
  {
    QPainter p(&page);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(24);
    p.setFont(font);
    p.setPen(Qt::black);
    for (int i = 0; i < lines.size(); ++i) p.drawText(40, 50 + 60 * i, lines[i]);
  }
  const QString input = dir.file("page.png");
  ASSERT_TRUE(page.save(input));
  QFile words(dir.file("words.txt"));
  ASSERT_TRUE(words.open(QIODevice::WriteOnly));
  words.write("# the run's own\nKim Brandt\n");
  // Closing writes the buffered words to disk before RunBatch reads the file.
  words.close();
  const cli::ParsedOptions p =
      Parse({"--hide", "private", "--words", words.fileName(), "--output", dir.file("out"), input});
  ASSERT_TRUE(p.error.isEmpty()) << p.error.toStdString();
  ASSERT_EQ(cli::RunBatch(p.options), 0);
  const QString output = dir.file("out/page-hidden.png");
  const QImage hidden(output);
  ASSERT_FALSE(hidden.isNull());
  // Each line's detail is filled black; the words around it stay as they were.
  for (int i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i].toStdString());
    // Eight pixels above the baseline, a row that runs through the small letters: 42, 102 and 162.
    const int y = 50 + 60 * i - 8;
    int black = 0;
    // Counts pixels that are black now and weren't before, so the text's own black strokes don't
    // pass for a fill.
    for (int x = 0; x < page.width(); ++x) black += hidden.pixel(x, y) == qRgb(0, 0, 0) && page.pixel(x, y) != qRgb(0, 0, 0);
    EXPECT_GT(black, 60) << "no fill over the detail";
    // The first word ("Mail", "Card", "Ask") is left readable.
    EXPECT_EQ(hidden.copy(40, y - 12, 40, 24), page.copy(40, y - 12, 40, 24));
  }
}

}  // namespace
