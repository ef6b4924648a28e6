// Feeds arbitrary bytes to the reader of the command line's frames file
// (--frames): it either refuses the whole file with a reason, or gives
// frames within its bounds that convert to image coordinates and back, and
// that the report's writer writes so that the reader reads them back alike.
//   scripts/fuzz.sh -r 10000000 frames_file
#include <QJsonDocument>
#include <QJsonObject>
#include <cstddef>
#include <cstdint>

#include "cli/FramesFile.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

bool Same(const cli::PixelFrame& a, const cli::PixelFrame& b) {
  return a.kind == b.kind && a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  const cli::FramesFile file = cli::ParseFramesFile(bytes);
  if (!file.error.isEmpty()) {
    Check(file.pictures.empty());
    return 0;
  }
  QJsonArray pictures;
  for (const cli::FramesEntry& entry : file.pictures) {
    Check(!entry.file.isEmpty());
    Check((entry.width == -1) == (entry.height == -1));
    Check(entry.frames.size() <= size_t(cli::kMaxFramesPerPicture));
    for (const cli::PixelFrame& f : entry.frames) {
      Check(f.kind == Rectangle || f.kind == Ellipse);
      Check(f.width > 0 && f.height > 0 && f.width <= cli::kMaxFrameCoordinate &&
            f.height <= cli::kMaxFrameCoordinate);
      Check(f.left >= -cli::kMaxFrameCoordinate && f.left <= cli::kMaxFrameCoordinate);
      Check(f.top >= -cli::kMaxFrameCoordinate && f.top <= cli::kMaxFrameCoordinate);
      // Within the bounds every frame fits image coordinates of any picture
      // the program opens, and comes back unchanged.
      for (const auto& [w, h] : {std::pair{1, 1}, std::pair{7, 5}, std::pair{20000, 12500}}) {
        BlurFrame image;
        Check(cli::ToImageFrame(f, w, h, image));
        Check(Same(cli::ToPixelFrame(image, w, h), f));
      }
    }
    QJsonObject p;
    p.insert(QLatin1String("file"), entry.file);
    if (entry.width > 0) {
      p.insert(QLatin1String("width"), double(entry.width));
      p.insert(QLatin1String("height"), double(entry.height));
    }
    p.insert(QLatin1String("frames"), cli::FramesToJson(entry.frames));
    pictures.append(p);
  }
  QJsonObject root;
  root.insert(QLatin1String("pictures"), pictures);
  const cli::FramesFile again = cli::ParseFramesFile(QJsonDocument(root).toJson(QJsonDocument::Compact));
  Check(again.error.isEmpty() && again.pictures.size() == file.pictures.size());
  for (size_t i = 0; i < file.pictures.size(); ++i) {
    Check(again.pictures[i].file == file.pictures[i].file);
    Check(again.pictures[i].width == file.pictures[i].width && again.pictures[i].height == file.pictures[i].height);
    Check(again.pictures[i].frames.size() == file.pictures[i].frames.size());
    for (size_t j = 0; j < file.pictures[i].frames.size(); ++j) {
      Check(Same(again.pictures[i].frames[j], file.pictures[i].frames[j]));
    }
  }
  return 0;
}
