#include "app/KelvoApp.h"

#include <QApplication>
#include <QGuiApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QSettings>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTranslator>
#include <QUrl>
#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <string>

#if !defined(Q_OS_WIN)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "app/AboutDlg.h"
#include "app/MainFrame.h"
#include "app/BlurLevelCommand.h"
#include "document/ImageExtensions.h"
#include "document/KelvoDoc.h"
#include "framework/CmdUI.h"
#include "framework/DocTemplate.h"
#include "framework/FileDialog.h"
#include "framework/MessageBox.h"
#include "resources/ids.h"
#include "resources/strings.h"
#include "transfer/PasteDrop.h"
#include "view/KelvoView.h"

CKelvoApp* TheApp() { return static_cast<CKelvoApp*>(AfxGetApp()); }

CKelvoApp::CKelvoApp(QStringList arguments) : m_arguments(std::move(arguments)) {
  deleteSettingsOnExit = 1;
  gdiplusStarted = 0;
  m_pszAppName = LoadString(ids::IDS_APP_TITLE);
}

CKelvoApp::~CKelvoApp() = default;

bool CKelvoApp::InitInstance() {
  // The image plugins and the blur's workers are ready with QApplication.
  gdiplusStarted = 1;
#if defined(SIGXFSZ)
  // Under a file-size limit a write past it must fail as any failed write
  // does (the save reports it, the copy keeps the image data), not end the
  // program with the user's unsaved work.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  SetRegistryKey(QStringLiteral("Brindlewick"));
  LoadStdProfileSettings(4);
  const QString section = QStringLiteral("Settings");
  backgroundR = GetProfileInt(section, QStringLiteral("BackGround_R"), 219);
  backgroundG = GetProfileInt(section, QStringLiteral("BackGround_G"), 215);
  backgroundB = GetProfileInt(section, QStringLiteral("BackGround_B"), 213);
  deleteSettingsOnExit = GetProfileInt(section, QStringLiteral("DeleteSettingsOnExit"), 1);
  // What the file dialogs of this run remember goes with the settings.
  if (deleteSettingsOnExit != 0) NoteQtDialogSettings();

  AddDocTemplate(new CSingleDocTemplate(
      LoadString(ids::IDR_MAINFRAME), [] { return new CKelvoDoc; },
      [this]() -> CFrameWnd* {
        auto* frame = new CMainFrame;
        if (!frame->OnCreate()) {
          delete frame;
          return nullptr;
        }
        return frame;
      },
      [this](CFrameWnd* frame) -> CView* {
        auto* main = static_cast<CMainFrame*>(frame);
        auto* view = new CKelvoView(main);
        view->SetDialogBar(main->DialogBar());
        view->backgroundRgb = BackgroundRgb();
        main->SetView(view);
        return view;
      }));

  // Qt's own texts (Yes/No/Cancel, the file dialogs) in the program's
  // language, once per process.
  static QTranslator* qtTexts = nullptr;
  if (!qtTexts) {
    qtTexts = new QTranslator(QCoreApplication::instance());
    if (qtTexts->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
      QCoreApplication::installTranslator(qtTexts);
    }
  }

  // One optional picture path on the command line.
  const QString path = ParseCommandLine(m_arguments).path;
  CDocument* doc = path.isEmpty() ? (OnFileNew(), DocTemplate()->Document())
                                  : OpenDocumentFile(path);
  if (!doc || !DocTemplate()->Frame()) return false;
  // The template knows its frame only once the factory has returned.
  RegisterCommands();
  RegisterBlurLevelCommand(MainFrame(), View());
  DocTemplate()->Frame()->show();
  return true;
}

namespace {

// Qt's file dialog remembers the folders visited (and its own layout) in
// Qt's shared settings file in the user's configuration folder.
QString QtDialogSettingsPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/QtProject.conf");
}

// Qt's settings file as it was before the run, kept on disk for as long as
// the program runs: a run that ends without a chance to put the file back
// (killed, the machine switched off) leaves it to the next start. "0" for
// no file, or "1" and the file's bytes.
QString KeptQtDialogSettingsPath() { return QtDialogSettingsPath() + QStringLiteral(".velmora-kept"); }

// Putting the settings back when the program is ended by a signal (log-out
// and shutdown send SIGTERM, a closed terminal SIGHUP) or when Qt ends it
// with exit() because its X connection broke. All of it is prepared while
// the program runs, so that the handler only calls what a signal handler
// may call: no allocation, no locks, no Qt.
struct EndingRescue {
  std::string qtSettings, qtSettingsTemp, kept;  // file names as the system spells them
  std::string contents;                          // Qt's file as it was
  bool present = false;                          // whether there was one
  int mode = 0600;
  std::string profile, profileFolder;  // the program's own settings, when they go at the end
  volatile sig_atomic_t armed = 0;
};
EndingRescue g_rescue;

#if !defined(Q_OS_WIN)
void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= std::size_t(n);
  }
}

