#pragma once
// How FindFaces searches, spelled out so that bench/detect_quality can try
// other ways on the same pictures and tell which finds more; FindFaces
// itself always uses FaceSearch's defaults.
#include <string>
#include <vector>

#include "detect/Detect.h"

namespace detect {

struct FaceSearch {
  // The working copy's long side at most, in pixels; a larger picture is
  // searched at that size, a smaller one as it is.
  int longSide = kFaceLongSide;
  // The smallest face searched for, in pixels of the working copy (the
  // cascades' window is 24).
  int minFace = 24;
  // The frontal cascade's file (in the cascades' folder), the scale step
  // and how many overlapping hits make a face.
  std::string frontal = "haarcascade_frontalface_default.xml";
  double step = 1.1;
  int neighbours = 3;
  // A second cascade that must find each frontal hit again, at about its
  // size, for it to count; empty: none.
  std::string checker = "haarcascade_frontalface_alt2.xml";
  int checkerNeighbours = 3;
  // dlib's detector checks every hit, frontal and profile, after the
  // cascade checker; `hogMargin` below its own threshold still counts.
  bool hogCheck = true;
  double hogMargin = 0.4;
  // Turns of the working copy, in degrees, that the frontal cascade also
  // reads: it was trained on upright faces and misses one leaning by more
  // than about 10°.
  std::vector<double> turns = {15, -15, 30, -30};
  // The turned copies' size, as a share of the working copy's: smaller
  // ones look only for larger turned faces, in a fraction of the time.
  double turnShrink = 0.5;
  // The profile cascade, on the copy and its mirror image.
  bool profile = true;
  int profileMin = 24;
  double profileStep = 1.3;
  int profileNeighbours = 3;
};

std::vector<Box> FindFacesWith(const PictureView& picture, const FaceSearch& how, const Control& control = {});

}  // namespace detect
