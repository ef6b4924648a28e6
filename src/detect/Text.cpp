#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "detect/Detect.h"
#include "detect/DetectData.h"

namespace detect {
namespace {

constexpr int kTextEnlargeUpTo = 2560;

// Loading the Latin and Japanese models takes most of a second: the engine
// is made once and kept. One engine reads one picture at a time.
struct Engine {
  std::mutex lock;
  bool tried = false;
  std::unique_ptr<tesseract::TessBaseAPI> api;
};

Engine& TheEngine() {
  static Engine engine;
  return engine;
}

tesseract::TessBaseAPI* Ready(Engine& e) {
  if (!e.tried) {
    e.tried = true;
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    // Its warnings go nowhere: the program has no console to show them on.
    api->SetVariable("debug_file", "/dev/null");
    if (api->Init(TessdataDir().c_str(), kTextLanguages, tesseract::OEM_LSTM_ONLY) == 0) {
      // Screenshots and photos hold scattered words, not pages of
      // paragraphs: the sparse layout finds those the page layout drops.
      api->SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
      e.api = std::move(api);
    }
  }
  return e.api.get();
}

bool CancelRequested(void* control, int) { return static_cast<const Control*>(control)->Cancelled(); }

bool ProgressMade(tesseract::ETEXT_DESC* monitor, int, int, int, int) {
  static_cast<const Control*>(monitor->cancel_this)->Report(monitor->progress / 100.0f);
  return true;
}

}  // namespace

std::vector<Box> FindText(const PictureView& picture, const Control& control) {
  std::vector<Box> found;
  if (!picture.bgrx || picture.width <= 0 || picture.height <= 0) return found;
  Engine& engine = TheEngine();
  std::lock_guard<std::mutex> hold(engine.lock);
  tesseract::TessBaseAPI* api = Ready(engine);
  if (!api || control.Cancelled()) return found;

  const cv::Mat source(picture.height, picture.width, CV_8UC4, const_cast<uint8_t*>(picture.bgrx),
                       size_t(picture.stride));
  cv::Mat gray;
  cv::cvtColor(source, gray, cv::COLOR_BGRA2GRAY);
  // Screen print of 14 px has letters 7 px high, below what the engine
  // separates from noise: pictures of screen size are read at twice their
  // size. A photo of camera size holds its print larger.
  const int longSide = std::max(picture.width, picture.height);
  const float scale = longSide <= kTextEnlargeUpTo ? 2.0f : 1.0f;
  if (scale != 1.0f) cv::resize(gray, gray, cv::Size(), scale, scale, cv::INTER_CUBIC);
  api->SetImage(gray.data, gray.cols, gray.rows, 1, int(gray.step));
  // The picture carries no trustworthy resolution; a screen's keeps the
  // engine's size guesses for small print sane.
  api->SetSourceResolution(96);

  tesseract::ETEXT_DESC monitor;
  monitor.cancel = &CancelRequested;
  monitor.cancel_this = const_cast<Control*>(&control);
  monitor.progress_callback2 = &ProgressMade;
  const int failed = api->Recognize(&monitor);
  if (failed == 0 && !control.Cancelled()) {
    std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
    if (it) {
      do {
        if (it->Empty(tesseract::RIL_WORD)) continue;
        const std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
        bool blank = true;
        for (const char* c = text.get(); c && *c; ++c) blank = blank && (*c == ' ' || *c == '\n');
        if (blank) continue;
        const float confidence = it->Confidence(tesseract::RIL_WORD) / 100.0f;
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom)) continue;
        Box box;
        box.kind = Kind::Text;
        box.x = float(left);
        box.y = float(top);
        box.width = float(right - left);
        box.height = float(bottom - top);
        box.confidence = confidence;
        box.scale = scale;
        found.push_back(box);
      } while (it->Next(tesseract::RIL_WORD));
    }
  }
  // The engine keeps no copy of the picture; it must not keep a pointer
  // to this one either.
  api->Clear();
  return found;
}

}  // namespace detect
