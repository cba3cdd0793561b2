// A window of another program that takes files dropped on it as a file manager does. As a
// move each is renamed into the folder given, or, where a rename cannot cross disks, copied
// there and then removed; with --copy each is copied and the original left. It prints each
// file it took, then ends.
//
//     test_drop_target [--copy] <folder>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

class DropTarget : public QWidget {
public:
    DropTarget(fs::path folder, Qt::DropAction action) : folder_(std::move(folder)), action_(action) {
        setAcceptDrops(true);
    }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override { offer(event); }
    void dragMoveEvent(QDragMoveEvent* event) override { offer(event); }

    void dropEvent(QDropEvent* event) override {
        fs::create_directories(folder_);
        for (const QUrl& url : event->mimeData()->urls()) {
            const fs::path from = url.toLocalFile().toStdString();
            const fs::path to = folder_ / from.filename();
            std::error_code error;
            if (action_ == Qt::MoveAction) fs::rename(from, to, error);
            if (action_ == Qt::CopyAction || error) {
                fs::copy(from, to, fs::copy_options::recursive);
                if (action_ == Qt::MoveAction) fs::remove_all(from);
            }
            std::printf("took %s\n", to.c_str());
        }
        std::fflush(stdout);
        event->setDropAction(action_);
        event->accept();
        // The source hears of the outcome after this returns.
        QTimer::singleShot(1000, qApp, &QApplication::quit);
    }

private:
    void offer(QDropEvent* event) const {
        if (!event->mimeData()->hasUrls()) return;
        event->setDropAction(action_);
        event->accept();
    }

    fs::path folder_;
    Qt::DropAction action_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool copy = argc == 3 && std::strcmp(argv[1], "--copy") == 0;
    if (argc != 2 && !copy) {
        std::fprintf(stderr, "usage: test_drop_target [--copy] <folder>\n");
        return 2;
    }
    DropTarget window(argv[argc - 1], copy ? Qt::CopyAction : Qt::MoveAction);
    window.setWindowTitle(QStringLiteral("Drop target"));
    window.resize(320, 240);
    window.show();
    return app.exec();
}
