#pragma once
#include <QSettings>
#include <QString>
#include <QStringList>
#include <memory>

class CSingleDocTemplate;
class CDocument;

// The application: the settings profile, the recent-file list and the one
// document template. Start-up and shut-down are the subclass's.
class CWinApp {
 public:
  CWinApp();
  virtual ~CWinApp();

  virtual bool InitInstance() { return true; }
  virtual int ExitInstance();

  // Selects the per-user settings: QSettings(company, application name).
  void SetRegistryKey(const QString& company);
  // Reads the recent-file list of `count` entries.
  void LoadStdProfileSettings(int count = 4);
  int GetProfileInt(const QString& section, const QString& entry, int defaultValue) const;
  // Deletes every setting of the program, its file and the empty company folder.
  void Unregister();
  QString SettingsFileName() const;

  void AddToRecentFileList(const QString& path);
  const QStringList& RecentFiles() const { return m_recentFiles; }

  void AddDocTemplate(CSingleDocTemplate* t);
  CSingleDocTemplate* DocTemplate() const { return m_pDocTemplate.get(); }

  // New: through the template, which asks to save changes first.
  void OnFileNew();
  CDocument* OpenDocumentFile(const QString& path);

  QString m_pszAppName;    // "Velmora"
  QString m_pszRegistryKey;

 protected:
  std::unique_ptr<QSettings> m_profile;
  std::unique_ptr<CSingleDocTemplate> m_pDocTemplate;
  QStringList m_recentFiles;
  int m_maxRecentFiles = 0;
  bool m_recentChanged = false;
};

CWinApp* AfxGetApp();
