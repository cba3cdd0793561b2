// The toolbar customisation dialog ("Customize"): one page, "Toolbars", on a copy of the
// "Customize" document (the default toolbars when the setting is absent or unreadable).
// OK stores the document; Cancel leaves the setting as it was.
#pragma once

#include "core/text_ids.h"
#include "core/xml_document.h"
#include "ui/dialogs/CTabDlg.h"

class CCustomToolbarsTab;

class CCustomizeDlg : public CTabDlg {
public:
    static constexpr int TITLE_ID = TEXT_CUSTOMIZE_DLG_TITLE;

    CCustomizeDlg(QWidget* parent, const int* defaults, const UiSeams& seams = default_seams());
    ~CCustomizeDlg() override;

    void init_dialog() override;
    void on_ok() override;

    CCustomToolbarsTab* toolbars_page() const { return page_; }
    xml& document() { return customize_; }

private:
    xml customize_;
    CCustomToolbarsTab* page_;
};
