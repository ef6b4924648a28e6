#include "framework/WinApp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <sys/stat.h>

#include "framework/DocTemplate.h"

namespace {
CWinApp* g_app = nullptr;
const char kRecentSection[] = "Recent File List";
}  // namespace

CWinApp* AfxGetApp() { return g_app; }

CWinApp::CWinApp() { g_app = this; }

CWinApp::~CWinApp() {
  m_pDocTemplate.reset();
  if (g_app == this) g_app = nullptr;
}

namespace {

// The settings file is read only when it is a regular file (or a link to
// one) or not there at all: opening a named pipe for reading waits for a
// writer, for ever, and a device or socket is no settings file either.
// Anything else in its place is ignored: the defaults hold and nothing is
// written or removed there.
std::unique_ptr<QSettings> OpenProfile(const QString& company, const QString& app) {
  const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                       QLatin1Char('/') + company + QLatin1Char('/') + app + QStringLiteral(".conf");
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode)) return nullptr;
  // This file alone: the shared fallbacks Qt would read as well (a file per
  // maker, the system's folders) could be pipes too.
  return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

}  // namespace

void CWinApp::SetRegistryKey(const QString& company) {
  m_pszRegistryKey = company;
  m_profile = OpenProfile(company, m_pszAppName);
}

void CWinApp::LoadStdProfileSettings(int count) {
  m_maxRecentFiles = count;
  m_recentFiles.clear();
  if (!m_profile) return;
  for (int i = 1; i <= count; ++i) {
    const QString key = QStringLiteral("%1/File%2").arg(QLatin1String(kRecentSection)).arg(i);
    const QString path = m_profile->value(key).toString();
    if (!path.isEmpty()) m_recentFiles << path;
  }
}

int CWinApp::GetProfileInt(const QString& section, const QString& entry, int defaultValue) const {
  if (!m_profile) return defaultValue;
  bool ok = false;
  const int value = m_profile->value(section + QLatin1Char('/') + entry).toInt(&ok);
  return ok ? value : defaultValue;
}

QString CWinApp::SettingsFileName() const { return m_profile ? m_profile->fileName() : QString(); }

void CWinApp::AddToRecentFileList(const QString& path) {
  if (m_maxRecentFiles <= 0) return;
  const QString full = QFileInfo(path).absoluteFilePath();
  m_recentFiles.removeAll(full);
  m_recentFiles.prepend(full);
  while (m_recentFiles.size() > m_maxRecentFiles) m_recentFiles.removeLast();
  m_recentChanged = true;
}

int CWinApp::ExitInstance() {
  // The recent-file list goes back to the settings only when it changed, so
  // a run that opened nothing leaves the settings file untouched.
  if (m_profile && m_recentChanged) {
    m_profile->remove(QLatin1String(kRecentSection));
    for (int i = 0; i < m_recentFiles.size(); ++i) {
      m_profile->setValue(QStringLiteral("%1/File%2").arg(QLatin1String(kRecentSection)).arg(i + 1),
                          m_recentFiles[i]);
    }
    m_profile->sync();
    m_recentChanged = false;
  }
  return 0;
}

void CWinApp::Unregister() {
  if (!m_profile) return;
  const QString file = m_profile->fileName();
  m_profile->clear();
  m_profile.reset();  // nothing is written back after this
  QFile::remove(file);
  // The company folder goes too once nothing else of the maker is left in it.
  const QFileInfo info(file);
  QDir companyDir = info.absoluteDir();
  if (companyDir.exists() && companyDir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
    companyDir.rmdir(companyDir.absolutePath());
  }
  m_profile = OpenProfile(m_pszRegistryKey, m_pszAppName);
}

void CWinApp::AddDocTemplate(CSingleDocTemplate* t) { m_pDocTemplate.reset(t); }

void CWinApp::OnFileNew() {
  if (m_pDocTemplate) m_pDocTemplate->OpenDocumentFile(QString(), true);
}

CDocument* CWinApp::OpenDocumentFile(const QString& path) {
  return m_pDocTemplate ? m_pDocTemplate->OpenDocumentFile(path, true) : nullptr;
}
