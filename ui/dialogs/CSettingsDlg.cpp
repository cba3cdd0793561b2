#include "ui/dialogs/CSettingsDlg.h"

#include "codec/settings.h"
#include "core/last_error.h"
#include "core/ui_hooks.h"
#include "ui/dialogs/CCompressionTab.h"
#include "ui/dialogs/default_compression.h"
#include "ui/shell/qt_text.h"

CSettingsDlg::CSettingsDlg(QWidget* parent, const UiSeams& seams) : CTabDlg(parent, seams) {
    load_settings_document(settings_);
    page_ = new CCompressionTab(this, settings_);
}

CSettingsDlg::~CSettingsDlg() = default;

void CSettingsDlg::init_dialog() {
    CTabDlg::init_dialog();
    setWindowTitle(qtr(TITLE_ID));
    add_page(page_);
    show_page(page_);
}

void CSettingsDlg::on_ok() {
    if (CTabPage* page = current_page()) page->save_data();
    if (settings_save_xml(SETTING_SETTINGS, settings_)) {
        // A setting that could not be written is reported and the dialog stays open, so
        // the choice is not lost as if it had been saved.
        int code = get_last_error();
        seams_.messages->show(this, code >= ERR_UNKNOWN ? code : ERR_FAILED, {}, MB_OK | MB_ICONERROR);
        return;
    }
    end_ok();
}
