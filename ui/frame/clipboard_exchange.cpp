#include "ui/frame/clipboard_exchange.h"

#include "client/file_drop.h"
#include "client/folder_requests.h"
#include "client/pack_requests.h"
#include "client/selections.h"
#include "client/work_folder.h"
#include "client/write_checks.h"
#include "core/error_codes.h"
#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/text_ids.h"
#include "core/ui_hooks.h"
#include "ui/dialogs/CProgressDlg.h"
#include "ui/dialogs/CShowClipboardDlg.h"
#include "ui/dialogs/default_compression.h"
#include "ui/dialogs/pack_build.h"
#include "ui/frame/CMainFrame.h"
#include "ui/shell/exchange_formats.h"
#include "ui/shell/qt_text.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDrag>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <QUrl>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

namespace {

constexpr const char* KIND_FOLDER = "folder";
constexpr const char* KIND_PACK = "pack";

bool buttons_released() {
    return QGuiApplication::mouseButtons() == Qt::NoButton;
}

DropReleasedProbe g_drop_released = &buttons_released;

Qt::DropAction run_drag(QDrag& drag) {
    return drag.exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
}

DragRunner g_drag_runner = &run_drag;

// How long the receiver of a drop is awaited at most.
constexpr qint64 RECEIVER_WAIT_MS = 15000;

// On X11 the drag ends as soon as the drop is sent: the receiver asks for the files
// afterwards (and moves them, for a move), while the platform keeps the drag for it. Its
// requests are served until it has asked for the files (a copy) or every handed-out file
// has left the work folder (a move), or for a while at most; the user cannot act in the
// meantime, so the pack handed out is still the one dragged.
void wait_for_receiver(const QPointer<CPackDataSource>& handed, bool move) {
    const auto done = [&handed, move] {
        return !handed || (move ? handed->handed_out_left() : handed->exports() > 0);
    };
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < RECEIVER_WAIT_MS) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 50);
        QThread::msleep(20);
    }
}

std::string current_id(int (*getter)(std::string&)) {
    std::string id;
    if (getter(id)) return {};
    return id;
}

// The top-level entries of the folder, by name.
std::vector<std::string> top_level_entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* d = ::readdir(dir)) {
            const std::string name = d->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    for (std::string& n : names) n = folder + "/" + n;
    return names;
}

// Files from a file manager made into one pack in the folder, with the progress window;
// what was left out is named in one message.
// The local files of the data are packed; what is not a local file is named with what the
// run left out.
bool pack_files(CMainFrame& frame, const QMimeData* data, const std::string& folder_id, bool move) {
    std::vector<std::string> not_local;
    const std::vector<std::string> paths = exchange::local_files(data, &not_local);
    if (paths.empty()) return false;
    progress_begin(&frame, Progress::MODE_SENDING);
    DataMan::FileDropReport report;
    const int rc = DataMan::new_pack_from_files(paths, folder_id, stored_default_compress_method(), move,
                                                &progress_notify, &report);
    const int code = get_last_error();
    progress_end();
    for (const std::string& entry : not_local)
        report.left_out.push_back({entry, DataMan::LeftOutReason::NOT_LOCAL});
    show_left_out(&frame, *frame.seams().messages, report.left_out);
    set_last_error(rc ? code : 0);
    return rc == 0;
}

}  // namespace

void set_drop_released_probe(DropReleasedProbe probe) {
    g_drop_released = probe ? probe : &buttons_released;
}

void set_drag_runner(DragRunner runner) {
    g_drag_runner = runner ? runner : &run_drag;
}

std::vector<std::string> export_for_exchange(CMainFrame& frame, const std::string& pack_id, const char* use) {
    // The pack may be handed out only while it is the current one: the export takes that.
    if (pack_id.empty() || current_id(&DataMan::get_cur_pack_id) != pack_id) return {};
    WorkFolder folder;
    if (folder.create(pack_id, use)) {
        std::string base;
        (void)get_temp_dir(base);
        frame.seams().messages->show(&frame, ERR_CANT_CREATE_DIR, {to_qstring(base + "/" + pack_id)},
                                     MB_OK | MB_ICONERROR);
        return {};
    }
    // The views keep still while the pack is fetched: the selection is what is exported.
    QWidget* views = frame.centralWidget();
    const bool views_enabled = views && views->isEnabled();
    if (views) views->setEnabled(false);
    progress_begin(&frame, Progress::MODE_RECEIVING);
    const int rc = frame.export_pack(folder.path());
    progress_end();
    if (views) views->setEnabled(views_enabled);
    frame.activateWindow();
    if (rc) return {};  // the export has said why; the folder goes with it
    // File managers copy after the drop or paste has returned: the files stay until the
    // program's temporary folder goes at exit.
    folder.keep();
    return top_level_entries(folder.path());
}

