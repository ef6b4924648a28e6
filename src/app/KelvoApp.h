#pragma once
#include <QStringList>
#include <cstdint>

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
  void RegisterCommands();
  QStringList m_arguments;
};

CKelvoApp* TheApp();
