/*
 * Runs the chosen detectors over one picture on a worker thread and hands the boxes back on the
 * thread that started the search. Start makes a job that both threads share; the worker fills it
 * through Search, and a timer has Poll read its progress and its end. The threads meet only in the
 * job's atomics and in its boxes, which the starting thread touches after `finished` is set.
 * Cancel and Poll both join the worker before they drop the job, so one search runs at a time.
 */
#include "view/DetectSearch.h"

#include <algorithm>

#include "detect/Private.h"
#include "detect/Strokes.h"
#include "document/BitmapHolder.h"

namespace {

constexpr int kPollMs = 50;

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

std::vector<detect::Box> CDetectSearch::Search(const detect::PictureView& picture, unsigned kinds,
                                               const std::atomic<bool>* cancel,
                                               const std::function<void(float)>& share) {
  std::vector<detect::Box> boxes;
  float total = 0, before = 0;
  // With kFindAll the total is 1 + 1 + 8 = 10: faces end at 0.1, codes at 0.2, and text half done
  // gives (2 + 4) / 10 = 0.6.
  for (unsigned k : {kFindFaces, kFindCodes, kFindText, kFindPrivate, kFindStrokes}) total += (kinds & k) ? Weight(k) : 0.0f;
  if (total <= 0) return boxes;
  // The quick ones first: their frames are the likelier ones to be waited for.
  for (unsigned k : {kFindFaces, kFindCodes, kFindText, kFindPrivate, kFindStrokes}) {
    if (!(kinds & k)) continue;
    // A cancel between detectors keeps the boxes found so far.
    if (cancel && cancel->load()) break;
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
  // The earlier search is already gone here, and `done` is never called for a null picture.
  if (!picture || picture->bitmap.isNull()) return;
  auto job = std::make_shared<Job>();
  job->picture = std::move(picture);
  job->kinds = kinds;
  m_job = job;
  m_progress = std::move(progress);
  m_done = std::move(done);
  // The worker holds the job, and through it the picture, which nothing
  // changes once loaded: what it reads stays as it was when it started.
  m_thread = std::thread([job] {
    const QImage& bitmap = job->picture->bitmap;
    detect::PictureView view;
    view.bgrx = bitmap.constBits();
    view.width = bitmap.width();
    view.height = bitmap.height();
    view.stride = bitmap.bytesPerLine();
    job->boxes = Search(view, job->kinds, &job->cancel,
                        [&job](float share) { job->permille.store(int(share * 1000.0f)); });
    // The release pairs with the acquire in Poll, so whoever sees true also sees the complete
    // boxes.
    job->finished.store(true, std::memory_order_release);
  });
  m_poll.start();
}

bool CDetectSearch::Cancel() {
  if (!m_job) return false;
  m_job->cancel.store(true);
  m_poll.stop();
  // Blocks until the worker returns. Start relies on this: assigning to a std::thread that is
  // still joinable ends the program.
  if (m_thread.joinable()) m_thread.join();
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
  // The job stays as it is, so Running() remains true and the next tick asks again.
  if (mayDeliver && !mayDeliver()) return;
  m_poll.stop();
  m_thread.join();
  std::vector<detect::Box> boxes = std::move(m_job->boxes);
  const bool cancelled = m_job->cancel.load();
  m_job.reset();
  // Members are emptied before the call, so `done` may itself call Start without its new job or
  // callbacks being wiped afterwards.
  Done done = std::move(m_done);
  m_progress = nullptr;
  m_done = nullptr;
  if (!cancelled && done) done(std::move(boxes));
}
