#include "test_support.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QImageWriter>
#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <chrono>
#include <memory>
#include <thread>

#include "framework/BusyWork.h"

namespace testing_support {

void PrepareHomes() {
  for (const char* var : {"XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "HOME"}) {
    const QString dir = qEnvironmentVariable(var);
    // An unset or empty variable is skipped, so no folder is made for it.
    if (dir.isEmpty()) continue;
    QDir().mkpath(dir);
    if (qstrcmp(var, "XDG_RUNTIME_DIR") == 0) {
      QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
  }
}

QString TestDataDir() {
  QString dir = qEnvironmentVariable("VELMORA_TESTDATA");
  if (dir.isEmpty()) dir = QStringLiteral(VELMORA_SOURCE_DIR "/../shared/testdata");
  return QDir(dir).exists() ? QDir(dir).absolutePath() : QString();
}

TempDir::TempDir() {
  // The random UUID keeps test programs running at the same time out of each other's folders.
  m_path = QDir::temp().absoluteFilePath(QStringLiteral("velmora-test-") +
                                         QUuid::createUuid().toString(QUuid::WithoutBraces));
  QDir().mkpath(m_path);
}

TempDir::~TempDir() {
  // Read-only folders made by a test must become writable before removal.
  QDir dir(m_path);
  QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile::setPermissions(dir.absoluteFilePath(sub),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  dir.removeRecursively();
}

// Must run on the GUI thread, since the timer fires only when `action` enters an event loop, as a
// modal exec() does.
DialogLog RunWithDialogs(const std::function<void()>& action, QStringList answers,
                         std::function<void(QFileDialog*)> fileDialog) {
  DialogLog log;
  QTimer timer;
  timer.setInterval(5);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      // The box stays the active modal until its queued click lands, so without this mark a later
      // tick could log it twice and use up a second answer.
      if (box->property("velmora_answered").toBool()) return;
      box->setProperty("velmora_answered", true);
      log.messages << box->text();
      log.captions << box->windowTitle();
      switch (box->icon()) {
        case QMessageBox::Warning: log.icons << "warning"; break;
        case QMessageBox::Question: log.icons << "question"; break;
        case QMessageBox::Information: log.icons << "information"; break;
        case QMessageBox::Critical: log.icons << "critical"; break;
        default: log.icons << "none"; break;
      }
      // With answers {"No"} and two boxes, the first gets No and the second OK; unrecognised text
      // also counts as OK.
      const QString answer = answers.isEmpty() ? QStringLiteral("OK") : answers.takeFirst();
      QMessageBox::StandardButton which = QMessageBox::Ok;
      if (answer == "Yes") which = QMessageBox::Yes;
      else if (answer == "No") which = QMessageBox::No;
      else if (answer == "Cancel") which = QMessageBox::Cancel;
      QAbstractButton* button = box->button(which);
      if (!button) button = box->buttons().value(0);
      QTimer::singleShot(0, button, &QAbstractButton::click);
    } else if (auto* dlg = qobject_cast<QFileDialog*>(modal)) {
      if (dlg->property("velmora_answered").toBool()) return;
      dlg->setProperty("velmora_answered", true);
      ++log.fileDialogs;
      QPointer<QFileDialog> guard(dlg);
      // Queued, so the timer's slot has returned before the handler runs and the timer is free to
      // answer a box the handler itself raises.
      QTimer::singleShot(0, dlg, [guard, fileDialog] {
        if (!guard) return;
        if (fileDialog) fileDialog(guard);
        else guard->reject();
      });
    }
  });
  timer.start();
  action();
  timer.stop();
  return log;
}

void AcceptFileDialog(QFileDialog* dialog, const QString& path) {
  if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
    edit->setText(path);
  } else {
    dialog->selectFile(path);
  }
  // accept() is protected in QFileDialog, but as a slot it can be invoked by name.
  QMetaObject::invokeMethod(dialog, "accept");
}

QByteArray EncodeImage(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.setQuality(100);
  EXPECT_TRUE(writer.write(image)) << format << ": " << writer.errorString().toStdString();
  return bytes;
}

QImage PatternImage(int width, int height) {
  QImage img(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Pixel (0,0) is (0, 7, 100) and (1,0) is (37, 7, 113). Green fixes the row and red then the
      // column, as 53 and 37 are odd, so colours stay distinct up to 256 × 256.
      img.setPixel(x, y, qRgb((x * 37 + y * 11) & 0xFF, (y * 53 + 7) & 0xFF, (x * 13 + y * 29 + 100) & 0xFF));
    }
  }
  return img;
}

BusyHold::BusyHold() {
  // The hook holds its own reference to the flag, so a step still waiting can read it after the
  // BusyHold is gone.
  SetBusyHoldForTesting([released = m_released] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!released->load() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
}

BusyHold::~BusyHold() {
  Release();
  SetBusyHoldForTesting({});
}

}  // namespace testing_support
