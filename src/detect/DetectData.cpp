/*
 * Builds the trained files' paths from two folders, each set by an environment variable or a
 * built-in default, and lists the files that cannot be opened, one path to a line.
 */
#include "detect/DetectData.h"

#include <cstdlib>
#include <fstream>

#include "detect/Detect.h"

namespace detect {
namespace {

// An empty variable counts as unset. Callers append a bare file name to the result, so "/data" has
// to come back as "/data/".
std::string FromEnvironment(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  std::string dir = value && *value ? value : fallback;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

bool Readable(const std::string& path) { return std::ifstream(path).good(); }

}  // namespace

std::string CascadePath(const char* name) {
  return FromEnvironment("VELMORA_CASCADE_DIR", "/usr/share/opencv4/haarcascades") + name;
}

std::string TessdataDir() {
  return FromEnvironment("TESSDATA_PREFIX", "/usr/share/tesseract-ocr/5/tessdata");
}

std::string MissingData() {
  std::string missing;
  const auto need = [&](const std::string& path) {
    if (Readable(path)) return;
    if (!missing.empty()) missing += '\n';
    missing += path;
  };
  need(CascadePath(kFrontalCascade));
  need(CascadePath(kProfileCascade));
  need(CascadePath(kCheckCascade));
  need(TessdataDir() + "eng.traineddata");
  need(TessdataDir() + "jpn.traineddata");
  return missing;
}

}  // namespace detect
