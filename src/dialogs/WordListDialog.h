#pragma once
// 検出 ▸ 隠す言葉: the user's own words (names, places, project names) that
// 個人情報を探す frames wherever it reads them. They are kept in a file of
// their own beside the settings, one word or phrase a line, so that the
// settings' removal at exit never takes the list with it.
#include <QDialog>
#include <QString>
#include <QStringList>

class QPlainTextEdit;

// The list's file: velmora-words.txt in the folder of the settings file.
QString WordListPath();
// The words the file holds (none when it is missing or unreadable).
QStringList ReadWordList();
// Writes the list whole or not at all: a reader never sees half of it.
bool WriteWordList(const QStringList& words);
// Hands the file's words to the searches; true when the file was read or
// is absent.
void LoadWordListForSearches();

class CWordListDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CWordListDialog(QWidget* parent = nullptr);
  // Saves the list and closes; stays open with a message when the file
  // cannot be written.
  void accept() override;
  QPlainTextEdit* editor() const { return m_edit; }

 private:
  QPlainTextEdit* m_edit = nullptr;
};
