#pragma once
// One search for things to hide, on a thread of its own. The user-interface
// thread starts it, may cancel it, and hears of its end from a timer of its
// own: no signal crosses threads, and the worker owns everything it reads.
// The user-interface thread never waits for the worker: a cancelled search
// is let go and ends on its own thread, however long its detector takes to
// notice, and the next search waits there (not here) until it has, so at
// most one abandoned search works at a time.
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
  // Cancels a running search; its thread ends on its own.
  ~CDetectSearch() override;

  // Called on the user-interface thread: with the share done (0..1) while
  // the search runs; with what was found at its end, unless cancelled.
  using Progress = std::function<void(float)>;
  using Done = std::function<void(std::vector<detect::Box>)>;
  // Cancels any search still running, then searches `picture` (kept alive
  // by the search until it ends) for `kinds`.
  void Start(std::shared_ptr<const CBitmapHolder> picture, unsigned kinds, Progress progress, Done done);
  // Stops the search at once, without waiting for its thread; nothing is
  // delivered. True when a search was running.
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

  // Searches' threads alive now, running or waiting for the one before.
  static int ThreadsAlive();
  // Waits up to `ms` for every search's thread to end; true when none is
  // left. For the end of the program: its libraries' statics go then.
  static bool WaitForThreads(int ms);

#ifdef VELMORA_SEARCH_HOLD
  // Test builds only: called on the worker before each detector of `kind`
  // (one of DetectKinds) runs, with the search's stop request, so a test
  // can hold a search open at a known point, as long as it likes.
  static std::function<void(unsigned kind, const std::atomic<bool>& cancel)> hold;
#endif

 private:
  struct Job;
  void Poll();
  std::shared_ptr<Job> m_job;
  QTimer m_poll;
  Progress m_progress;
  Done m_done;
};
