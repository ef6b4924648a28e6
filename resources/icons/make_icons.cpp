// Draws the tool bar strips and the program icon. Run once by make_icons.sh;
// the PNGs it writes are committed, so the build never needs this program.
//
// Every picture is drawn in the 16 x 15 cell of the tool bar (or a 16 x 16
// square for the program icon) and rendered at a scale: outlines sit on
// half-pixel coordinates and fills on whole ones, so both 1x and 2x come out
// crisp without hand-drawn copies.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QDir>
#include <QFileInfo>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

const QColor kInk(0x3a, 0x3a, 0x3a);

// Separable Gaussian over premultiplied ARGB, edges clamped.
QImage Blurred(const QImage& src, double sigma) {
  QImage in = src.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const int r = std::max(1, int(std::ceil(sigma * 3)));
  std::vector<double> k(2 * r + 1);
  double sum = 0;
  for (int i = -r; i <= r; ++i) sum += k[i + r] = std::exp(-(i * i) / (2 * sigma * sigma));
  for (double& v : k) v /= sum;
  auto pass = [&](const QImage& from, bool horizontal) {
    QImage out(from.size(), from.format());
    for (int y = 0; y < from.height(); ++y) {
      for (int x = 0; x < from.width(); ++x) {
        double acc[4] = {0, 0, 0, 0};
        for (int i = -r; i <= r; ++i) {
          const int sx = horizontal ? std::clamp(x + i, 0, from.width() - 1) : x;
          const int sy = horizontal ? y : std::clamp(y + i, 0, from.height() - 1);
          const QRgb p = from.pixel(sx, sy);
          acc[0] += k[i + r] * qAlpha(p);
          acc[1] += k[i + r] * qRed(p);
          acc[2] += k[i + r] * qGreen(p);
          acc[3] += k[i + r] * qBlue(p);
        }
        out.setPixel(x, y, qRgba(int(acc[1] + 0.5), int(acc[2] + 0.5), int(acc[3] + 0.5), int(acc[0] + 0.5)));
      }
    }
    return out;
  };
  return pass(pass(in, true), false);
}

QPen Outline(const QColor& c, double width = 1.0) {
  QPen pen(c, width);
  pen.setJoinStyle(Qt::MiterJoin);
  pen.setCapStyle(Qt::SquareCap);
  return pen;
}

// A marching-ants frame outline: white under black dashes, so it shows on
// light and dark pictures alike. `dash` is in pen widths.
void DashedOutline(QPainter& p, const QPainterPath& path, double width, double dash) {
  p.setBrush(Qt::NoBrush);
  QPen under(Qt::white, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  p.setPen(under);
  p.drawPath(path);
  QPen ants(QColor(0x20, 0x20, 0x20), width, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
  ants.setDashPattern({dash, dash});
  p.setPen(ants);
  p.drawPath(path);
}

void DrawOpen(QPainter& p) {
  // Back of the folder with its tab.
  QPainterPath back;
  back.moveTo(1.5, 2.5);
  back.lineTo(5.5, 2.5);
  back.lineTo(6.5, 3.5);
  back.lineTo(12.5, 3.5);
  back.lineTo(12.5, 12.5);
  back.lineTo(1.5, 12.5);
  back.closeSubpath();
  p.setPen(Outline(QColor(0x8a, 0x62, 0x10)));
  p.setBrush(QColor(0xe0, 0xa8, 0x2e));
  p.drawPath(back);
  // A sheet peeking out.
  p.setPen(Outline(QColor(0x80, 0x80, 0x80)));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(3.5, 4.5, 7, 4));
  // The open front flap.
  QPainterPath flap;
  flap.moveTo(1.5, 12.5);
  flap.lineTo(4.5, 6.5);
  flap.lineTo(15.5, 6.5);
  flap.lineTo(12.5, 12.5);
  flap.closeSubpath();
  p.setPen(Outline(QColor(0x8a, 0x62, 0x10)));
  p.setBrush(QColor(0xf7, 0xd0, 0x5a));
  p.drawPath(flap);
}

void DrawSaveAs(QPainter& p) {
  QPainterPath body;
  body.moveTo(1.5, 1.5);
  body.lineTo(11.5, 1.5);
  body.lineTo(13.5, 3.5);
  body.lineTo(13.5, 13.5);
  body.lineTo(1.5, 13.5);
  body.closeSubpath();
  p.setPen(Outline(QColor(0x1c, 0x3a, 0x6e)));
  p.setBrush(QColor(0x3b, 0x6c, 0xb4));
  p.drawPath(body);
  // Metal shutter with its window.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xd4, 0xdb, 0xe4));
  p.drawRect(QRectF(4, 2, 7, 4));
  p.setBrush(QColor(0x1c, 0x3a, 0x6e));
  p.drawRect(QRectF(8, 3, 2, 2));
  // Label.
  p.setBrush(Qt::white);
  p.drawRect(QRectF(3, 8, 9, 5));
  p.setPen(QPen(QColor(0x9a, 0xa9, 0xbd), 1));
  p.drawLine(QPointF(4, 9.5), QPointF(11, 9.5));
  p.drawLine(QPointF(4, 11.5), QPointF(9, 11.5));
  // A pencil across the corner: saved under a new name.
  p.save();
  p.translate(13, 11);
  p.rotate(-45);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x6b, 0x45, 0x20));
  p.drawRect(QRectF(-4.5, -1.5, 2, 3));  // eraser end
  p.setBrush(QColor(0xf0, 0x9a, 0x1a));
  p.drawRect(QRectF(-2.5, -1.5, 5, 3));  // body
  QPainterPath tip;
  tip.moveTo(2.5, -1.5);
  tip.lineTo(5, 0);
  tip.lineTo(2.5, 1.5);
  tip.closeSubpath();
  p.setBrush(QColor(0xf2, 0xd8, 0xa8));
  p.drawPath(tip);
  p.restore();
}

