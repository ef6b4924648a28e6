// Small picture tool for the end-to-end scripts.
//   imgtool make W H PATH          a textured picture (format by the name)
//   imgtool photo W H PATH         a scanned page as a camera sees it: shading,
//                                  sensor noise and lines of text (slow to
//                                  compress, as real photographs are)
//   imgtool camera W H PATH        a photo made as a camera makes one: a scene
//                                  at several scales, fine texture, sensor
//                                  noise, an sRGB colour profile, EXIF
//                                  orientation 6 (opens H x W), JPEG quality 92
//   imgtool screenshot W H PATH    a screen grab: windows of flat colour, text,
//                                  a gradient, as PNG
//   imgtool scans W H N PATH       a flat progressive JPEG of N scans, its
//                                  last scan repeated
//   imgtool blank W H PATH         a black 1-bit PNG: a huge picture in a
//                                  small file
//   imgtool size PATH              prints "W H"
//   imgtool same A B [X Y W H]     exit 0 when the two pictures (or that area
//                                  of both) have the same pixels
//   imgtool near A B MEAN          exit 0 when the two pictures have the same
//                                  size and differ by at most MEAN levels per
//                                  channel on average (a JPEG against its source)
//   imgtool crop IN X Y W H OUT    a part of a picture
//   imgtool find SCREEN PICTURE    prints "X Y" where the picture shows
//                                  unchanged in the screenshot
//   imgtool compose PICTURE OUT LEVEL INSIDE [style=S] [color=RRGGBB] KIND:C:R:W:H...
//                                  the document's own finished picture for
//                                  frames given in pixels of the picture,
//                                  hidden in style S (0 blur, 1 mosaic,
//                                  2 fill, 3 fill from the surroundings)
//   imgtool hidetiles SHEET OUT LEVEL STYLE TW TH FX FY FW FH
//                                  each TW x TH tile of the sheet taken as a
//                                  picture of its own with one frame (FX FY
//                                  FW FH in the tile's pixels) hidden inside
//                                  in style STYLE; the finished tiles in place
//   imgtool secrets PATH           a page styled as real pages are (light
//                                  print on colour and on dark, muted grey,
//                                  lines set tight) holding private details;
//                                  prints "X Y W H TEXT" for each detail's ink
//   imgtool filled PICTURE RRGGBB X Y W H
//                                  exit 0 when every pixel of the area has
//                                  that colour
#include <QApplication>
#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>

#include "document/KelvoDoc.h"
#include "framework/BusyWork.h"
#include "repeated_scans.h"

