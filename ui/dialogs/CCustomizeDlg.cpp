/*
 * Builds the customisation dialog around a single toolbars page that edits the dialog's own
 * document. The document is loaded before the page is made, because the page works on it by
 * reference. OK lets the current page save first and then stores the document.
 */
#include "ui/dialogs/CCustomizeDlg.h"

#include "core/last_error.h"
#include "core/ui_hooks.h"
#include "ui/dialogs/CCustomToolbarsTab.h"
#include "ui/shell/customize_document.h"
#include "ui/shell/qt_text.h"

CCustomizeDlg::CCustomizeDlg(QWidget* parent, const int* defaults, const UiSeams& seams)
    : CTabDlg(parent, seams) {
    load_customize(customize_, defaults);
    page_ = new CCustomToolbarsTab(this, customize_, defaults);
}

CCustomizeDlg::~CCustomizeDlg() = default;

void CCustomizeDlg::init_dialog() {
    CTabDlg::init_dialog();
    setWindowTitle(qtr(TITLE_ID));
    add_page(page_);
    show_page(page_);
}

void CCustomizeDlg::on_ok() {
    if (CTabPage* page = current_page()) page->save_data();
    // save_customize gives nonzero on failure. An error code at or above ERR_UNKNOWN is shown as
    // it is, and any lower code is shown as ERR_FAILED.
    if (save_customize(customize_)) {
        // A toolbar layout that could not be stored is reported and the dialog stays open.
        int code = get_last_error();
        seams_.messages->show(this, code >= ERR_UNKNOWN ? code : ERR_FAILED, {}, MB_OK | MB_ICONERROR);
        return;
    }
    end_ok();
}
