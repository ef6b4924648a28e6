#pragma once
// Turns what the detectors found into frames of the current state: boxes
// scaled back to the picture, merged, padded so the hiding covers the whole
// object, clipped, and left out where a frame is already there.
#include <array>
#include <vector>

#include "detect/Detect.h"
#include "detect/Private.h"
#include "document/BlurFrame.h"

struct ProposedFrames {
  std::vector<BlurFrame> frames;  // new frames, in the order to add them
  // What was found, after merging (a line of text counts once), whether or
  // not a frame was already there; words read into a code count as the code.
  int faces = 0, texts = 0, codes = 0;
  // Private details by detect::Detail; one over two lines counts once.
  std::array<int, detect::kDetailKinds> details{};
};

// `boxes` in their detectors' grids; the picture is width × height pixels;
// `existing` are the frames already drawn, in image coordinates.
ProposedFrames ProposeFrames(const std::vector<detect::Box>& boxes, int width, int height,
                             const std::vector<BlurFrame>& existing);
