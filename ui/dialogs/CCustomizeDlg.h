// The toolbar customisation dialog ("Customize"): one page, "Toolbars", on a copy of the
// "Customize" document (the default toolbars when the setting is absent or unreadable).
// OK stores the document; Cancel leaves the setting as it was.
#pragma once

#include "core/xml_document.h"
#include "ui/dialogs/CTabDlg.h"

class CCustomToolbarsTab;

class CCustomizeDlg : public CTabDlg {
public:
    static constexpr int TITLE_ID = 27670;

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
