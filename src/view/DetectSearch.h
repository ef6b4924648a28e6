#pragma once
// One search for things to hide, on a thread of its own. The user-interface
// thread starts it, may cancel it, and hears of its end from a timer of its
// own: no signal crosses threads, and the worker owns everything it reads.
#include <QObject>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "detect/Detect.h"

class CBitmapHolder;

// What a search looks for, or-ed together.
enum DetectKinds : unsigned { kFindFaces = 1, kFindText = 2, kFindCodes = 4, kFindAll = 7, kFindPrivate = 8, kFindStrokes = 16 };

class CDetectSearch : public QObject {
  Q_OBJECT
 public:
  explicit CDetectSearch(QObject* parent = nullptr);
  // Cancels a running search and waits for its thread.
  ~CDetectSearch() override;

  // Called on the user-interface thread: with the share done (0..1) while
  // the search runs; with what was found at its end, unless cancelled.
  using Progress = std::function<void(float)>;
  using Done = std::function<void(std::vector<detect::Box>)>;
  // Cancels any search still running, then searches `picture` (kept alive
  // by the search until it ends) for `kinds`.
  void Start(std::shared_ptr<const CBitmapHolder> picture, unsigned kinds, Progress progress, Done done);
  // Stops the search and waits for its thread; nothing is delivered. True
  // when a search was running.
  bool Cancel();
  bool Running() const { return m_job != nullptr; }

  // Whether the end may be delivered now; when false, the timer asks again
  // later (a modal step or a drag is under way).
  std::function<bool()> mayDeliver;

  // Runs the detectors of `kinds` over `picture` here and now; `share`
  // gets the share done. What the worker thread runs, and the benchmarks.
  static std::vector<detect::Box> Search(const detect::PictureView& picture, unsigned kinds,
                                         const std::atomic<bool>* cancel,
                                         const std::function<void(float)>& share);

 private:
  struct Job;
  void Poll();
  std::shared_ptr<Job> m_job;
  std::thread m_thread;
  QTimer m_poll;
  Progress m_progress;
  Done m_done;
};