CPackDataSource::CPackDataSource(CMainFrame& frame, std::string pack_id)
    : frame_(frame), pack_id_(std::move(pack_id)) {}

QStringList CPackDataSource::formats() const {
    return {QString::fromLatin1(exchange::MIME_PRIVATE), QString::fromLatin1(exchange::MIME_URI_LIST)};
}

bool CPackDataSource::hasFormat(const QString& mime_type) const {
    return formats().contains(mime_type);
}

void CPackDataSource::withdraw() {
    if (rendered_) return;
    rendered_ = true;
    failed_ = true;
}

bool CPackDataSource::render() const {
    if (!rendered_) {
        rendered_ = true;
        ++exports_;
        files_ = export_for_exchange(frame_, pack_id_, "drag");
        failed_ = files_.empty();
        // Without the record the files are still handed out; only a move cannot delete.
        if (!failed_ && links_.create(pack_id_, "handed") == 0) (void)handed_.record(files_, links_.path());
    }
    return !failed_;
}

bool CPackDataSource::handed_out_left() const {
    if (files_.empty()) return false;
    struct stat st {};
    for (const std::string& f : files_)
        if (::lstat(f.c_str(), &st) == 0) return false;
    return true;
}

QVariant CPackDataSource::retrieveData(const QString& mime_type, QMetaType type) const {
    if (mime_type == QLatin1String(exchange::MIME_PRIVATE)) return exchange::own_token();
    if (mime_type != QLatin1String(exchange::MIME_URI_LIST)) return {};
    // Asked while the drag still moves: nothing is extracted before the drop.
    if (!g_drop_released() || !render()) return {};
    QList<QVariant> urls;
    QByteArray text;
    for (const std::string& f : files_) {
        const QUrl url = QUrl::fromLocalFile(QString::fromStdString(f));
        urls.push_back(url);
        text += url.toEncoded() + "\r\n";
    }
    if (type.id() == QMetaType::QVariantList) return urls;
    return text;
}

ClipboardState ClipboardExchange::clipboard_state() {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ClipboardState state;
    state.ours = exchange::is_own(data);
    // The private type from anywhere else is not ours, nor are its files taken.
    state.files = (state.ours || !exchange::has_private(data)) && exchange::holds_local_files(data);
    return state;
}

void ClipboardExchange::cut_or_copy(CMainFrame& frame, bool cut, FocusSide focus) {
    auto* data = new QMimeData;
    std::string id;
    const char* kind = nullptr;
    if (focus == FocusSide::TREE) {
        id = current_id(&DataMan::get_cur_dir_id);
        kind = KIND_FOLDER;
    } else if (focus == FocusSide::LIST) {
        id = current_id(&DataMan::get_cur_pack_id);
        kind = KIND_PACK;
        // Clipboard managers fetch every format at once, so the files are made now. A cut
        // is offered to file managers as a copy: no receiver confirms its paste here, and
        // the pack is never deleted on a guess.
        const std::vector<std::string> files = export_for_exchange(frame, id, "clipboard");
        ++exports_;
        if (files.empty()) {
            delete data;
            return;
        }
        exchange::put_files(data, files, false);
    }
    if (!kind || id.empty()) {
        delete data;
        return;
    }
    exchange::mark_own(data);
    frame.set_cut_item(id, kind);
    cut_ = cut;
    QApplication::clipboard()->setMimeData(data);
}

void ClipboardExchange::paste(CMainFrame& frame) {
    QClipboard* clipboard = QApplication::clipboard();
    const QMimeData* data = clipboard->mimeData();
    if (exchange::is_own(data)) {
        const std::string id = frame.cut_item_id();
        const std::string kind = frame.cut_item_kind();
        if (id.empty()) return;
        int moved = 1;
        if (kind == KIND_PACK && cut_)
            moved = DataMan::move_pack_to_cur_dir(id);
        else if (kind == KIND_PACK)
            (void)DataMan::copy_pack_to_cur_dir(id);
        else if (kind == KIND_FOLDER && cut_)  // a copied folder is not pasted
            moved = DataMan::move_directory(id, current_id(&DataMan::get_cur_dir_id));
        if (moved == 0) {
            cut_ = false;
            frame.clear_cut_item();
            clipboard->clear();
        }
        return;
    }
    if (exchange::has_private(data)) return;  // carries our type, but is not ours
    const bool move = exchange::marked_cut(data);
    if (pack_files(frame, data, current_id(&DataMan::get_cur_dir_id), move) && move) {
        frame.clear_cut_item();
        clipboard->clear();
    }
}

