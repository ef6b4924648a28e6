// Private details over the text reading: what 個人情報を探す runs.
#include "detect/Private.h"

namespace detect {

std::vector<Box> FindPrivate(const PictureView& picture, const Control& control) {
  const std::shared_ptr<const std::vector<std::string>> words = UserWords();
  std::vector<Box> boxes;
  const std::vector<TextLine> lines = ReadText(picture, control);
  if (control.Cancelled()) return boxes;
  for (const PrivateDetail& d : FindPrivateDetails(lines, *words)) {
    bool first = true;
    for (const DetailBox& b : d.boxes) {
      Box box;
      box.kind = Kind::Private;
      box.x = b.x;
      box.y = b.y;
      box.width = b.width;
      box.height = b.height;
      box.confidence = 1.0f;
      box.detail = int(d.kind);
      box.continued = !first;
      first = false;
      boxes.push_back(box);
    }
  }
  control.Report(1.0f);
  return boxes;
}

}  // namespace detect