void DrawUndo(QPainter& p) {
  // A curved arrow turning back to the left.
  QPainterPath arc;
  arc.moveTo(13, 13);
  arc.lineTo(13, 8.5);
  arc.arcTo(QRectF(4, 3, 9, 11), 0, 180);
  QPen pen(QColor(0x23, 0x5e, 0xa8), 2, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawPath(arc);
  QPainterPath head;
  head.moveTo(0.5, 8);
  head.lineTo(8.5, 8);
  head.lineTo(4.5, 13);
  head.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x23, 0x5e, 0xa8));
  p.drawPath(head);
}

void DrawRedo(QPainter& p) {
  p.save();
  p.translate(16, 0);
  p.scale(-1, 1);
  DrawUndo(p);
  p.restore();
}

void Sheet(QPainter& p, const QRectF& r, int lines) {
  p.setPen(Outline(QColor(0x6a, 0x6a, 0x6a)));
  p.setBrush(Qt::white);
  p.drawRect(r);
  p.setPen(QPen(QColor(0x7d, 0x9c, 0xc6), 1, Qt::SolidLine, Qt::FlatCap));
  for (int i = 0; i < lines; ++i) {
    const double y = r.top() + 2 + 2 * i;
    p.drawLine(QPointF(r.left() + 1.5, y), QPointF(r.right() - 1.5, y));
  }
}

void DrawCopy(QPainter& p) {
  Sheet(p, QRectF(1.5, 0.5, 8, 10), 4);
  Sheet(p, QRectF(6.5, 4.5, 8, 10), 4);
}

void DrawPaste(QPainter& p) {
  p.setPen(Outline(QColor(0x6b, 0x45, 0x20)));
  p.setBrush(QColor(0xb8, 0x80, 0x40));
  p.drawRect(QRectF(1.5, 2.5, 10, 11));
  p.setPen(Outline(QColor(0x50, 0x50, 0x50)));
  p.setBrush(QColor(0xc8, 0xc8, 0xc8));
  p.drawRect(QRectF(3.5, 1.5, 6, 3));
  Sheet(p, QRectF(6.5, 5.5, 8, 9), 3);
}

void DrawRectangleMode(QPainter& p) {
  QPainterPath path;
  path.addRect(QRectF(1.5, 2.5, 13, 10));
  DashedOutline(p, path, 1, 2);
}

void DrawEllipseMode(QPainter& p) {
  // A one-pixel dashed curve turns to grey mush when smoothed at 16 x 15;
  // drawn aliased it keeps solid dashes.
  const bool small = p.transform().m11() < 1.5;
  p.setRenderHint(QPainter::Antialiasing, !small);
  QPainterPath path;
  path.addEllipse(QRectF(1.5, 2.5, 13, 10));
  DashedOutline(p, path, 1, 2);
}

// A sharp checkered picture with the inside or the outside of a frame
// blurred into a flat wash: the two blur sides told apart at a glance.
QImage BlurSample(int s, bool inside) {
  QImage sharp(16 * s, 15 * s, QImage::Format_ARGB32_Premultiplied);
  sharp.fill(Qt::white);
  {
    QPainter p(&sharp);
    p.scale(s, s);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x23, 0x5e, 0xa8));
    for (int y = 0; y < 15; y += 2)
      for (int x = (y / 2) % 2 * 2; x < 16; x += 4) p.drawRect(QRectF(x, y, 2, 2));
  }
  const QImage soft = Blurred(sharp, 1.1 * s);
  QImage out(sharp.size(), QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.scale(s, s);
  const QRectF frame(4, 4, 8, 7);
  QPainterPath outside;
  outside.addRect(QRectF(1, 1, 14, 13));
  QPainterPath in;
  in.addRect(frame);
  // The picture itself.
  p.setClipPath(outside);
  p.drawImage(QRectF(0, 0, 16, 15), inside ? sharp : soft);
  p.setClipPath(in);
  p.drawImage(QRectF(0, 0, 16, 15), inside ? soft : sharp);
  p.setClipping(false);
  p.setPen(Outline(QColor(0x60, 0x60, 0x60)));
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRectF(0.5, 0.5, 15, 14));
  // The frame solid here: dashes would vanish into the checkers.
  p.setPen(Outline(QColor(0xd0, 0x20, 0x20)));
  p.drawRect(frame.adjusted(-0.5, -0.5, 0.5, 0.5));
  return out;
}

