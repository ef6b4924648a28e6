#pragma once
// Helpers shared by the test programs.
#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

class QFileDialog;

namespace testing_support {

// Makes the home, configuration and runtime folders ctest names for this
// program (the runtime folder private, as Qt wants it).
void PrepareHomes();

// The shared test data folder (PngSuite and friends), or empty when absent.
QString TestDataDir();

// A fresh temporary folder for one test, removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  QString path() const { return m_path; }
  QString file(const QString& name) const { return m_path + QLatin1Char('/') + name; }

 private:
  QString m_path;
};

// Answers the modal dialogs that open while `action` runs: every message box
// is recorded (its text) and answered with the next button of `answers`
// ("OK", "Yes", "No", "Cancel"; "OK" when the list runs out). A file dialog
// gets `fileDialog`, which may inspect it and must accept or reject it
// (rejected when no handler is given).
struct DialogLog {
  QStringList messages;       // texts of the message boxes, in order
  QStringList icons;          // "warning", "question", ... for each box
  QStringList captions;
  int fileDialogs = 0;
};
DialogLog RunWithDialogs(const std::function<void()>& action, QStringList answers = {},
                         std::function<void(QFileDialog*)> fileDialog = {});

// Types `path` into a file dialog's name box and presses its OK button, as a
// user would.
void AcceptFileDialog(QFileDialog* dialog, const QString& path);

// The bytes of `image` written as `format` (at quality 100: WebP lossless).
QByteArray EncodeImage(const QImage& image, const char* format);

// A small picture with a distinct colour in each pixel, so that turns and
// mirrors are told apart.
QImage PatternImage(int width, int height);

// Keeps every long step (RunBusy) open after its work until Release() or the
// end of the scope, so a test watches the step while it runs however fast
// the machine is. A step never released goes on after two minutes, so a
// broken test fails rather than hangs.
class BusyHold {
 public:
  BusyHold();
  ~BusyHold();
  BusyHold(const BusyHold&) = delete;
  BusyHold& operator=(const BusyHold&) = delete;
  void Release() { m_released->store(true); }

 private:
  std::shared_ptr<std::atomic<bool>> m_released = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace testing_support
