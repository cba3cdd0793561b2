// The seam between the main window and the clipboard and drag exchange. The frame calls it
// for Cut, Copy, Paste and Show Clipboard and asks it what the clipboard holds; the views
// call it to drag a pack out and to take files dropped on them. Folder drags inside the
// folder tree and the moves and copies a drop onto the tree asks for stay with the views.
// Without an exchange the clipboard commands are disabled, packs are not dragged out and
// file drops are refused: nothing pretends to have worked.
#pragma once

#include "ui/shell/command_table.h"

#include <QString>
#include <Qt>

#include <memory>
#include <string>

class CMainFrame;
class QMimeData;
class QWidget;

class PackExchange {
public:
    virtual ~PackExchange() = default;

    // What the system clipboard holds now (the paste and show-clipboard rules).
    virtual ClipboardState clipboard_state() = 0;

    // Cut (cut = true) or Copy of the current item: the current folder when the tree has
    // the focus (kind "folder"), the current pack when the list has it (kind "pack"). The
    // frame has checked the rule; the exchange records the item with
    // CMainFrame::set_cut_item.
    virtual void cut_or_copy(CMainFrame& frame, bool cut, FocusSide focus) = 0;
    // Paste into the current folder; the frame has checked the paste rule.
    virtual void paste(CMainFrame& frame) = 0;
    // Empties the clipboard when it holds an item of this program (the item was deleted,
    // or the window closes).
    virtual void forget_own_clipboard() = 0;
    // The clipboard contents dialog.
    virtual void show_clipboard(CMainFrame& frame) = 0;

    // Drags the current pack out of the pack list (source is the list control); returns
    // when the drag has ended.
    virtual void drag_pack(CMainFrame& frame, QWidget* source) = 0;
    // Whether data dropped from outside holds files this exchange can make a pack of.
    virtual bool holds_files(const QMimeData* data) = 0;
    // Makes one new pack in the folder (empty id: the root) from dropped files; the action
    // is the drop's (a move may remove the originals once the pack is stored). True when a
    // pack was made.
    virtual bool drop_files(CMainFrame& frame, const QMimeData* data, const std::string& folder_id,
                            Qt::DropAction action) = 0;
    // A pack dragged from the pack list was moved by the folder tree through the engine:
    // the drag source must not delete it afterwards.
    virtual void pack_moved_by_drop(const QMimeData* data) = 0;
};

// The exchange a new main window installs: the clipboard and drag exchange.
std::unique_ptr<PackExchange> make_pack_exchange();
