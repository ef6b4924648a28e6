// The About box over template 100 and the home page command, which hands
// its address to the desktop's browser.
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QSysInfo>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include "app/AboutDlg.h"
#include "app/KelvoApp.h"
#include "app/MainFrame.h"
#include "framework/CmdUI.h"
#include "framework/Controls.h"
#include "resources/ids.h"
#include "test_support.h"

// Failures show texts as text.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

using namespace ids;

namespace {

// Stands in for the browser: records every address handed to the desktop.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  // Qt keeps URL handlers per scheme for the whole process and calls the slot by its name, so
  // "open" has to remain a slot of a moc-processed class. With both schemes registered, an http or
  // https address passed to QDesktopServices ends up here instead of leaving the test.
  UrlCatcher() {
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
  }
  // Unregistering ends the capture with the object's scope: a later test gets the platform's own
  // behaviour back, and Qt is not left calling a destroyed receiver.
  ~UrlCatcher() override {
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
  }
  // Kept in order of arrival with repeats, so comparing it with a one-element list also proves
  // that the address was opened exactly once.
  QStringList urls;
 public slots:
  void open(const QUrl& url) { urls << url.toString(); }
};

const QString kHomePage = QStringLiteral(VELMORA_HOME_PAGE "1.1.0.1");

TEST(AboutBox, ShowsTemplate100WithTheVersionLine) {
  CAboutDlg dlg;
  EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8("バージョン情報"));
  auto* version = GetDlgItemAs<QLabel>(&dlg, IDC_VERSION_LINE);
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->text(),
            QString::fromUtf8("Version 1.1.0.1 (%1ビット版)").arg(int(QSysInfo::WordSize)));
  // The check above builds its text from the word size; on a 64-bit build this one compares with a
  // fully written-out line, so the number's formatting is tested too.
  if (QSysInfo::WordSize == 64) {
    EXPECT_EQ(version->text(), QString::fromUtf8("Version 1.1.0.1 (64ビット版)"));
  }

  QStringList labels;
  bool iconShown = false;
  for (QLabel* label : dlg.findChildren<QLabel*>()) {
    labels << label->text();
    if (!label->pixmap().isNull()) iconShown = true;
  }
  EXPECT_TRUE(labels.contains(QStringLiteral("Velmora")));
  EXPECT_TRUE(iconShown);
  auto* ok = GetDlgItemAs<QPushButton>(&dlg, IDOK_BUTTON);
  auto* home = GetDlgItemAs<QPushButton>(&dlg, ID_HOME_PAGE);
  ASSERT_TRUE(ok && home);
  EXPECT_EQ(ok->text(), QStringLiteral("OK"));
  EXPECT_TRUE(ok->isDefault());
  EXPECT_EQ(home->text(), QString::fromUtf8("ホームページ"));
}

// Each test gets its own application object. If InitInstance fails, the fatal assertion in SetUp
// skips the test body, but TearDown still runs.
class AppCommands : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(app.InitInstance()); }
  void TearDown() override { app.ExitInstance(); }
  QAction* Action(int id) { return app.MainFrame()->Commands()->Action(id); }
  CKelvoApp app{{"velmora"}};
};

TEST_F(AppCommands, HomePageCommandOpensTheAddressWithTheVersion) {
  UrlCatcher browser;
  Action(ID_HOME_PAGE)->trigger();
  EXPECT_EQ(browser.urls, QStringList{kHomePage});
  // Checks the constant itself: the address macro has to end in "?ver=" for the version joined to
  // it to form the query.
  EXPECT_TRUE(kHomePage.endsWith(QStringLiteral("?ver=1.1.0.1")));
}

// Qt's offscreen platform has no opener at all, as a machine without a
// browser or xdg-open has none: the user is told the address instead.
TEST_F(AppCommands, HomePageWithoutAnOpenerTellsTheAddressInOneMessage) {
  // Fatal on purpose: on a desktop platform the trigger below could start a real browser.
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
  const testing_support::DialogLog log =
      testing_support::RunWithDialogs([&] { Action(ID_HOME_PAGE)->trigger(); });
  // Must stop the test on failure, because the next lines read the first message.
  ASSERT_EQ(log.messages.size(), 1);
  EXPECT_TRUE(log.messages[0].contains(kHomePage)) << log.messages[0].toStdString();
  EXPECT_TRUE(log.messages[0].startsWith(QString::fromUtf8("ホームページを開けませんでした。")));
  EXPECT_EQ(log.icons, QStringList{QStringLiteral("warning")});
  EXPECT_EQ(log.captions, QStringList{QStringLiteral("Velmora")});

  // With an opener, nothing is shown.
  UrlCatcher browser;
  const testing_support::DialogLog quiet =
      testing_support::RunWithDialogs([&] { Action(ID_HOME_PAGE)->trigger(); });
  EXPECT_TRUE(quiet.messages.isEmpty());
  EXPECT_EQ(browser.urls, QStringList{kHomePage});
}

TEST_F(AppCommands, AboutBoxHomePageButtonLeavesTheBoxOpenAndOkClosesIt) {
  UrlCatcher browser;
  bool found = false;
  bool openAfterHome = false;
  QStringList urlsWhileOpen;
  // Drives the modal box from inside its own loop, as the user would.
  QTimer driver;
  driver.setInterval(10);
  // Ticks before the box is up find no modal widget and return. Setting the flag ahead of the
  // clicks keeps a later tick from clicking again.
  QObject::connect(&driver, &QTimer::timeout, [&] {
    auto* box = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
    if (!box || found) return;
    found = true;
    QTest::mouseClick(GetDlgItemAs<QPushButton>(box, ID_HOME_PAGE), Qt::LeftButton);
    // Copied before OK is clicked, so the list shows what was opened while the box was still up.
    urlsWhileOpen = browser.urls;
    openAfterHome = box->isVisible();
    QTest::mouseClick(GetDlgItemAs<QPushButton>(box, IDOK_BUTTON), Qt::LeftButton);
  });
  driver.start();
  // Triggering a disabled action does nothing, so this separates a disabled command from a box
  // that fails to appear.
  ASSERT_TRUE(Action(ID_APP_ABOUT)->isEnabled());
  Action(ID_APP_ABOUT)->trigger();  // returns once the box is closed
  driver.stop();
  EXPECT_TRUE(found);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);  // closed
  EXPECT_TRUE(openAfterHome);
  EXPECT_EQ(urlsWhileOpen, QStringList{kHomePage});
}

}  // namespace

#include "about_test.moc"
