#include <ZXing/ReadBarcode.h>

#include <algorithm>

#include "detect/Detect.h"

namespace detect {

std::vector<Box> FindCodes(const PictureView& picture, const Control& control) {
  std::vector<Box> found;
  if (!picture.bgrx || picture.width <= 0 || picture.height <= 0 || control.Cancelled()) return found;
  const ZXing::ImageView image(picture.bgrx, picture.width, picture.height, ZXing::ImageFormat::BGRX,
                               int(picture.stride));
  ZXing::DecodeHints hints;
  hints.setTryHarder(true);
  hints.setTryRotate(true);
  // Large photos are searched at reduced sizes as well, where a code that
  // fills much of the frame is easier to see whole.
  hints.setTryDownscale(true);
  const ZXing::Results results = ZXing::ReadBarcodes(image, hints);
  for (const ZXing::Result& result : results) {
    if (!result.isValid()) continue;
    const auto& corners = result.position();
    int left = corners[0].x, right = left, top = corners[0].y, bottom = top;
    for (const auto& p : corners) {
      left = std::min(left, p.x);
      right = std::max(right, p.x);
      top = std::min(top, p.y);
      bottom = std::max(bottom, p.y);
    }
    Box box;
    box.kind = Kind::Code;
    box.x = float(left);
    box.y = float(top);
    box.width = float(right - left + 1);
    box.height = float(bottom - top + 1);
    box.confidence = 1.0f;  // a code that decodes is a code
    found.push_back(box);
  }
  control.Report(1.0f);
  return found;
}

}  // namespace detect
