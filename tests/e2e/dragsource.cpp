// A separate program that drags files, for the end-to-end scripts: a small
// window that starts a drag of the files named on its command line when
// the left button moves on it, and prints how the drop target answered
// ("copy", "move", "link" or "ignored") on a line of its own, each drag.
//   velmora_dragsource TITLE X Y FILE...
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>
#include <cstdio>

namespace {

class Source : public QWidget {
 public:
  explicit Source(QList<QUrl> urls) : m_urls(std::move(urls)) {}

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) m_pressed = true;
  }
  void mouseReleaseEvent(QMouseEvent*) override { m_pressed = false; }
  void mouseMoveEvent(QMouseEvent*) override {
    if (!m_pressed) return;
    m_pressed = false;
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    data->setUrls(m_urls);
    drag->setMimeData(data);
    const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
    const char* name = action == Qt::CopyAction   ? "copy"
                       : action == Qt::MoveAction ? "move"
                       : action == Qt::LinkAction ? "link"
                                                  : "ignored";
    std::printf("%s\n", name);
    std::fflush(stdout);
  }

 private:
  QList<QUrl> m_urls;
  bool m_pressed = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 5) {
    std::fprintf(stderr, "usage: velmora_dragsource TITLE X Y FILE...\n");
    return 2;
  }
  QList<QUrl> urls;
  for (int i = 4; i < argc; ++i) urls << QUrl::fromLocalFile(QString::fromLocal8Bit(argv[i]));
  Source source(urls);
  source.setWindowTitle(QString::fromLocal8Bit(argv[1]));
  source.setGeometry(atoi(argv[2]), atoi(argv[3]), 160, 120);
  source.setStyleSheet(QStringLiteral("background: magenta"));
  source.show();
  return app.exec();
}
