// The properties of the current pack or folder, shown from its "pack_right" document (the
// client's answer to "get_pack_right"): the title names the item, and its one page,
// "Properties", shows when and by whom it was made and, for a pack, its sizes. Nothing is
// edited; OK and Cancel both just close it.
#pragma once

#include "core/text_ids.h"
#include "core/xml_document.h"
#include "ui/dialogs/CTabDlg.h"

#include <vector>

class CPackPropertiesTab;

class CPackRightsDlg : public CTabDlg {
public:
    static constexpr int PACK_TITLE_ID = TEXT_PACK_RIGHTS_DLG_PACK_TITLE;
    static constexpr int FOLDER_TITLE_ID = TEXT_PACK_RIGHTS_DLG_FOLDER_TITLE;

    // A copy of the document is kept; first_page past the last page shows the first.
    CPackRightsDlg(QWidget* parent, xml& pack_right, int first_page = 0,
                   const UiSeams& seams = default_seams());
    ~CPackRightsDlg() override;

    void init_dialog() override;
    void on_ok() override;
    void reject() override;

    bool is_pack() const { return is_pack_; }
    CPackPropertiesTab* properties_page() const { return properties_; }

private:
    xml own_;
    CPackPropertiesTab* properties_;
    std::vector<CTabPage*> pages_;
    int first_page_;
    bool is_pack_;
};
