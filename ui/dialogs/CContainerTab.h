// The page of the container dialog: the container's name (editable), drive size, free
// part, creation date, folder, number of files and used size. For a new container the
// folder is typed or chosen with Browse, and saving the page appends the new container's
// element (CONTAINER_FOLDER_NAME inside the chosen folder) to the dialog's copy.
#pragma once

#include "core/text_ids.h"
#include "ui/dialogs/CTabPage.h"
#include "ui/shell/ui_seams.h"

class QLabel;
class QLineEdit;
class QPushButton;
class xml;

class CContainerTab : public CTabPage {
public:
    // Ids given as numbers name controls that show no text of their own, so the text table has no
    // row for them.
    static constexpr int TEMPLATE_ID = TEXT_CONTAINER_TAB_TITLE;
    static constexpr int NAME_ID = 26811;
    static constexpr int DRIVE_SIZE_ID = 26813;
    static constexpr int FREE_ID = 26815;
    static constexpr int CREATED_ID = 26817;
    static constexpr int FOLDER_ID = 26833;
    static constexpr int BROWSE_ID = TEXT_CONTAINER_TAB_BROWSE;
    static constexpr int FILES_ID = 26864;
    static constexpr int USED_ID = 26863;
    static constexpr int NAME_LIMIT = 64;
    static constexpr int FOLDER_LIMIT = 1024;

    // store is the dialog's caller's document (the reference of the difference marks),
    // copy the dialog's own; index the container's place, -1 for a new one.
    CContainerTab(QWidget* parent, xml& store, xml& copy, int index, bool read_only,
                  const UiSeams& seams = default_seams());

    void init_page() override;
    void save_data() override;
    int on_show() override;

    void on_browse();

    QLineEdit* field(int id) const;
    // The folder typed or chosen for a new container, without trailing blanks.
    QString typed_folder() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void translate();

    xml& store_;
    xml& copy_;
    int index_;
    bool read_only_;
    UiSeams seams_;
    QLineEdit* edits_[7] = {};
    QLabel* labels_[7] = {};
    QPushButton* browse_ = nullptr;
    QLabel* at_once_ = nullptr;  // a new container: OK adds it, the store's Cancel keeps it
};
