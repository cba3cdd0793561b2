// "Clipboard": what the clipboard holds as far as the program can use it — the folder or
// pack cut or copied in the program, else the files a file manager put there, else a line
// saying there is nothing usable. It follows the clipboard while it is open.
#pragma once

#include "core/text_ids.h"

#include <QDialog>
#include <QIcon>

#include <functional>
#include <string>

class CSelKeepListCtrl;

class CShowClipboardDlg : public QDialog {
public:
    // Ids given as numbers name controls that show no text of their own, so the text table has no
    // row for them.
    static constexpr int TEMPLATE_ID = TEXT_SHOW_CLIPBOARD_DLG_TITLE;
    static constexpr int LIST_ID = 27751;
    static constexpr int COLUMN_WIDTH = 315;

    // The item cut or copied in the program: its id and kind ("folder" or "pack").
    struct Item {
        std::string id;
        std::string kind;
    };
    CShowClipboardDlg(QWidget* parent, std::function<Item()> cut_item);
    ~CShowClipboardDlg() override;

    CSelKeepListCtrl* list() const { return list_; }
    // Fills the list from the clipboard now (also on every change of the clipboard).
    void refresh();

    // Images of the rows: a pack of several files, a password file, a single file, a folder.
    enum Image { IMAGE_PACK = 0, IMAGE_PASSWORD_FILE = 1, IMAGE_FILE = 2, IMAGE_FOLDER = 3, IMAGE_NONE = -1 };
    // The image of each row, in order (for tests).
    std::vector<int> row_images() const;

private:
    std::function<Item()> cut_item_;
    CSelKeepListCtrl* list_;
    QIcon images_[4];
};
