#include "framework/FileDialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>

CFileDialog::CFileDialog(bool openMode, QString defaultExt, QString fileName, QString filter)
    : m_open(openMode),
      m_defaultExt(std::move(defaultExt)),
      m_fileName(std::move(fileName)),
      m_filter(std::move(filter)) {}

QStringList CFileDialog::TranslateFilter(const QString& filter) {
  QStringList out;
  const QStringList parts = filter.split(QLatin1Char('|'));
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    const QString& name = parts[i];
    if (name.isEmpty()) break;
    QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // "*.*" means every file; to Qt it means names with a dot, and in a
    // save dialog it would even become the suffix of the name ("name.*").
    for (QString& pattern : patterns) {
      if (pattern == QLatin1String("*.*")) pattern = QStringLiteral("*");
    }
    // Qt reads the patterns from the last parentheses; the name is shown
    // alone (HideNameFilterDetails) so the user sees it as written.
    out << QStringLiteral("%1 (%2)").arg(name, patterns.join(QLatin1Char(' ')));
  }
  return out;
}

QString CFileDialog::DisplayName(const QString& qtFilter) {
  const int cut = qtFilter.lastIndexOf(QStringLiteral(" ("));
  return cut < 0 ? qtFilter : qtFilter.left(cut);
}

int CFileDialog::DoModal() {
  QFileDialog dlg(QApplication::activeWindow());
  dlg.setOption(QFileDialog::DontUseNativeDialog, true);
  dlg.setOption(QFileDialog::HideNameFilterDetails, true);
  dlg.setAcceptMode(m_open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  // Qt's dialog checks that a chosen file exists by its name as text, which
  // fails for names that are not valid UTF-8; the program opens what was
  // chosen and says itself when it is not there.
  dlg.setFileMode(QFileDialog::AnyFile);
  const QStringList filters = TranslateFilter(m_filter);
  dlg.setNameFilters(filters);
  if (m_nFilterIndex >= 1 && m_nFilterIndex <= filters.size()) {
    dlg.selectNameFilter(filters[m_nFilterIndex - 1]);
  }
  if (!m_defaultExt.isEmpty()) dlg.setDefaultSuffix(m_defaultExt);
  // A name typed without an extension gets that of the type chosen in the
  // dialog (its first pattern); a choice of every file keeps the default.
  QObject::connect(&dlg, &QFileDialog::filterSelected, &dlg, [this, &dlg, filters](const QString& chosen) {
    QString suffix = m_defaultExt;
    for (const QString& filter : filters) {
      if (filter != chosen && DisplayName(filter) != chosen) continue;
      const int open = filter.lastIndexOf(QLatin1Char('(')), close = filter.lastIndexOf(QLatin1Char(')'));
      const QString first = filter.mid(open + 1, close - open - 1).section(QLatin1Char(' '), 0, 0);
      if (first.startsWith(QLatin1String("*.")) && first.size() > 2 && first.indexOf(QLatin1Char('*'), 1) < 0) {
        suffix = first.mid(2);
      }
    }
    if (!suffix.isEmpty()) dlg.setDefaultSuffix(suffix);
  });
  if (m_fileName.isEmpty() && !m_initialFolder.isEmpty()) dlg.setDirectory(m_initialFolder);
  if (!m_fileName.isEmpty()) {
    const QFileInfo info(m_fileName);
    if (!info.path().isEmpty() && info.path() != QLatin1String(".")) dlg.setDirectory(info.absolutePath());
    dlg.selectFile(info.fileName());
  }
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return 0;
  m_path = QFileInfo(dlg.selectedFiles().front()).absoluteFilePath();
  // With the details hidden the dialog reports the shown name only.
  const QString chosen = dlg.selectedNameFilter();
  m_nFilterIndex = 0;
  for (int i = 0; i < filters.size(); ++i) {
    if (filters[i] == chosen || DisplayName(filters[i]) == chosen) m_nFilterIndex = i + 1;
  }
  return 1;
}
