#pragma once
// The frames file of the command line: the JSON its report writes, read
// back so that a report can be checked, edited by hand and then applied
// (--frames). It comes from outside the program: every value is checked,
// and a file that is not what a report looks like is refused as a whole,
// with the reason.
#include <QByteArray>
#include <QJsonArray>
#include <QString>
#include <cstdint>
#include <vector>

#include "document/BlurFrame.h"

namespace cli {

// A frame as the report gives it: picture pixels from the top-left corner.
struct PixelFrame {
  int32_t kind = Rectangle;  // a FrameKind
  int64_t left = 0, top = 0, width = 0, height = 0;
};

// One picture of the file: its name as written there, the size it had
// (-1 when not given) and the frames to hide on it.
struct FramesEntry {
  QString file;
  int64_t width = -1, height = -1;
  std::vector<PixelFrame> frames;
};

struct FramesFile {
  std::vector<FramesEntry> pictures;
  QString error;  // empty when the file was read; else why not, for a message
};

// Bounds that keep a hand-edited or hostile file from costing more than a
// report of the largest picture would: the file's size, the frames of one
// picture, and the coordinates (a frame may reach beyond the picture, as a
// face's ellipse does, but not beyond what 32-bit image coordinates hold).
constexpr qint64 kMaxFramesFileBytes = qint64(64) << 20;
constexpr int kMaxFramesPerPicture = 10000;
constexpr int64_t kMaxFrameCoordinate = int64_t(1) << 29;

FramesFile ParseFramesFile(const QByteArray& json);

// The frame in image coordinates (origin at the centre) of a picture of
// `width` × `height`; false when it does not fit them.
bool ToImageFrame(const PixelFrame& frame, int width, int height, BlurFrame& out);
// And back, for the report.
PixelFrame ToPixelFrame(const BlurFrame& frame, int width, int height);
// The "frames" array of a report, which ParseFramesFile reads back as it was.
QJsonArray FramesToJson(const std::vector<PixelFrame>& frames);

}  // namespace cli