QImage ToolBarStrip(int s) {
  const std::vector<std::function<void(QPainter&)>> pictures = {
      DrawOpen, DrawSaveAs, DrawUndo, DrawRedo, DrawCopy, DrawPaste, DrawRectangleMode, DrawEllipseMode,
      nullptr, nullptr};
  QImage strip(16 * s * int(pictures.size()), 15 * s, QImage::Format_ARGB32_Premultiplied);
  strip.fill(Qt::transparent);
  QPainter p(&strip);
  for (size_t i = 0; i < pictures.size(); ++i) {
    p.save();
    p.translate(16.0 * s * i, 0);
    if (pictures[i]) {
      p.setRenderHint(QPainter::Antialiasing);
      p.scale(s, s);
      pictures[i](p);
    } else {
      p.drawImage(0, 0, BlurSample(s, i == 8));
    }
    p.restore();
  }
  return strip;
}

// The hiding styles' buttons: the checkered picture with the inside of a
// frame blurred, cut into blocks, filled black, or washed with the colours
// around it.
QImage StyleSample(int s, int style) {
  QImage sharp(16 * s, 15 * s, QImage::Format_ARGB32_Premultiplied);
  sharp.fill(Qt::white);
  {
    QPainter p(&sharp);
    p.scale(s, s);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x23, 0x5e, 0xa8));
    for (int y = 0; y < 15; y += 2)
      for (int x = (y / 2) % 2 * 2; x < 16; x += 4) p.drawRect(QRectF(x, y, 2, 2));
  }
  const QRectF frame(3, 3, 10, 9);
  QImage hidden;
  if (style == 0) {
    hidden = Blurred(sharp, 1.1 * s);
  } else if (style == 1) {
    // Blocks of three picture pixels in the frame, each its mean, on a
    // picture of two blue shades so that the blocks show.
    hidden = QImage(sharp.size(), sharp.format());
    const int b = 3 * s;
    for (int by = 0; by < hidden.height(); by += b)
      for (int bx = 0; bx < hidden.width(); bx += b) {
        const int shade = ((bx / b) * 5 + (by / b) * 3) % 4;
        const QColor c = QColor::fromRgb(0x23 + shade * 0x28, 0x5e + shade * 0x20, 0xa8 + shade * 0x10);
        for (int y = by; y < std::min(by + b, hidden.height()); ++y)
          for (int x = bx; x < std::min(bx + b, hidden.width()); ++x) hidden.setPixelColor(x, y, c);
      }
  } else if (style == 2) {
    hidden = QImage(sharp.size(), sharp.format());
    hidden.fill(Qt::black);
  } else {
    hidden = QImage(sharp.size(), sharp.format());
    QPainter p(&hidden);
    QLinearGradient wash(0, 3 * s, 0, 12 * s);
    wash.setColorAt(0, QColor(0x8c, 0xa8, 0xd0));
    wash.setColorAt(1, QColor(0xc8, 0xd8, 0xee));
    p.fillRect(hidden.rect(), wash);
  }
  QImage out(sharp.size(), QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.scale(s, s);
  QPainterPath outside;
  outside.addRect(QRectF(1, 1, 14, 13));
  QPainterPath in;
  in.addRect(frame);
  p.setClipPath(outside);
  p.drawImage(QRectF(0, 0, 16, 15), sharp);
  p.setClipPath(in);
  p.drawImage(QRectF(0, 0, 16, 15), hidden);
  p.setClipping(false);
  p.setPen(Outline(QColor(0x60, 0x60, 0x60)));
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRectF(0.5, 0.5, 15, 14));
  p.setPen(Outline(QColor(0xd0, 0x20, 0x20)));
  p.drawRect(frame.adjusted(-0.5, -0.5, 0.5, 0.5));
  return out;
}

QImage StyleStrip(int s) {
  QImage strip(16 * s * 4, 15 * s, QImage::Format_ARGB32_Premultiplied);
  strip.fill(Qt::transparent);
  QPainter p(&strip);
  for (int i = 0; i < 4; ++i) p.drawImage(16 * s * i, 0, StyleSample(s, i));
  return strip;
}

