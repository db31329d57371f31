// Another program that takes drops, as a file manager or an editor of this computer does: a window
// at the place it is told, which prints "ready" once it is drawn, takes a drop from the second
// place it is offered on, then for what is dropped on it
// each file it can read below every local address it got, with its size and SHA-256, and ends.
//
//   orvane-drop-target X Y WIDTH HEIGHT

#include <QApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace {

void printFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::printf("unreadable\t%s\n", path.toUtf8().constData());
        return;
    }
    const QByteArray bytes = file.readAll();
    std::printf("file\t%s\t%lld\t%s\n", path.toUtf8().constData(), static_cast<long long>(bytes.size()),
                QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().constData());
}

class DropTarget : public QWidget {
public:
    DropTarget() { setAcceptDrops(true); }

protected:
    void paintEvent(QPaintEvent*) override {
        if (announced_)
            return;
        announced_ = true;
        std::printf("ready\n");
        std::fflush(stdout);
    }
    void dragEnterEvent(QDragEnterEvent* event) override {
        if (event->mimeData()->hasUrls())
            event->acceptProposedAction();
    }
    // The first place the drop is offered is refused, as a program does over a part of its
    // window that takes nothing: the program that drags must wait for a yes before it lets go.
    void dragMoveEvent(QDragMoveEvent* event) override {
        if (moves_++ == 0)
            event->ignore();
        else
            event->acceptProposedAction();
    }
    void dropEvent(QDropEvent* event) override {
        const QList<QUrl> urls = event->mimeData()->urls();
        for (const QUrl& url : urls) {
            const QString path = url.toLocalFile();
            std::printf("url\t%s\n", path.toUtf8().constData());
            if (QFileInfo(path).isDir()) {
                QDirIterator below(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
                while (below.hasNext())
                    printFile(below.next());
            } else {
                printFile(path);
            }
        }
        std::printf("end\n");
        std::fflush(stdout);
        event->acceptProposedAction();
        QTimer::singleShot(0, qApp, [] { QApplication::exit(0); });
    }

private:
    bool announced_ = false;
    int moves_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: orvane-drop-target X Y WIDTH HEIGHT\n");
        return 2;
    }
    DropTarget window;
    window.setWindowTitle("Drop target");
    window.setGeometry(std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    window.show();
    return app.exec();
}
