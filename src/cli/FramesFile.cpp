/*
 * Converts between the JSON of a frames file and the frames the program hides. ParseFramesFile
 * turns the bytes into FramesEntry values, checking each picture and passing its boxes through
 * ReadFrame and WholeNumber; the first fault discards the whole result. ToImageFrame then moves a
 * frame from the top-left origin to the centre origin in 32 bits, and ToPixelFrame and
 * FramesToJson go the opposite way for output. No state is kept between calls.
 */
#include "cli/FramesFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <cmath>

namespace cli {

namespace {

QString Tr(const char* text) { return QString::fromUtf8(text); }

// A JSON number that is a whole number within ±limit.
bool WholeNumber(const QJsonValue& v, int64_t limit, int64_t& out) {
  // A missing key arrives as an undefined value and a quoted "12" as a string, so both fail here.
  if (!v.isDouble()) return false;
  const double d = v.toDouble();
  // The range is tested before the cast because converting a double that int64_t cannot hold is
  // undefined. 12.0 passes, 12.5 does not.
  if (!std::isfinite(d) || d != std::floor(d) || d < -double(limit) || d > double(limit)) return false;
  out = int64_t(d);
  return true;
}

// Fills the frame as it goes, so after false it may be half written and must be dropped.
bool ReadFrame(const QJsonValue& value, PixelFrame& frame) {
  if (!value.isObject()) return false;
  const QJsonObject o = value.toObject();
  const QJsonValue shape = o.value(QLatin1String("shape"));
  // Only an absent shape defaults to a rectangle; null or "Ellipse" with a capital is refused.
  if (shape.isUndefined() || shape == QLatin1String("rectangle")) {
    frame.kind = Rectangle;
  } else if (shape == QLatin1String("ellipse")) {
    frame.kind = Ellipse;
  } else {
    return false;
  }
  const QJsonValue box = o.value(QLatin1String("box"));
  if (!box.isArray() || box.toArray().size() != 4) return false;
  const QJsonArray b = box.toArray();
  // Left and top may be negative, width and height must be at least 1: [-5, 0, 10, 20] passes, [0,
  // 0, 0, 20] fails.
  return WholeNumber(b[0], kMaxFrameCoordinate, frame.left) && WholeNumber(b[1], kMaxFrameCoordinate, frame.top) &&
         WholeNumber(b[2], kMaxFrameCoordinate, frame.width) && WholeNumber(b[3], kMaxFrameCoordinate, frame.height) &&
         frame.width > 0 && frame.height > 0;
}

}  // namespace

FramesFile ParseFramesFile(const QByteArray& json) {
  FramesFile result;
  // Drops the pictures read so far, so a result with an error never carries a partial list.
  const auto fail = [&result](const QString& why) {
    result.pictures.clear();
    result.error = why;
    return result;
  };
  if (json.size() > kMaxFramesFileBytes) return fail(Tr("大きすぎます"));
  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    return fail(Tr("JSON として読めません（%1 バイト目）").arg(parseError.offset));
  }
  if (!doc.isObject()) return fail(Tr("JSON のオブジェクトではありません"));
  const QJsonValue pictures = doc.object().value(QLatin1String("pictures"));
  if (!pictures.isArray()) return fail(Tr("\"pictures\" の配列がありません"));
  const QJsonArray list = pictures.toArray();
  result.pictures.reserve(size_t(list.size()));
  for (qsizetype i = 0; i < list.size(); ++i) {
    const QString where = Tr("%1 番目の画像").arg(i + 1);
    if (!list[i].isObject()) return fail(Tr("%1がオブジェクトではありません").arg(where));
    const QJsonObject p = list[i].toObject();
    FramesEntry entry;
    const QJsonValue file = p.value(QLatin1String("file"));
    if (!file.isString() || file.toString().isEmpty() || file.toString().contains(QChar(0))) {
      return fail(Tr("%1に \"file\" の名前がありません").arg(where));
    }
    entry.file = file.toString();
    const QJsonValue width = p.value(QLatin1String("width")), height = p.value(QLatin1String("height"));
    // The size is given whole or not at all: with only one of the two, the other is undefined and
    // fails WholeNumber. With neither, both stay -1.
    if (!width.isUndefined() || !height.isUndefined()) {
      if (!WholeNumber(width, kMaxFrameCoordinate, entry.width) ||
          !WholeNumber(height, kMaxFrameCoordinate, entry.height) || entry.width <= 0 || entry.height <= 0) {
        return fail(Tr("%1の大きさ（\"width\"、\"height\"）が正しくありません").arg(where));
      }
    }
    const QJsonValue frames = p.value(QLatin1String("frames"));
    // A picture without "frames" is accepted and gets an empty list.
    if (!frames.isUndefined() && !frames.isArray()) {
      return fail(Tr("%1の \"frames\" が配列ではありません").arg(where));
    }
    const QJsonArray f = frames.toArray();
    if (f.size() > kMaxFramesPerPicture) return fail(Tr("%1の枠が多すぎます").arg(where));
    entry.frames.reserve(size_t(f.size()));
    for (qsizetype j = 0; j < f.size(); ++j) {
      PixelFrame frame;
      if (!ReadFrame(f[j], frame)) {
        return fail(Tr("%1の %2 番目の枠が正しくありません（\"shape\" は rectangle か ellipse、"
                       "\"box\" は [左, 上, 幅, 高さ] の整数）")
                        .arg(where)
                        .arg(j + 1));
      }
      entry.frames.push_back(frame);
    }
    result.pictures.push_back(std::move(entry));
  }
  return result;
}

bool ToImageFrame(const PixelFrame& frame, int width, int height, BlurFrame& out) {
  // The halves are integer divisions, which ToPixelFrame must repeat exactly. In a picture 101
  // wide, left 0 becomes -50, and -50 + 50 gives 0 again.
  const int64_t x = frame.left - width / 2, y = frame.top - height / 2;
  const auto fits = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
  // The far edges are checked too, so x + width still fits 32 bits. Nothing is written to out
  // unless every test passes.
  if (!fits(x) || !fits(y) || !fits(frame.width) || !fits(frame.height) || !fits(x + frame.width) ||
      !fits(y + frame.height) || frame.width <= 0 || frame.height <= 0) {
    return false;
  }
  out.kind = frame.kind;
  out.x = int32_t(x);
  out.y = int32_t(y);
  out.width = int32_t(frame.width);
  out.height = int32_t(frame.height);
  return true;
}

PixelFrame ToPixelFrame(const BlurFrame& frame, int width, int height) {
  PixelFrame p;
  p.kind = frame.kind;
  // Widened before the addition, so the sum cannot overflow 32 bits.
  p.left = int64_t(frame.x) + width / 2;
  p.top = int64_t(frame.y) + height / 2;
  p.width = frame.width;
  p.height = frame.height;
  return p;
}

QJsonArray FramesToJson(const std::vector<PixelFrame>& frames) {
  QJsonArray list;
  for (const PixelFrame& f : frames) {
    QJsonObject o;
    o.insert(QLatin1String("shape"), f.kind == Ellipse ? QLatin1String("ellipse") : QLatin1String("rectangle"));
    // JSON numbers are doubles, which hold whole numbers exactly up to 2^53, far above
    // kMaxFrameCoordinate.
    o.insert(QLatin1String("box"), QJsonArray{double(f.left), double(f.top), double(f.width), double(f.height)});
    list.append(o);
  }
  return list;
}

}  // namespace cli
