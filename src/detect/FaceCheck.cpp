#include "detect/FaceCheck.h"

#include <dlib/image_processing/frontal_face_detector.h>
#include <algorithm>
#include <opencv2/imgproc.hpp>

namespace detect {

struct FaceCheck::Detector {
  dlib::frontal_face_detector hog = dlib::get_frontal_face_detector();
};

FaceCheck::FaceCheck() : detector_(std::make_unique<Detector>()) {}
FaceCheck::~FaceCheck() = default;

bool FaceCheck::Confirm(const cv::Mat& image, const cv::Rect& hit, double margin) {
  // The detector's window is 80 pixels; a cascade's face box is a little
  // smaller than its, so the hit is brought to 90 pixels, in a crop that
  // leaves room around it for the detector's own box.
  const cv::Rect wide = cv::Rect(hit.x - hit.width / 2, hit.y - hit.height / 2, hit.width * 2, hit.height * 2) &
                        cv::Rect(0, 0, image.cols, image.rows);
  if (wide.empty()) return false;
  const double k = 90.0 / hit.height;
  cv::Mat crop;
  cv::resize(image(wide), crop, cv::Size(), k, k, k < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
  dlib::array2d<unsigned char> img(crop.rows, crop.cols);
  for (int y = 0; y < crop.rows; ++y) std::copy_n(crop.ptr<unsigned char>(y), crop.cols, &img[y][0]);
  std::vector<dlib::rect_detection> found;
  detector_->hog(img, found, -margin);
  const dlib::point centre(long((hit.x - wide.x + hit.width / 2.0) * k), long((hit.y - wide.y + hit.height / 2.0) * k));
  return std::any_of(found.begin(), found.end(), [&](const dlib::rect_detection& d) {
    return d.rect.contains(centre) && d.rect.height() >= 45 && d.rect.height() <= 180;
  });
}

}  // namespace detect
