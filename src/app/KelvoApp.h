#pragma once
#include <QByteArray>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "framework/WinApp.h"

class CKelvoDoc;
class CMainFrame;
class CKelvoView;

// The application: start-up (settings, the document template, the command
// line) and shut-down (the settings deleted unless told otherwise).
class CKelvoApp : public CWinApp {
 public:
  explicit CKelvoApp(QStringList arguments = {});
  ~CKelvoApp() override;

  bool InitInstance() override;
  int ExitInstance() override;

  // The background colour around the picture, each part cut to its low byte.
  uint32_t BackgroundRgb() const;

  CKelvoDoc* Document() const;
  CMainFrame* MainFrame() const;
  CKelvoView* View() const;

  // The application's commands.
  void OnAppAbout();
  void OnFileOpen();
  void OnHomePage();

  int32_t backgroundR = 219;
  int32_t backgroundG = 215;
  int32_t backgroundB = 213;
  int32_t deleteSettingsOnExit = 1;
  int32_t gdiplusStarted = 0;

 private:
  bool m_openFolderShown = false;  // the Open dialog was shown once this run
  void RegisterCommands();
  // Qt's own settings file, as it was before this run: its file dialogs
  // write to it, and with the program's settings it is put back at the end.
  void NoteQtDialogSettings();
  void RestoreQtDialogSettings();
  QStringList m_arguments;
  bool m_qtDialogSettingsKnown = false;
  std::optional<QByteArray> m_qtDialogSettings;  // nullopt: there was none
};

CKelvoApp* TheApp();

// What the command line asks for. Arguments starting with "-" are switches,
// up to a "--"; the first other argument names the picture to open.
struct CommandLine {
  enum Action { Run, Help, Version };
  Action action = Run;
  QString path;          // the picture to open; empty for none
  QStringList ignored;   // switches the program does not know
};
// `arguments` as the program got them, its own name first.
CommandLine ParseCommandLine(const QStringList& arguments);
// The usage line printed for --help.
QString UsageText();

