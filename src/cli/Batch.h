#pragma once
// One picture of a batch, and the whole batch: what the command line does
// between the options and the exit status. No widgets: the picture is read,
// searched, composed and written with the window's own code.
#include <QRect>
#include <QtGlobal>
#include <atomic>
#include <condition_variable>
#include <QString>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "cli/FramesFile.h"
#include "cli/Options.h"
#include "document/BlurFrame.h"

namespace cli {

// One thing a detector found, in picture pixels from the top-left.
struct Found {
  unsigned kind = kFaces;  // one of Kinds
  QString detail;          // the kind of private detail; empty for the others
  bool continued = false;  // a further line of the private detail before it
  QRect box;
  float confidence = 0;
};

struct PictureResult {
  QString file;  // as given
  enum Status { Done, ReadFailed, WriteFailed, Stopped };
  Status status = Done;
  QString reason;  // why it failed, in the program's words
  bool reasonNamesFile = false;  // the reason names the input itself (the window's file messages)
  QString output;  // the file written (--hide)
  int width = 0, height = 0;
  std::vector<Found> found;
  std::vector<BlurFrame> frames;  // what is (or would be) hidden, image coordinates
  int faces = 0, texts = 0, codes = 0, privates = 0;  // as the window counts them: a line of text once
  std::vector<int> details;  // private details by detect::Detail
  std::vector<QRect> readable;  // words a blur or a mosaic over the frames would leave readable (--check)
  bool FoundAny() const { return faces + texts + codes + privates > 0; }
};

// How many pictures may be open at once: no more than fit the memory that
// was free at the start. One picture may always run alone; the decoder's
// own check then refuses one that does not fit at all.
class MemoryGate {
 public:
  explicit MemoryGate(qint64 budget) : m_budget(budget) {}
  // Waits until `bytes` fit beside what the others hold, and takes them.
  void Acquire(qint64 bytes);
  // Takes `bytes` if they fit now.
  bool TryAcquire(qint64 bytes);
  void Release(qint64 bytes);

 private:
  bool AdmitsLocked(qint64 bytes) const;
  std::mutex m_lock;
  std::condition_variable m_wake;
  qint64 m_budget;
  qint64 m_used = 0;
};

// The outputs of one run, so that two pictures never write one file.
class OutputClaims {
 public:
  // False when `path` was claimed before.
  bool Claim(const QString& path);

 private:
  std::mutex m_lock;
  std::set<QString> m_claimed;
};

// The name --hide writes `input` to.
QString OutputPathFor(const Options& options, const QString& input);

// Reads, searches, hides and writes one picture. `given` are the frames
// the frames file gives for it (or null). When `stop` is set meanwhile, the
// search ends early and nothing is written (Stopped).
PictureResult ProcessPicture(const Options& options, const QString& file, const FramesEntry* given,
                             OutputClaims& claims, const std::atomic<bool>* stop = nullptr);

// The whole run: names from the arguments and standard input, pictures in
// parallel within the memory free, progress, failures, the summary, the
// report. Ctrl+C (SIGINT, SIGTERM) stops it between steps: the pictures
// being written are finished, no further one is started, and the status is
// 130. The exit status.
int RunBatch(const Options& options);

}  // namespace cli
