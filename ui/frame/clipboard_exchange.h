// The clipboard and drag exchange of the main window. Folders and packs move inside the
// program through the engine; packs go out to file managers as their files (exported once
// per data object into a work folder of their own, kept until the program ends), and files
// from file managers come in as one new pack. Data carrying the private type is trusted as
// this program's only when it holds this run's token; anything else that carries the type
// is ignored. Nothing is ever deleted on a file manager's word: a pack cut or dragged out
// is offered as a copy, and dropped files that came as a move are removed only after their
// pack was stored.
#pragma once

#include "ui/frame/handed_out_files.h"
#include "ui/frame/pack_exchange.h"
#include "ui/shell/work_folder.h"

#include <QMimeData>
#include <QPointer>

#include <string>
#include <vector>

class CMainFrame;
class QDrag;

// The data of a pack dragged out of the pack list. Its files are exported only when a
// receiver asks for them after the drop (while the mouse button is still down nothing is
// rendered), and only once.
class CPackDataSource : public QMimeData {
public:
    CPackDataSource(CMainFrame& frame, std::string pack_id);

    QStringList formats() const override;
    bool hasFormat(const QString& mime_type) const override;
    // How many times the pack was exported (0 or 1).
    int exports() const { return exports_; }
    const std::vector<std::string>& files() const { return files_; }
    const std::string& pack_id() const { return pack_id_; }
    // Every file handed out is still whole under some name (see HandedOutFiles).
    bool handed_out_whole() const { return handed_.all_whole(); }
    // Files were handed out and none of them is left where it was put.
    bool handed_out_left() const;
    // Receivers that ask from now on get nothing, unless the files were made already.
    void withdraw();

protected:
    QVariant retrieveData(const QString& mime_type, QMetaType type) const override;

private:
    // Exports the pack into a work folder once; false when it failed (it is not tried again).
    bool render() const;

    CMainFrame& frame_;
    std::string pack_id_;
    mutable bool rendered_ = false;
    mutable bool failed_ = false;
    mutable int exports_ = 0;
    mutable std::vector<std::string> files_;
    mutable WorkFolder links_;  // the second names of the handed-out files
    mutable HandedOutFiles handed_;
};

// The drop is happening: every mouse button is up (receivers may ask for the data while
// the drag is still moving, and get nothing then). Tests put in their own answer.
using DropReleasedProbe = bool (*)();
void set_drop_released_probe(DropReleasedProbe probe);

// Runs a pack drag to its end and returns the action the receiver took (QDrag::exec with
// copy and move allowed). Tests put in a receiver of their own, which has finished with the
// files when it returns: nothing is awaited after it, and the drag is deleted then.
using DragRunner = Qt::DropAction (*)(QDrag& drag);
void set_drag_runner(DragRunner runner);

class ClipboardExchange : public PackExchange {
public:
    ClipboardState clipboard_state() override;
    void cut_or_copy(CMainFrame& frame, bool cut, FocusSide focus) override;
    void paste(CMainFrame& frame) override;
    void forget_own_clipboard() override;
    void show_clipboard(CMainFrame& frame) override;
    void drag_pack(CMainFrame& frame, QWidget* source) override;
    bool holds_files(const QMimeData* data) override;
    bool drop_files(CMainFrame& frame, const QMimeData* data, const std::string& folder_id,
                    Qt::DropAction action) override;
    void pack_moved_by_drop(const QMimeData* data) override;

    // How many times packs were exported for the clipboard and drags (tests).
    int exports() const { return exports_; }

private:
    // After a drag the receiver took as a move: the question, then the delete when the
    // handed-out files are whole where they were dropped.
    void delete_after_move(CMainFrame& frame, const QPointer<CPackDataSource>& handed);
    // After a drag another program took as a copy: the user hears when it took nothing.
    void check_copy_taken(CMainFrame& frame, const QPointer<CPackDataSource>& handed);

    bool cut_ = false;  // the item on the clipboard was cut, not copied
    int exports_ = 0;
    const QMimeData* dragging_ = nullptr;  // the data of the pack drag under way
    bool moved_here_ = false;              // this program's folder tree moved that pack
};

// Exports the current pack into a new work folder of the program's temporary folder that
// stays until the program ends; the folder's top-level entries, or none after a failure
// (the export has shown its message).
std::vector<std::string> export_for_exchange(CMainFrame& frame, const std::string& pack_id, const char* use);
