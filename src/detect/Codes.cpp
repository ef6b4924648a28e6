#include <ZXing/ReadBarcode.h>

#include <algorithm>

#include "detect/Detect.h"

namespace detect {

std::vector<Box> FindCodes(const PictureView& picture, const Control& control) {
  std::vector<Box> found;
  if (!picture.bgrx || picture.width <= 0 || picture.height <= 0 || control.Cancelled()) return found;
  const ZXing::ImageView image(picture.bgrx, picture.width, picture.height, ZXing::ImageFormat::BGRX,
                               int(picture.stride));
  using F = ZXing::BarcodeFormat;
  // One pass per family: a reader that has found one symbol of its kind
  // may stop looking for more of it, and another kind in the same picture
  // must still be seen. The linear readers merge their scan lines into a
  // result that the library's own comparison of results does not expect
  // from its reduced-size passes (it stops the program on an assertion):
  // they read the picture at its own size only.
  const ZXing::BarcodeFormats passes[] = {F::QRCode | F::MicroQRCode, F::DataMatrix, F::Aztec,
                                          F::PDF417 | F::MaxiCode, F::LinearCodes};
  ZXing::Results results;
  int done = 0;
  for (const ZXing::BarcodeFormats& formats : passes) {
    const bool linear = formats == ZXing::BarcodeFormats(F::LinearCodes);
    ZXing::DecodeHints hints;
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    hints.setFormats(formats);
    hints.setTryDownscale(!linear);
    ZXing::Results some = ZXing::ReadBarcodes(image, hints);
    results.insert(results.end(), some.begin(), some.end());
    control.Report(float(++done) / float(std::size(passes)));
    if (control.Cancelled()) break;
  }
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
    float x = float(left), y = float(top), w = float(right - left + 1), h = float(bottom - top + 1);
    // A barcode is read along a few scan lines: its box is those lines,
    // not the bars' full height.
    if (int(result.format()) & int(ZXing::BarcodeFormat::LinearCodes)) {
      // The lines read may lie anywhere across the bars: the box grows by
      // half the length on both sides.
      if (w >= h && h < w / 2) {
        y -= w / 2;
        h += w;
      } else if (h > w && w < h / 2) {
        x -= h / 2;
        w += h;
      }
    }
    Box box;
    box.kind = Kind::Code;
    box.x = x;
    box.y = y;
    box.width = w;
    box.height = h;
    box.confidence = 1.0f;  // a code that decodes is a code
    found.push_back(box);
  }
  control.Report(1.0f);
  return found;
}

}  // namespace detect
