// The "Settings" dialog: the "Settings" document of the settings store on one page,
// "Compression". OK saves the document; Cancel leaves the stored value as it was.
#pragma once

#include "core/text_ids.h"
#include "core/xml_document.h"
#include "ui/dialogs/CTabDlg.h"

class CCompressionTab;

class CSettingsDlg : public CTabDlg {
public:
    static constexpr int TITLE_ID = TEXT_SETTINGS_DLG_TITLE;

    explicit CSettingsDlg(QWidget* parent = nullptr, const UiSeams& seams = default_seams());
    ~CSettingsDlg() override;

    void init_dialog() override;
    void on_ok() override;

    CCompressionTab* compression_page() const { return page_; }
    xml& document() { return settings_; }

private:
    xml settings_;
    CCompressionTab* page_;
};