namespace {

QImage Load(const char* path) {
  QImageReader reader(QString::fromLocal8Bit(path));
  reader.setAutoTransform(false);
  return reader.read().convertToFormat(QImage::Format_RGB32);
}

int Usage() {
  std::fprintf(stderr, "usage: imgtool make|size|same|crop ...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc < 3) return Usage();
  const QByteArray cmd = argv[1];
  if (cmd == "secrets" && argc == 3) {
    struct Line {
      const char* before;
      const char* secret;
      int px, y;
      QColor ink, paper;
      bool band = false;  // the ground spans the page, as a title bar does
    };
    // y is the baseline; the two card/token lines are set at line height 1.0.
    const Line lines[] = {
        {"Mail ", "qgp@example.com", 20, 50, Qt::black, Qt::white},
        {"Call me on ", "+44 20 7946 0958", 18, 120, Qt::white, QColor(0x2b, 0x6c, 0xb0)},
        {"Phone ", "+1 (212) 555-0147", 15, 180, QColor(0x8a, 0x8f, 0x98), Qt::white},
        {"Server ", "192.168.10.24", 14, 200, QColor(0x99, 0x99, 0x99), Qt::white},
        {"Card ", "4111 1111 1111 1111", 18, 240, Qt::black, Qt::white},
        {"Token ", "ghp_16C7e42F292c6912E7710c838347Ae178B4a", 18, 258, Qt::black, Qt::white},
        {"Wi-Fi password: ", "Tr0ub4dor", 17, 330, QColor(0xee, 0xee, 0xee), QColor(0x33, 0x33, 0x33), true},
        {"Session ", "5f2b9c0e4a1d8e7f6a3b2c1d0e9f8a7b", 16, 400, Qt::black, Qt::white},
    };
    QImage page(900, 440, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter p(&page);
    for (const Line& l : lines) {
      QFont font(QStringLiteral("DejaVu Sans"));
      font.setPixelSize(l.px);
      const QFontMetrics fm(font);
      const QString before = QString::fromUtf8(l.before), secret = QString::fromUtf8(l.secret);
      const int left = 40;
      if (l.paper != Qt::white) {
        const QRect ground(left - 14, l.y - fm.ascent() - 10, fm.horizontalAdvance(before + secret) + 28,
                           fm.height() + 20);
        p.fillRect(l.band ? QRect(0, ground.y(), page.width(), ground.height()) : ground, l.paper);
      }
      p.setFont(font);
      p.setPen(l.ink);
      p.drawText(left, l.y, before + secret);
      const QRect ink = fm.tightBoundingRect(secret).translated(left + fm.horizontalAdvance(before), l.y);
      std::printf("%d %d %d %d %s\n", ink.x(), ink.y(), ink.width(), ink.height(), l.secret);
    }
    p.end();
    return page.save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
  }
  if (cmd == "filled" && argc == 8) {
    const QImage img = Load(argv[2]);
    if (img.isNull()) return 1;
    const QRgb want = QRgb(std::strtoul(argv[3], nullptr, 16)) & 0xFFFFFF;
    const QRect r = QRect(atoi(argv[4]), atoi(argv[5]), atoi(argv[6]), atoi(argv[7])).intersected(img.rect());
    int other = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) other += (img.pixel(x, y) & 0xFFFFFF) != want;
    if (other) std::fprintf(stderr, "%d pixels not filled\n", other);
    return other || r.isEmpty() ? 1 : 0;
  }
  if (cmd == "make" && argc == 5) {
    const int w = atoi(argv[2]), h = atoi(argv[3]);
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        img.setPixel(x, y, ((x / 6 + y / 6) % 2) ? qRgb(240, (x * 255) / w, 30) : qRgb(20, 60, (y * 255) / h));
    return img.save(QString::fromLocal8Bit(argv[4]), nullptr, 95) ? 0 : 1;
  }
  if (cmd == "photo" && argc == 5) {
    const int w = atoi(argv[2]), h = atoi(argv[3]);
    QImage img(w, h, QImage::Format_RGB32);
    std::mt19937 rng(7);
    for (int y = 0; y < h; ++y) {
      QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
      for (int x = 0; x < w; ++x) {
        const uint32_t r = rng();
        const auto noise = [r](int shift) { return int((r >> shift) & 7) - 3; };
        const int shade = 190 + int((qint64(x) + y) * 50 / (w + h));
        line[x] = qRgb(shade + noise(0), shade - 8 + noise(3), shade - 20 + noise(6));
      }
    }
    QPainter p(&img);
    p.setPen(QColor(30, 30, 40));
    QFont font;
    font.setPixelSize(std::max(8, h / 90));
    p.setFont(font);
    for (int y = h / 30, i = 0; y < h; y += h / 60, ++i)
      p.drawText(w / 30, y, QStringLiteral("Line %1: the quick brown fox jumps over the lazy dog, 0123456789, "
                                           "and the quick brown fox jumps over the lazy dog again.").arg(i));
    p.end();
    return img.save(QString::fromLocal8Bit(argv[4]), nullptr, 95) ? 0 : 1;
  }
  if (cmd == "camera" && argc == 5) {
    const int w = atoi(argv[2]), h = atoi(argv[3]);
    std::mt19937 rng(11);
    // Random grids smoothed up to the picture's size: the scene's shapes,
    // its middle detail and its fine texture of a few pixels.
    const auto layer = [&](int cw, int ch) {
      QImage grid(std::max(2, cw), std::max(2, ch), QImage::Format_RGB32);
      for (int y = 0; y < grid.height(); ++y)
        for (int x = 0; x < grid.width(); ++x) grid.setPixel(x, y, rng() | 0xFF000000u);
      return grid.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    };
    const QImage scene = layer(w / 300, h / 300), middle = layer(w / 30, h / 30), fine = layer(w / 2, h / 2);
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
      const QRgb* a = reinterpret_cast<const QRgb*>(scene.constScanLine(y));
      const QRgb* b = reinterpret_cast<const QRgb*>(middle.constScanLine(y));
      const QRgb* c = reinterpret_cast<const QRgb*>(fine.constScanLine(y));
      QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
      for (int x = 0; x < w; ++x) {
        int v[3];
        for (int k = 0; k < 3; ++k) {
          const int shift = 16 - 8 * k;
          const int base = (int((a[x] >> shift) & 255) * 3 + int((b[x] >> shift) & 255) * 2 +
                            int((c[x] >> shift) & 255) * 3) / 8;
          // Sensor noise, about normal with a spread of 6 levels.
          const uint32_t r = rng();
          const int noise = (int(r & 255) + int((r >> 8) & 255) + int((r >> 16) & 255) + int(r >> 24) - 510) / 25;
          v[k] = std::clamp(base + noise, 0, 255);
        }
        line[x] = qRgb(v[0], v[1], v[2]);
      }
    }
    img.setColorSpace(QColorSpace(QColorSpace::SRgb));
    QByteArray jpeg;
    {
      QBuffer buffer(&jpeg);
      buffer.open(QIODevice::WriteOnly);
      if (!img.save(&buffer, "jpeg", 92)) return 1;
    }
    // A camera's EXIF block first: orientation 6, the picture stored on its side.
    static const char exif[] = "\xFF\xE1\x00\x22" "Exif\0\0" "II*\0\x08\0\0\0" "\x01\0"
                               "\x12\x01\x03\0\x01\0\0\0\x06\0\0\0" "\0\0\0\0";
    jpeg.insert(2, exif, sizeof exif - 1);
    QFile file(QString::fromLocal8Bit(argv[4]));
    return file.open(QIODevice::WriteOnly) && file.write(jpeg) == jpeg.size() ? 0 : 1;
  }
  if (cmd == "screenshot" && argc == 5) {
    const int w = atoi(argv[2]), h = atoi(argv[3]);
    QImage img(w, h, QImage::Format_RGB32);
    QLinearGradient sky(0, 0, w, h);
    sky.setColorAt(0, QColor(40, 70, 120));
    sky.setColorAt(1, QColor(120, 40, 90));
    QPainter p(&img);
    p.fillRect(img.rect(), sky);
    std::mt19937 rng(5);
    QFont font;
    font.setPixelSize(14);
    p.setFont(font);
    const QColor panels[] = {QColor(250, 250, 250), QColor(236, 238, 242), QColor(30, 32, 38), QColor(255, 253, 235)};
    for (int i = 0; i < std::max(4, int(qint64(w) * h / 400000)); ++i) {
      const int ww = 300 + int(rng() % 900), wh = 200 + int(rng() % 700);
      const QRect win(int(rng() % std::max(1, w - ww)), int(rng() % std::max(1, h - wh)), ww, wh);
      const QColor back = panels[rng() % 4];
      p.fillRect(win, back);
      p.fillRect(win.x(), win.y(), ww, 28, QColor(60, 90, 160));
      p.setPen(back.lightness() < 128 ? QColor(220, 220, 220) : QColor(20, 20, 20));
      for (int y = win.y() + 48; y < win.bottom() - 8; y += 18)
        p.drawText(win.x() + 10, y, QStringLiteral("%1  build 4.%2 passed in %3 ms, warnings: none, cache hit %4 %")
                                        .arg(rng() % 100000).arg(rng() % 100).arg(rng() % 9999).arg(rng() % 100));
    }
    p.end();
    return img.save(QString::fromLocal8Bit(argv[4]), "png") ? 0 : 1;
  }
  if (cmd == "scans" && argc == 6) {
    const QByteArray jpeg = testing_support::RepeatedScanJpeg(atoi(argv[2]), atoi(argv[3]), atoi(argv[4]));
    QFile file(QString::fromLocal8Bit(argv[5]));
    return !jpeg.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(jpeg) == jpeg.size() ? 0 : 1;
  }
  if (cmd == "blank" && argc == 5) {
    QImage img(atoi(argv[2]), atoi(argv[3]), QImage::Format_Mono);
    img.fill(0);
    return img.save(QString::fromLocal8Bit(argv[4]), "png") ? 0 : 1;
  }
  if (cmd == "size" && argc == 3) {
    const QImage img = Load(argv[2]);
    if (img.isNull()) return 1;
    std::printf("%d %d\n", img.width(), img.height());
    return 0;
  }
  if (cmd == "same" && (argc == 4 || argc == 8)) {
    QImage a = Load(argv[2]), b = Load(argv[3]);
    if (a.isNull() || b.isNull()) return 1;
    if (argc == 8) {
      const QRect r(atoi(argv[4]), atoi(argv[5]), atoi(argv[6]), atoi(argv[7]));
      a = a.copy(r);
      b = b.copy(r);
    }
    if (a.size() != b.size()) {
      std::fprintf(stderr, "sizes differ\n");
      return 1;
    }
    int differ = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x)
        if ((a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF)) ++differ;
    if (differ) std::fprintf(stderr, "%d pixels differ\n", differ);
    return differ ? 1 : 0;
  }
  if (cmd == "near" && argc == 5) {
    const QImage a = Load(argv[2]), b = Load(argv[3]);
    if (a.isNull() || b.isNull() || a.size() != b.size()) return 1;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x) {
        const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
        sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
      }
    const double mean = sum / (3.0 * a.width() * a.height());
    std::fprintf(stderr, "mean difference %.2f\n", mean);
    return mean <= atof(argv[4]) ? 0 : 1;
  }
  if (cmd == "crop" && argc == 8) {
    const QImage img = Load(argv[2]);
    const QRect r(atoi(argv[3]), atoi(argv[4]), atoi(argv[5]), atoi(argv[6]));
    return img.copy(r).save(QString::fromLocal8Bit(argv[7])) ? 0 : 1;
  }
  if (cmd == "find" && argc == 4) {
    const QImage screen = Load(argv[2]), pic = Load(argv[3]);
    if (screen.isNull() || pic.isNull()) return 1;
    for (int y = 0; y + pic.height() <= screen.height(); ++y) {
      for (int x = 0; x + pic.width() <= screen.width(); ++x) {
        bool match = true;
        for (int j = 0; j < pic.height() && match; ++j)
          for (int i = 0; i < pic.width() && match; ++i)
            match = (screen.pixel(x + i, y + j) & 0xFFFFFF) == (pic.pixel(i, j) & 0xFFFFFF);
        if (match) {
          std::printf("%d %d\n", x, y);
          return 0;
        }
      }
    }
    return 1;
  }
  if (cmd == "compose" && argc >= 6) {
    const QImage pic = Load(argv[2]);
    if (pic.isNull()) return 1;
    CKelvoDoc doc;
    auto holder = std::make_shared<CBitmapHolder>();
    if (!holder->LoadFromBitmap(pic)) return 1;
    doc.history.current = std::make_shared<CUndoItem>();
    doc.history.current->image = holder;
    doc.history.current->blurLevel = atoi(argv[4]);
    doc.history.current->blurInside = atoi(argv[5]);
    for (int i = 6; i < argc; ++i) {
      const QByteArray arg = argv[i];
      if (arg.startsWith("style=")) {
        doc.history.current->hideStyle = arg.mid(6).toInt();
        continue;
      }
      if (arg.startsWith("color=")) {
        doc.history.current->fillColor = 0xFF000000u | arg.mid(6).toUInt(nullptr, 16);
        continue;
      }
      int kind, c, r, w, h;
      if (std::sscanf(argv[i], "%d:%d:%d:%d:%d", &kind, &c, &r, &w, &h) != 5) return Usage();
      doc.history.current->frames.push_back(
          BlurFrame{kind, c - pic.width() / 2, r - pic.height() / 2, w, h});
    }
    return doc.CreateOutputBitmap().save(QString::fromLocal8Bit(argv[3])) ? 0 : 1;
  }
  if (cmd == "hidetiles" && argc == 12) {
    const QImage sheet = Load(argv[2]);
    if (sheet.isNull()) return 1;
    const int level = atoi(argv[4]), style = atoi(argv[5]), tw = atoi(argv[6]), th = atoi(argv[7]);
    const QRect frame(atoi(argv[8]), atoi(argv[9]), atoi(argv[10]), atoi(argv[11]));
    if (tw <= 0 || th <= 0) return Usage();
    QImage out(sheet.size(), QImage::Format_RGB32);
    QPainter painter(&out);
    CNoBusyLoop inline_;  // each tile is small: no worker thread and event loop per tile
    for (int ty = 0; ty + th <= sheet.height(); ty += th) {
      for (int tx = 0; tx + tw <= sheet.width(); tx += tw) {
        CKelvoDoc doc;
        auto holder = std::make_shared<CBitmapHolder>();
        if (!holder->LoadFromBitmap(sheet.copy(tx, ty, tw, th))) return 1;
        doc.history.current = std::make_shared<CUndoItem>();
        doc.history.current->image = holder;
        doc.history.current->blurLevel = level;
        doc.history.current->hideStyle = style;
        doc.history.current->frames = {BlurFrame{Rectangle, frame.x() - tw / 2, frame.y() - th / 2, frame.width(),
                                                 frame.height()}};
        painter.drawImage(tx, ty, doc.CreateOutputBitmap());
      }
    }
    painter.end();
    return out.save(QString::fromLocal8Bit(argv[3])) ? 0 : 1;
  }
  return Usage();
}
