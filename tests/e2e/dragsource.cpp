// A separate program that drags files, for the end-to-end scripts: a small
// window that starts a drag of the files named on its command line when
// the left button moves on it, and prints how the drop target answered
// ("copy", "move", "link" or "ignored") on a line of its own, each drag.
//   velmora_dragsource [--actions LIST] [--uris] [--status] TITLE X Y FILE...
// --actions offers only the actions named (comma-separated: copy, move,
// link; all three when not given), the first of them the default, as a
// move-only source or a user forcing a move does. --uris takes the FILE
// arguments as addresses, written to the drag as they stand. --status also
// prints "status ACTION" each time the target's answer to the moving drag
// (its XdndStatus) changes, before the final line, which comes from the
// target's XdndFinished.
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>
#include <cstdio>
#include <cstring>

namespace {

const char* NameOf(Qt::DropAction action) {
  return action == Qt::CopyAction   ? "copy"
         : action == Qt::MoveAction ? "move"
         : action == Qt::LinkAction ? "link"
                                    : "ignored";
}

class Source : public QWidget {
 public:
  Source(QList<QUrl> urls, QByteArray uriList, Qt::DropActions actions, Qt::DropAction defaultAction, bool status)
      : m_urls(std::move(urls)), m_uriList(std::move(uriList)), m_actions(actions), m_default(defaultAction),
        m_status(status) {}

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
    // Files go as Qt hands over any file list; addresses as they were written.
    if (m_uriList.isEmpty()) {
      data->setUrls(m_urls);
    } else {
      data->setData(QStringLiteral("text/uri-list"), m_uriList);
    }
    drag->setMimeData(data);
    if (m_status) {
      connect(drag, &QDrag::actionChanged, this, [](Qt::DropAction action) {
        std::printf("status %s\n", NameOf(action));
        std::fflush(stdout);
      });
    }
    const Qt::DropAction action = drag->exec(m_actions, m_default);
    std::printf("%s\n", NameOf(action));
    std::fflush(stdout);
  }

 private:
  QList<QUrl> m_urls;
  QByteArray m_uriList;
  Qt::DropActions m_actions;
  Qt::DropAction m_default;
  bool m_status;
  bool m_pressed = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
  Qt::DropAction defaultAction = Qt::CopyAction;
  bool uris = false, status = false;
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    if (std::strcmp(argv[i], "--uris") == 0) {
      uris = true;
    } else if (std::strcmp(argv[i], "--status") == 0) {
      status = true;
    } else if (std::strcmp(argv[i], "--actions") == 0 && i + 1 < argc) {
      actions = {};
      defaultAction = Qt::IgnoreAction;
      for (const QByteArray& name : QByteArray(argv[++i]).split(',')) {
        const Qt::DropAction action = name == "copy"   ? Qt::CopyAction
                                      : name == "move" ? Qt::MoveAction
                                      : name == "link" ? Qt::LinkAction
                                                       : Qt::IgnoreAction;
        actions |= action;
        if (defaultAction == Qt::IgnoreAction) defaultAction = action;
      }
    } else {
      break;
    }
  }
  if (argc - i < 4) {
    std::fprintf(stderr, "usage: velmora_dragsource [--actions LIST] [--uris] [--status] TITLE X Y FILE...\n");
    return 2;
  }
  QList<QUrl> urls;
  QByteArray uriList;
  for (int f = i + 3; f < argc; ++f) {
    if (uris) {
      uriList += QByteArray(argv[f]) + "\r\n";
    } else {
      urls << QUrl::fromLocalFile(QString::fromLocal8Bit(argv[f]));
    }
  }
  Source source(urls, uriList, actions, defaultAction, status);
  source.setWindowTitle(QString::fromLocal8Bit(argv[i]));
  source.setGeometry(atoi(argv[i + 1]), atoi(argv[i + 2]), 160, 120);
  source.setStyleSheet(QStringLiteral("background: magenta"));
  source.show();
  return app.exec();
}