void ClipboardExchange::forget_own_clipboard() {
    QClipboard* clipboard = QApplication::clipboard();
    if (exchange::is_own(clipboard->mimeData())) clipboard->clear();
    cut_ = false;
}

void ClipboardExchange::show_clipboard(CMainFrame& frame) {
    CShowClipboardDlg dialog(&frame, [&frame] {
        return CShowClipboardDlg::Item{frame.cut_item_id(), frame.cut_item_kind()};
    });
    dialog.exec();
}

void ClipboardExchange::drag_pack(CMainFrame& frame, QWidget* source) {
    const std::string id = current_id(&DataMan::get_cur_pack_id);
    if (id.empty() || !DataMan::may_write_cur_pack()) return;
    auto* data = new CPackDataSource(frame, id);
    // On the heap: on X11 the drag ends when the drop is sent, and the platform may still
    // hold the drag (and delete it) once the receiver has finished.
    QPointer<QDrag> drag = new QDrag(source);
    drag->setMimeData(data);
    const QPointer<CPackDataSource> handed = data;
    dragging_ = data;
    moved_here_ = false;
    const Qt::DropAction action = g_drag_runner(*drag);
    dragging_ = nullptr;
    // The folder tree moves a pack through the engine itself (copy with Ctrl): a receiver
    // in this program never leads to a delete.
    const bool own_target = moved_here_ || (drag && drag->target() != nullptr);
    const bool given_out = action != Qt::IgnoreAction && !own_target;
    if (given_out && g_drag_runner == &run_drag) wait_for_receiver(handed, action == Qt::MoveAction);
    // A receiver that did not ask in time gets nothing later either, when the pack may be
    // another or gone.
    if (given_out && handed) handed->withdraw();
    if (handed) exports_ += handed->exports();
    if (given_out && action == Qt::MoveAction)
        delete_after_move(frame, handed);
    else if (given_out)
        check_copy_taken(frame, handed);
    // The platform keeps a dropped drag until its receiver has finished with it, and then
    // deletes it; one that reached no receiver, or that a test ran, goes here.
    if (drag && (action == Qt::IgnoreAction || g_drag_runner != &run_drag)) drag->deleteLater();
}

void ClipboardExchange::check_copy_taken(CMainFrame& frame, const QPointer<CPackDataSource>& handed) {
    // A receiver that asked has the files, or the export has said why it could not.
    if (handed && handed->exports() > 0) return;
    frame.seams().messages->show(&frame, TEXT_DRAGGED_PACK_NOT_TAKEN, {}, MB_OK | MB_ICONWARNING);
}

void ClipboardExchange::delete_after_move(CMainFrame& frame, const QPointer<CPackDataSource>& handed) {
    MessageBoxes& messages = *frame.seams().messages;
    // The pack goes only when the receiver has taken the very files handed out, whole: a
    // receiver that took nothing, left them where they were, lost or changed a file, or
    // copied it to another disk leaves the pack as it was.
    if (!handed || !handed->handed_out_left() || !handed->handed_out_whole()) {
        messages.show(&frame, TEXT_DRAGGED_PACK_KEPT, {}, MB_OK | MB_ICONWARNING);
        return;
    }
    if (messages.show(&frame, TEXT_CONFIRM_DELETE_PACK, {}, MB_YESNO | MB_ICONQUESTION) != ID_YES) return;
    // The question let the window run: the pack must still be the one dragged.
    const std::string id = handed ? handed->pack_id() : std::string();
    if (id.empty() || current_id(&DataMan::get_cur_pack_id) != id) return;
    if (DataMan::delete_pack()) return;  // the client layer has said why
    if (frame.cut_item_id() == id) {
        frame.clear_cut_item();
        forget_own_clipboard();
    }
    DataMan::close_cur_pack();
}

bool ClipboardExchange::holds_files(const QMimeData* data) {
    return !exchange::has_private(data) && exchange::holds_local_files(data);
}

bool ClipboardExchange::drop_files(CMainFrame& frame, const QMimeData* data, const std::string& folder_id,
                                   Qt::DropAction action) {
    if (!holds_files(data)) return false;
    return pack_files(frame, data, folder_id, action == Qt::MoveAction);
}

void ClipboardExchange::pack_moved_by_drop(const QMimeData* data) {
    if (data && data == dragging_) moved_here_ = true;
}
