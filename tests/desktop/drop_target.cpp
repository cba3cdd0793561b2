// A window of another program that takes files dropped on it as a move, as a file manager
// does: each is renamed into the folder given, or, where a rename cannot cross disks,
// copied there and then removed. It prints each file it took, then ends.
//
//     test_drop_target <folder>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

class MoveTarget : public QWidget {
public:
    explicit MoveTarget(fs::path folder) : folder_(std::move(folder)) { setAcceptDrops(true); }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override { offer_move(event); }
    void dragMoveEvent(QDragMoveEvent* event) override { offer_move(event); }

    void dropEvent(QDropEvent* event) override {
        fs::create_directories(folder_);
        for (const QUrl& url : event->mimeData()->urls()) {
            const fs::path from = url.toLocalFile().toStdString();
            const fs::path to = folder_ / from.filename();
            std::error_code error;
            fs::rename(from, to, error);
            if (error) {
                fs::copy(from, to, fs::copy_options::recursive);
                fs::remove_all(from);
            }
            std::printf("took %s\n", to.c_str());
        }
        std::fflush(stdout);
        event->setDropAction(Qt::MoveAction);
        event->accept();
        // The source hears of the move after this returns.
        QTimer::singleShot(1000, qApp, &QApplication::quit);
    }

private:
    static void offer_move(QDropEvent* event) {
        if (!event->mimeData()->hasUrls()) return;
        event->setDropAction(Qt::MoveAction);
        event->accept();
    }

    fs::path folder_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: test_drop_target <folder>\n");
        return 2;
    }
    MoveTarget window(argv[1]);
    window.setWindowTitle(QStringLiteral("Drop target"));
    window.resize(320, 240);
    window.show();
    return app.exec();
}