void RescueSettings() {
  if (!g_rescue.armed) return;
  g_rescue.armed = 0;
  if (!g_rescue.present) {
    ::unlink(g_rescue.qtSettings.c_str());
  } else {
    ::unlink(g_rescue.qtSettingsTemp.c_str());
    const int fd = ::open(g_rescue.qtSettingsTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                          g_rescue.mode);
    if (fd >= 0) {
      WriteAll(fd, g_rescue.contents.data(), g_rescue.contents.size());
      ::close(fd);
      ::rename(g_rescue.qtSettingsTemp.c_str(), g_rescue.qtSettings.c_str());
    }
  }
  ::unlink(g_rescue.kept.c_str());
  if (!g_rescue.profile.empty()) {
    ::unlink(g_rescue.profile.c_str());
    ::rmdir(g_rescue.profileFolder.c_str());  // only when nothing else is in it
  }
}

#else
void RescueSettings() {}  // ended by the system, a Windows program gets no signal to act on
#endif

void OnEndingSignal(int signal) {
  const int saved = errno;
  RescueSettings();
  errno = saved;
  // Ended as the signal ends a program, so that whoever sent it sees so.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void InstallEndingHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::atexit(RescueSettings);
#if !defined(Q_OS_WIN)
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
#endif
}

// Writes `bytes` to `path` through a file beside it, so that a reader
// never sees half of it; false when it could not.
bool ReplaceFile(const QString& path, const QByteArray& bytes) {
  QSaveFile out(path);
  return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit();
}

}  // namespace

void CKelvoApp::NoteQtDialogSettings() {
  const QString path = QtDialogSettingsPath();
  // A run that could not put the file back left what it kept.
  QFile kept(KeptQtDialogSettingsPath());
  const QFileInfo keptInfo(kept.fileName());
  if (keptInfo.isFile() && keptInfo.size() <= (1 << 20) + 1 && kept.open(QIODevice::ReadOnly)) {
    const QByteArray record = kept.readAll();
    kept.close();
    if (record == "0") {
      QFile::remove(path);
    } else if (record.startsWith('1')) {
      QFile current(path);
      if (!(current.open(QIODevice::ReadOnly) && current.readAll() == record.mid(1))) ReplaceFile(path, record.mid(1));
    }
    QFile::remove(kept.fileName());
  }

  // Only a small regular file is kept aside; anything else is left alone.
  const QFileInfo info(path);
  m_qtDialogSettingsKnown = true;
  m_qtDialogSettings.reset();
  if (info.exists()) {
    QFile file(info.filePath());
    if (!info.isFile() || info.size() > (1 << 20) || !file.open(QIODevice::ReadOnly)) {
      m_qtDialogSettingsKnown = false;
      return;
    }
    m_qtDialogSettings = file.readAll();
  }
  if (!ReplaceFile(kept.fileName(), m_qtDialogSettings ? "1" + *m_qtDialogSettings : QByteArray("0"))) {
    QFile::remove(kept.fileName());
  }

  g_rescue.armed = 0;
  g_rescue.qtSettings = QFile::encodeName(path).toStdString();
  g_rescue.qtSettingsTemp = g_rescue.qtSettings + ".velmora-new";
  g_rescue.kept = QFile::encodeName(kept.fileName()).toStdString();
  g_rescue.present = m_qtDialogSettings.has_value();
  g_rescue.contents = m_qtDialogSettings ? m_qtDialogSettings->toStdString() : std::string();
#if !defined(Q_OS_WIN)
  struct stat st {};
  g_rescue.mode = m_qtDialogSettings && ::stat(g_rescue.qtSettings.c_str(), &st) == 0 ? int(st.st_mode & 0777) : 0600;
#endif
  if (m_profile) {
    const QFileInfo profile(m_profile->fileName());
    g_rescue.profile = QFile::encodeName(profile.absoluteFilePath()).toStdString();
    g_rescue.profileFolder = QFile::encodeName(profile.absolutePath()).toStdString();
  }
  InstallEndingHandlers();
  g_rescue.armed = 1;
}

void CKelvoApp::RestoreQtDialogSettings() {
  if (!m_qtDialogSettingsKnown) return;
  m_qtDialogSettingsKnown = false;
  g_rescue.armed = 0;
  const QString path = QtDialogSettingsPath();
  if (!m_qtDialogSettings) {
    QFile::remove(path);
  } else {
    QFile file(path);
    if (!(file.open(QIODevice::ReadOnly) && file.readAll() == *m_qtDialogSettings)) {
      file.close();
      ReplaceFile(path, *m_qtDialogSettings);
    }
  }
  QFile::remove(KeptQtDialogSettingsPath());
}

int CKelvoApp::ExitInstance() {
  gdiplusStarted = 0;
  const int code = CWinApp::ExitInstance();
  if (deleteSettingsOnExit != 0) {
    RestoreQtDialogSettings();
    Unregister();
  }
  return code;
}

uint32_t CKelvoApp::BackgroundRgb() const {
  return 0xFF000000u | (uint32_t(backgroundR & 0xFF) << 16) | (uint32_t(backgroundG & 0xFF) << 8) |
         uint32_t(backgroundB & 0xFF);
}

