// Mouse input as the window system delivers it: a quick second press and
// the wheel over the view's own scroll bars.
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>
#include <gtest/gtest.h>

#include "view_fixture.h"

namespace {

using view_testing::Pattern;
using view_testing::Program;

// A press this soon after a click arrives as a double click; it must still
// start its frame.
TEST(QuickPresses, ASecondPressWithinTheDoubleClickTimeDrawsItsFrame) {
  Program p(Pattern(40, 30));
  ASSERT_TRUE(p.ok);
  QWindow* window = p.frame->windowHandle();
  ASSERT_NE(window, nullptr);
  QWidget* port = p.view->viewport();
  const QPoint from = port->mapTo(p.frame, port->rect().center() - QPoint(10, 8));
  const QPoint to = from + QPoint(18, 14);
  const auto send = [&](QPoint at, Qt::MouseButtons state, QEvent::Type type, int time) {
    qt_handleMouseEvent(window, at, window->mapToGlobal(at), state,
                        type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, type, Qt::NoModifier, time);
    QCoreApplication::processEvents();
  };
  int t = QTest::lastMouseTimestamp + 10000;
  send(from, Qt::LeftButton, QEvent::MouseButtonPress, t += 10);
  send(from, Qt::NoButton, QEvent::MouseButtonRelease, t += 10);
  send(from, Qt::LeftButton, QEvent::MouseButtonPress, t += 50);  // the double click
  send(to, Qt::LeftButton, QEvent::MouseMove, t += 30);
  send(to, Qt::NoButton, QEvent::MouseButtonRelease, t += 30);
  QTest::lastMouseTimestamp = t + 1000;
  ASSERT_EQ(p.State().frames.size(), 1u);
  EXPECT_EQ(p.State().frames[0].width, 18);
  EXPECT_EQ(p.State().frames[0].height, 14);
}

class Wheel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(p.ok);
    p.view->SetZoom(100.0f, -1, -1, true);
    ASSERT_GT(p.view->maxScrollY, 200);
  }
  // A wheel turn as the window system hands it to the widget under the
  // pointer, at `at` in that widget.
  static void Turn(QWidget* widget, QPoint at, QPoint angle, Qt::KeyboardModifiers mods) {
    QWheelEvent wheel(QPointF(at), QPointF(widget->mapToGlobal(at)), QPoint(), angle, Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &wheel);
    QCoreApplication::processEvents();
  }
  Program p{Pattern(2400, 1800)};
};

TEST_F(Wheel, OverTheScrollBarsItActsAsTheViewsWheel) {
  QScrollBar* vertical = p.view->verticalScrollBar();
  QScrollBar* horizontal = p.view->horizontalScrollBar();
  const int x = p.view->scrollX, y = p.view->scrollY;

  Turn(horizontal, horizontal->rect().center(), QPoint(0, -120), Qt::NoModifier);
  EXPECT_EQ(p.view->scrollX, x);
  EXPECT_EQ(p.view->scrollY, y + 24);

  Turn(vertical, vertical->rect().center(), QPoint(0, 120), Qt::NoModifier);
  EXPECT_EQ(p.view->scrollY, y);

  Turn(vertical, vertical->rect().center(), QPoint(0, 120), Qt::ControlModifier);
  EXPECT_FLOAT_EQ(p.view->zoom, 105.0f);
}

// Qt turns Alt+wheel sideways; the view takes it as the plain wheel.
TEST_F(Wheel, AltWheelScrollsAsThePlainWheel) {
  const int x = p.view->scrollX, y = p.view->scrollY;
  Turn(p.view->viewport(), p.view->viewport()->rect().center(), QPoint(-120, 0), Qt::AltModifier);
  EXPECT_EQ(p.view->scrollX, x);
  EXPECT_EQ(p.view->scrollY, y + 24);
}

}  // namespace
