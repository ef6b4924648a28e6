#include "view/DetectSearch.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "detect/Private.h"
#include "detect/Strokes.h"
#include "document/BitmapHolder.h"

namespace {

constexpr int kPollMs = 50;
// How long the end of the program waits for a search's thread still
// working: the detectors look at the stop request at least this often.
constexpr int kExitWaitMs = 3000;

// Where searches' threads take turns: one search's detectors at a time. The
// lock is held for a few instructions only, never while a detector runs, so
// the user-interface thread may take it.
struct Lane {
  std::mutex mutex;
  std::condition_variable changed;
  bool busy = false;  // a search's detectors are running
  int alive = 0;      // searches' threads not ended
};

Lane& TheLane() {
  // Never destroyed: a thread let go may still end while the program exits.
  static Lane* lane = [] {
    auto* made = new Lane;
    // Before the libraries' own statics go (they were made before this).
    std::atexit([] { CDetectSearch::WaitForThreads(kExitWaitMs); });
    return made;
  }();
  return *lane;
}

// The share of a whole search each detector takes, measured on photos and
// screenshots: the text recogniser is the slow one.
float Weight(unsigned kind) { return kind == kFindText || kind == kFindPrivate ? 8.0f : 1.0f; }

}  // namespace

struct CDetectSearch::Job {
  std::shared_ptr<const CBitmapHolder> picture;
  unsigned kinds = 0;
  std::atomic<bool> cancel{false};
  std::atomic<bool> finished{false};
  std::atomic<int> permille{0};
  std::vector<detect::Box> boxes;  // written by the worker before `finished`
};

CDetectSearch::CDetectSearch(QObject* parent) : QObject(parent) {
  m_poll.setInterval(kPollMs);
  connect(&m_poll, &QTimer::timeout, this, &CDetectSearch::Poll);
}

CDetectSearch::~CDetectSearch() { Cancel(); }

#ifdef VELMORA_SEARCH_HOLD
std::function<void(unsigned, const std::atomic<bool>&)> CDetectSearch::hold;
#endif

int CDetectSearch::ThreadsAlive() {
  Lane& lane = TheLane();
  std::lock_guard<std::mutex> lock(lane.mutex);
  return lane.alive;
}

bool CDetectSearch::WaitForThreads(int ms) {
  Lane& lane = TheLane();
  std::unique_lock<std::mutex> lock(lane.mutex);
  return lane.changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return lane.alive == 0; });
}

std::vector<detect::Box> CDetectSearch::Search(const detect::PictureView& picture, unsigned kinds,
                                               const std::atomic<bool>* cancel,
                                               const std::function<void(float)>& share) {
  std::vector<detect::Box> boxes;
  float total = 0, before = 0;
  for (unsigned k : {kFindFaces, kFindCodes, kFindText, kFindPrivate, kFindStrokes}) total += (kinds & k) ? Weight(k) : 0.0f;
  if (total <= 0) return boxes;
  // The quick ones first: their frames are the likelier ones to be waited for.
  for (unsigned k : {kFindFaces, kFindCodes, kFindText, kFindPrivate, kFindStrokes}) {
    if (!(kinds & k)) continue;
    if (cancel && cancel->load()) break;
#ifdef VELMORA_SEARCH_HOLD
    if (hold) {
      static const std::atomic<bool> never{false};
      hold(k, cancel ? *cancel : never);
      if (cancel && cancel->load()) break;
    }
#endif
    detect::Control control;
    control.cancel = cancel;
    const float start = before, weight = Weight(k);
    control.progress = [&share, start, weight, total](float done) {
      if (share) share((start + weight * std::clamp(done, 0.0f, 1.0f)) / total);
    };
    std::vector<detect::Box> found = k == kFindFaces  ? detect::FindFaces(picture, control)
                                     : k == kFindCodes ? detect::FindCodes(picture, control)
                                     : k == kFindText  ? detect::FindText(picture, control)
                                     : k == kFindPrivate ? detect::FindPrivate(picture, control)
                                                         : detect::FindTextLikeStrokes(picture, control);
    boxes.insert(boxes.end(), found.begin(), found.end());
    before += weight;
    if (share) share(before / total);
  }
  return boxes;
}

void CDetectSearch::Start(std::shared_ptr<const CBitmapHolder> picture, unsigned kinds, Progress progress,
                          Done done) {
  Cancel();
  if (!picture || picture->bitmap.isNull()) return;
  auto job = std::make_shared<Job>();
  job->picture = std::move(picture);
  job->kinds = kinds;
  m_job = job;
  m_progress = std::move(progress);
  m_done = std::move(done);
  // The worker holds the job, and through it the picture, which nothing
  // changes once loaded: what it reads stays as it was when it started,
  // also when the search is let go and the document moves on.
  Lane& lane = TheLane();
  {
    std::lock_guard<std::mutex> lock(lane.mutex);
    ++lane.alive;
  }
  std::thread([job, &lane] {
    bool run = false;
    {
      // A search let go before this one may still be working: this one
      // waits for it, or ends at once when it is cancelled itself.
      std::unique_lock<std::mutex> lock(lane.mutex);
      lane.changed.wait(lock, [&] { return !lane.busy || job->cancel.load(); });
      run = !job->cancel.load();
      lane.busy = lane.busy || run;
    }
    if (run) {
      const QImage& bitmap = job->picture->bitmap;
      detect::PictureView view;
      view.bgrx = bitmap.constBits();
      view.width = bitmap.width();
      view.height = bitmap.height();
      view.stride = bitmap.bytesPerLine();
      job->boxes = Search(view, job->kinds, &job->cancel,
                          [&job](float share) { job->permille.store(int(share * 1000.0f)); });
    }
    job->finished.store(true, std::memory_order_release);
    {
      std::lock_guard<std::mutex> lock(lane.mutex);
      if (run) lane.busy = false;
      --lane.alive;
    }
    lane.changed.notify_all();
  }).detach();
  m_poll.start();
}

bool CDetectSearch::Cancel() {
  if (!m_job) return false;
  m_job->cancel.store(true);
  {
    // Wakes the job if it waits for the one before it; taken only for the
    // waiter's instant between looking and sleeping.
    Lane& lane = TheLane();
    std::lock_guard<std::mutex> lock(lane.mutex);
  }
  TheLane().changed.notify_all();
  m_poll.stop();
  m_job.reset();
  m_progress = nullptr;
  m_done = nullptr;
  return true;
}

void CDetectSearch::Poll() {
  if (!m_job) return;
  if (!m_job->finished.load(std::memory_order_acquire)) {
    if (m_progress) m_progress(m_job->permille.load() / 1000.0f);
    return;
  }
  if (mayDeliver && !mayDeliver()) return;
  m_poll.stop();
  std::vector<detect::Box> boxes = std::move(m_job->boxes);
  const bool cancelled = m_job->cancel.load();
  m_job.reset();
  Done done = std::move(m_done);
  m_progress = nullptr;
  m_done = nullptr;
  if (!cancelled && done) done(std::move(boxes));
}
