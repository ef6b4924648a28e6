#pragma once
// Where the detectors' trained data lives: the folders Debian's packages
// install it in (opencv-data, tesseract-ocr-eng, tesseract-ocr-jpn). The
// environment may point elsewhere, for a build on another system.
#include <string>

namespace detect {

constexpr const char* kFrontalCascade = "haarcascade_frontalface_default.xml";
constexpr const char* kProfileCascade = "haarcascade_profileface.xml";
// The second opinion on each frontal face (detect/FaceSearch.h).
constexpr const char* kCheckCascade = "haarcascade_frontalface_alt2.xml";
constexpr const char* kTextLanguages = "eng+jpn";

// The full name of a cascade file ($VELMORA_CASCADE_DIR, else OpenCV's).
std::string CascadePath(const char* name);
// The folder of the language data ($TESSDATA_PREFIX, else Tesseract's).
std::string TessdataDir();

}  // namespace detect
