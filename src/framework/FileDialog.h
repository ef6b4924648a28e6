#pragma once
#include <QString>
#include <QStringList>

// A file dialog driven by a "name|pattern|name|pattern||" filter string.
// Open mode picks an existing file; save mode proposes a name, adds the
// default extension to a name typed without one and asks before
// overwriting an existing file.
class CFileDialog {
 public:
  CFileDialog(bool openMode, QString defaultExt, QString fileName, QString filter);

  // 1 when the user pressed OK, 0 otherwise.
  int DoModal();
  QString GetPathName() const { return m_path; }

  int m_nFilterIndex = 1;  // 1-based choice shown first; after OK, the one chosen
  QString m_initialFolder;  // the folder shown first when no file name is given; empty: the dialog's own choice

  // The Qt name filters for a "name|pattern|...||" string: each shows the
  // name as it stands and filters by the ";"-separated patterns.
  static QStringList TranslateFilter(const QString& filter);
  // The name a Qt filter shows with its details hidden.
  static QString DisplayName(const QString& qtFilter);

 private:
  bool m_open;
  QString m_defaultExt;
  QString m_fileName;
  QString m_filter;
  QString m_path;
};