CKelvoDoc* CKelvoApp::Document() const {
  return DocTemplate() ? static_cast<CKelvoDoc*>(DocTemplate()->Document()) : nullptr;
}

CMainFrame* CKelvoApp::MainFrame() const {
  return DocTemplate() ? static_cast<CMainFrame*>(DocTemplate()->Frame()) : nullptr;
}

CKelvoView* CKelvoApp::View() const {
  return DocTemplate() ? static_cast<CKelvoView*>(DocTemplate()->View()) : nullptr;
}

void CKelvoApp::RegisterCommands() {
  CCommandManager* cmds = MainFrame()->Commands();
  cmds->OnCommand(ids::ID_APP_ABOUT, [this] { OnAppAbout(); });
  cmds->OnCommand(ids::ID_FILE_NEW, [this] { OnFileNew(); });
  cmds->OnCommand(ids::ID_FILE_OPEN, [this] { OnFileOpen(); });
  cmds->OnCommand(ids::ID_HOME_PAGE, [this] { OnHomePage(); });
  RegisterPasteCommand(*cmds, *Document());  // the document's command
  cmds->OnCommand(ids::ID_APP_EXIT, [this] {
    if (CMainFrame* frame = MainFrame()) frame->close();
  });
  // Ctrl+Q while a picture is saved or copied quits once that is done.
  cmds->DeferWhileBusy(ids::ID_APP_EXIT);
}

void CKelvoApp::OnAppAbout() {
  CAboutDlg dlg(MainFrame());
  dlg.exec();
}

void CKelvoApp::OnFileOpen() {
  QString filter = LoadString(ids::IDS_OPEN_FILTER);
  filter.replace(QStringLiteral("#IMGFILEEXTS"), ImageExtensionPatterns());
  CFileDialog dlg(true, QString(), QString(), filter);
  // The first time, the folder of the picture shown or of the last one
  // saved, else the user's pictures; never the folder the program was
  // started in (a terminal's, or the desktop's root). Later the dialog
  // itself comes back to where it was last.
  if (!m_openFolderShown) {
    QString folder;
    if (const CKelvoDoc* doc = Document()) folder = doc->LastFolder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
      folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
    dlg.m_initialFolder = folder;
  }
  const int chosen = dlg.DoModal();
  m_openFolderShown = true;
  if (chosen != 1) return;
  OpenDocumentFile(dlg.GetPathName());
}

void CKelvoApp::OnHomePage() {
  const QString address = QStringLiteral(VELMORA_HOME_PAGE) + QLatin1String(kVersionText);
  // Without a browser or an opener nothing would happen at all: give the
  // user the address to open by hand.
  const auto failed = [address] { AfxMessageBox(LoadString(ids::IDS_HOME_PAGE_FAILED).arg(address)); };
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
  // On an X11 or Wayland desktop Qt hands the address to xdg-open and calls
  // it done once xdg-open has started; xdg-open then finds no browser and
  // ends with a failure nobody hears. It is run here, watched without
  // waiting for it: the answer comes back as a signal, and the window goes
  // on meanwhile. (Elsewhere Qt's own answer is the true one.)
  const QString platform = QGuiApplication::platformName();
  if (platform != QLatin1String("xcb") && !platform.startsWith(QLatin1String("wayland"))) {
    if (!QDesktopServices::openUrl(QUrl(address))) failed();
    return;
  }
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (opener.isEmpty()) {
    failed();
    return;
  }
  auto* process = new QProcess(MainFrame());
  // Through a shell that waits for it, so that the browser xdg-open may
  // become is a grandchild: ending the program (which ends the shell)
  // leaves the browser open.
  process->setProgram(QStringLiteral("/bin/sh"));
  process->setArguments({QStringLiteral("-c"), QStringLiteral("\"$0\" \"$1\"; exit $?"), opener, address});
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  QObject::connect(process, &QProcess::finished, process, [process, failed](int code, QProcess::ExitStatus status) {
    process->deleteLater();
    if (status != QProcess::NormalExit || code != 0) failed();
  });
  QObject::connect(process, &QProcess::errorOccurred, process, [process, failed](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    process->deleteLater();
    failed();
  });
  process->start();
#else
  if (!QDesktopServices::openUrl(QUrl(address))) failed();
#endif
}

CommandLine ParseCommandLine(const QStringList& arguments) {
  CommandLine line;
  bool switches = true;
  for (const QString& arg : arguments.mid(1)) {
    if (switches && arg == QLatin1String("--")) {
      switches = false;
    } else if (switches && arg.size() > 1 && arg.startsWith(QLatin1Char('-'))) {
      if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
        if (line.action == CommandLine::Run) line.action = CommandLine::Help;
      } else if (arg == QLatin1String("--version")) {
        if (line.action == CommandLine::Run) line.action = CommandLine::Version;
      } else {
        line.ignored << arg;
      }
    } else if (line.path.isEmpty() && !arg.isEmpty()) {
      line.path = arg;
    }
  }
  return line;
}

QString UsageText() {
  return QString::fromUtf8("使い方: velmora [--help] [--version] [--] [画像ファイル]");
}