// The program icon: a landscape photo with a framed part blurred.
QImage ProgramIcon(int size) {
  const double u = size / 16.0;
  QImage sharp(size, size, QImage::Format_ARGB32_Premultiplied);
  sharp.fill(Qt::transparent);
  // The card's outline runs on pixel centres at every size.
  const double w = std::max(1.0, std::round(size / 32.0));
  const double top = std::round(1.5 * u), bottom = std::round(14.5 * u);
  QPainterPath card;
  card.addRoundedRect(QRectF(w / 2, top + w / 2, size - w, bottom - top - w), 1.5 * u, 1.5 * u);
  {
    QPainter p(&sharp);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipPath(card);
    QLinearGradient sky(0, 1.5 * u, 0, 10 * u);
    sky.setColorAt(0, QColor(0x4a, 0x8f, 0xe0));
    sky.setColorAt(1, QColor(0xbf, 0xdc, 0xf7));
    p.fillRect(sharp.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0xc8, 0x2a));
    p.drawEllipse(QPointF(4 * u, 5 * u), 1.8 * u, 1.8 * u);
    QPainterPath mountain;
    mountain.moveTo(3 * u, 15 * u);
    mountain.lineTo(10 * u, 5 * u);
    mountain.lineTo(17 * u, 15 * u);
    p.setBrush(QColor(0x6a, 0x6f, 0x8a));
    p.drawPath(mountain);
    QPainterPath hill;
    hill.moveTo(0, 15 * u);
    hill.cubicTo(3 * u, 9 * u, 8 * u, 10 * u, 16 * u, 12 * u);
    hill.lineTo(16 * u, 16 * u);
    hill.lineTo(0, 16 * u);
    p.setBrush(QColor(0x3f, 0xa3, 0x4d));
    p.drawPath(hill);
  }
  QImage soft = Blurred(sharp, std::max(0.8, size / 28.0));
  QImage out(size, size, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.setRenderHint(QPainter::Antialiasing);
  p.drawImage(0, 0, sharp);
  // The blurred part is cut to the card so its soft edge doesn't spill.
  const int fx = int(std::round(7 * u)), fy = int(std::round(4 * u));
  const int fw = int(std::round(6.5 * u)), fh = int(std::round(7.5 * u));
  const QRectF frame(fx, fy, fw, fh);
  p.save();
  QPainterPath clip;
  clip.addRect(frame);
  p.setClipPath(clip.intersected(card));
  p.drawImage(0, 0, soft);
  p.restore();
  p.setPen(QPen(QColor(0x2a, 0x2a, 0x2a), w, Qt::SolidLine));
  p.setBrush(Qt::NoBrush);
  p.drawPath(card);
  QPainterPath f;
  f.addRect(frame.adjusted(-w / 2, -w / 2, w / 2, w / 2));
  p.setRenderHint(QPainter::Antialiasing, false);
  DashedOutline(p, f, w, std::max(2.0, std::round(size / 24.0)) / w);
  return out;
}

// 個人情報を探す: a password field, its characters shown as dots, under a
// magnifier's lens.
QImage PrivateButton(int s) {
  QImage out(16 * s, 15 * s, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.scale(s, s);
  p.setPen(Outline(kInk));
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(0.5, 3.5, 11, 6), 1.5, 1.5);
  p.setPen(Qt::NoPen);
  p.setBrush(kInk);
  for (double x : {3.0, 6.0, 9.0}) p.drawEllipse(QPointF(x, 6.5), 1.1, 1.1);
  p.setBrush(QColor(0xff, 0xd8, 0x4a, 0x90));
  p.setPen(Outline(kInk, 1.2));
  p.drawEllipse(QPointF(10.5, 7.5), 3.2, 3.2);
  QPen handle(kInk, 2.0, Qt::SolidLine, Qt::RoundCap);
  p.setPen(handle);
  p.drawLine(QPointF(12.9, 9.9), QPointF(15.0, 13.5));
  return out;
}

bool Save(const QImage& img, const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  if (!img.save(path, "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s %dx%d\n", qPrintable(path), img.width(), img.height());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  bool ok = Save(ToolBarStrip(1), dir + "/toolbar.png");
  ok &= Save(ToolBarStrip(2), dir + "/toolbar@2x.png");
  ok &= Save(StyleStrip(1), dir + "/styles.png");
  ok &= Save(StyleStrip(2), dir + "/styles@2x.png");
  ok &= Save(PrivateButton(1), dir + "/detect-private.png");
  ok &= Save(PrivateButton(2), dir + "/detect-private@2x.png");
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    ok &= Save(ProgramIcon(size), dir + QStringLiteral("/hicolor/%1x%1/velmora.png").arg(size));
  }
  return ok ? 0 : 1;
}
