/*
 * Keeps the user's word list in a text file and lets a dialog edit it. The file is the one link
 * between dialog and searches: accepting parses the edited text, writes the file, then loads the
 * searches from it. Text from the file and from the edit box goes through the same
 * detect::ParseWordList.
 */
#include "dialogs/WordListDialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QSettings>
#include <QVBoxLayout>

#include "detect/Private.h"
#include "framework/MessageBox.h"
#include "resources/ids.h"
#include "resources/strings.h"

namespace {

// A list of names is a few kilobytes; a file far larger is no list of ours.
constexpr qint64 kMaxListBytes = 1 << 20;

}  // namespace

QString WordListPath() {
  // Built only to learn the settings folder; no setting is read or written here.
  const QSettings settings(QStringLiteral("Brindlewick"), QStringLiteral("Velmora"));
  return QFileInfo(settings.fileName()).absolutePath() + QStringLiteral("/velmora-words.txt");
}

QStringList ReadWordList() {
  QFile file(WordListPath());
  // A missing or oversized file gives an empty list, and the same limit caps the read below.
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxListBytes) return {};
  QStringList words;
  for (const std::string& w : detect::ParseWordList(file.read(kMaxListBytes).toStdString())) {
    words << QString::fromStdString(w);
  }
  return words;
}

bool WriteWordList(const QStringList& words) {
  const QString path = WordListPath();
  // QSaveFile does not create folders, so the folder must exist before it opens.
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  // Names are private too: only the user reads the list.
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  QByteArray text;
  for (const QString& w : words) text += w.toUtf8() + '\n';
  // After a short write commit is skipped, and QSaveFile then leaves the previous list in place.
  // An empty list passes as 0 == 0 and commits an empty file.
  return file.write(text) == text.size() && file.commit();
}

void LoadWordListForSearches() {
  std::vector<std::string> words;
  for (const QString& w : ReadWordList()) words.push_back(w.toStdString());
  detect::SetUserWords(std::move(words));
}

CWordListDialog::CWordListDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(LoadString(ids::IDS_WORDS_TITLE));
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(LoadString(ids::IDS_WORDS_PROMPT), this);
  label->setWordWrap(true);
  layout->addWidget(label);
  m_edit = new QPlainTextEdit(this);
  m_edit->setObjectName(QStringLiteral("words"));
  m_edit->setTabChangesFocus(true);
  m_edit->setPlainText(ReadWordList().join(QLatin1Char('\n')));
  label->setBuddy(m_edit);
  layout->addWidget(m_edit);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CWordListDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CWordListDialog::reject);
  layout->addWidget(buttons);
  resize(sizeHint().expandedTo(QSize(360, 300)));
}

void CWordListDialog::accept() {
  QStringList words;
  for (const std::string& w : detect::ParseWordList(m_edit->toPlainText().toStdString())) {
    words << QString::fromStdString(w);
  }
  if (!WriteWordList(words)) {
    AfxMessageBox(LoadString(ids::IDS_WORDS_SAVE_FAILED).arg(WordListPath()));
    // Returning before QDialog::accept keeps the dialog open with the typed text, and the searches
    // are not reloaded.
    return;
  }
  LoadWordListForSearches();
  QDialog::accept();
}
