#pragma once
// A second opinion on a face the cascades found, from a detector of
// another kind: dlib's histogram-of-gradients one, trained on faces
// looking ahead, to either side, and leaning. The cascades also answer to
// textures (a chess board, bark, fur); it mostly does not.
#include <memory>
#include <opencv2/core.hpp>

namespace detect {

class FaceCheck {
 public:
  FaceCheck();
  ~FaceCheck();
  FaceCheck(const FaceCheck&) = delete;
  FaceCheck& operator=(const FaceCheck&) = delete;
  // Whether there is a face at about `hit` in the grey `image`; `margin`:
  // how far under its own threshold the detector's score may be for the
  // face to count. Not for two threads at once.
  bool Confirm(const cv::Mat& image, const cv::Rect& hit, double margin);

 private:
  struct Detector;
  std::unique_ptr<Detector> detector_;
};

}  // namespace detect
