#pragma once
// How FindFaces searches, spelled out so that bench/detect_quality can try
// other ways on the same pictures and tell which finds more; FindFaces
// itself always uses FaceSearch's defaults.
#include <string>
#include <vector>

#include "detect/Detect.h"
#include "detect/DetectData.h"

namespace detect {

struct FaceSearch {
  // The working copy's long side at most, in pixels; a larger picture is
  // searched at that size, a smaller one as it is. At 1800 (as before) the
  // crowds of 24- to 40-pixel faces on 12-megapixel photos were lost (13
  // of 300 found); at 4000 all but a few are found, and a 24-megapixel
  // photo's faces from 36 pixels.
  int longSide = kFaceLongSide;
  // The smallest face searched for, in pixels of the working copy (the
  // cascades' window is 24).
  int minFace = 24;
  // The frontal cascade's file (in the cascades' folder), the scale step
  // and how many overlapping hits make a face.
  std::string frontal = kFrontalCascade;
  double step = 1.1;
  int neighbours = 3;
  // A second cascade that must find each frontal hit again, at about its
  // size, for it to count; empty: none. On the labelled set, with the
  // turned passes and without dlib's check, it cut the false frames on
  // photos without faces from 154 to 34 in 55 MP at three hits, for 13 of
  // 336 faces lost.
  std::string checker = kCheckCascade;
  int checkerNeighbours = 3;
  // dlib's detector checks every hit, frontal and profile, after the
  // cascade checker; `hogMargin` below its own threshold still counts.
  // It threw out all but one of those 34 false frames; at its own
  // threshold it also lost 15 of 323 faces, at 0.4 below it 13, at 0.8
  // below it 5 but let 7 false frames through. Both checks together:
  // 320 of 405 faces and 1 false frame, against 340 and 136 without
  // (with turns of 15° and 30°).
  bool hogCheck = true;
  double hogMargin = 0.4;
  // Turns of the working copy, in degrees, that the frontal cascade also
  // reads: it was trained on upright faces. Without them, 290 of the 405
  // faces were found instead of 319, and none leaning by 30° below 80 px.
  // The cascade takes faces some 10° either side of its own turn: two
  // turns of 22° found one face fewer than four of 15° and 30°, in four
  // fifths of the time (4.4 s against 5.6 s on a 24-megapixel photo).
  std::vector<double> turns = {22, -22};
  // The turned copies' size, as a share of the working copy's: smaller
  // ones look only for larger turned faces (from 40 pixels of the working
  // copy at 0.6), in a third of the time; at full size they found one
  // turned face more and twice the false frames. At 0.5 (from 48 pixels)
  // the faces of 40 pixels turned by 15° and 30° were lost: 316 of 405
  // faces against 324.
  double turnShrink = 0.6;
  // Their scale step: at 1.25, 312 faces instead of 316.
  double turnStep = 1.1;
  // The profile cascade, on the copy and its mirror image. With dlib's
  // check behind it, from 24 pixels and at three hits it found 10 faces
  // more than from 32 at five, with no false frame more.
  bool profile = true;
  std::string profileCascade = kProfileCascade;
  // What checks the profile hits: a second cascade (none when empty) and
  // dlib's detector. dlib's detector knows faces turned to the side, but
  // not the profiles the cascade finds: with it, 6 of the set's 81 were
  // kept; without it, at three hits, 28 at a scale step of 1.3 and 40 at
  // 1.2, with 2 and 3 false frames in 55 MP of photos without faces (none
  // with it). The cascade of local binary patterns finds other profiles
  // than the Haar one: as a check it kept none, and in its place it found
  // fewer faces (308 of 405 against 361) and more false frames (7).
  std::string profileChecker;
  int profileCheckerNeighbours = 3;
  bool profileHog = false;
  double profileShrink = 1;
  // Turns of the copy the profile cascade also reads (at turnShrink), and
  // its scale step there. A head in profile is seldom upright: with these,
  // 376 of the 405 faces were found instead of 361 (profile 56 of 81
  // instead of 40), with the same 3 false frames, for two fifths more
  // processor time; at a step of 1.2, 390 for three fifths more; on
  // copies at 0.5 (the frontal turns too), 373.
  std::vector<double> profileTurns = {22, -22};
  // The profile cascade's turned copies' size (below 0: turnShrink's, and
  // the same copies as the frontal one's). Larger copies find more faces
  // and more false frames: with both at 0.7, 390 of the 405 faces and 5
  // false frames in 55 MP, for a tenth more time; the frontal one's alone
  // at 0.7, 385 and 4; the profile one's alone, 392 and 6 (at 0.6: 382
  // and 3).
  double profileTurnShrink = -1;
  // At 1.21, two of the frontal pass's steps there, the profile cascade
  // reads the turned copies' levels the frontal one reads, from the same
  // reduced tiles and sums: 382 of the 405 faces were found instead of 374
  // at 1.3, with the same 3 false frames, for a little less processor time
  // (3.2 s against 3.4 s on a 24-megapixel photo). A step that is no power
  // of the frontal one's makes levels of its own.
  double profileTurnStep = 1.21;
  int profileMin = 24;
  // Upright, at 1.21 (sharing the frontal pass's levels) 379 faces were
  // found against 382 at 1.2, for 6 % less processor time.
  double profileStep = 1.2;
  int profileNeighbours = 3;
  // The windows one piece of the search reads, about, each weighed by its
  // pass's cost: a stop waits for the pieces running. On two cores a stop
  // asked in any phase of the search on a 24-megapixel photo ended within
  // 35 ms; pieces of three or eight times the size were no quicker.
  double pieceWindows = 50000;
  // From this scale factor on, the windows move by one pixel of the
  // reduced copy, below it by two (as the library moves them). By two
  // everywhere, 368 of the 405 faces were found instead of 382, in seven
  // tenths of the time.
  double strideOneFrom = 2;
};

std::vector<Box> FindFacesWith(const PictureView& picture, const FaceSearch& how, const Control& control = {});

}  // namespace detect
