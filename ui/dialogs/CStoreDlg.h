// "Cofferette Store": the main store with its containers on one page (CStoreTab). The
// dialog works on its own copy of the caller's "store" document; OK renames the store with
// one request when the name was changed (and stays open when that fails), and sends
// nothing otherwise. A user without the administrator right sees everything read-only.
#pragma once

#include "core/text_ids.h"
#include "core/xml_document.h"
#include "ui/dialogs/CTabDlg.h"

class CStoreTab;

class CStoreDlg : public CTabDlg {
public:
    static constexpr int TITLE_ID = TEXT_STORE_DLG_TITLE;

    CStoreDlg(QWidget* parent, xml& store, const UiSeams& seams = default_seams());
    ~CStoreDlg() override;

    void init_dialog() override;
    void on_ok() override;

    CStoreTab* store_page() const { return page_; }
    xml& copy() { return copy_; }
    bool read_only() const { return read_only_; }

private:
    xml& store_;
    xml copy_;
    bool read_only_;
    CStoreTab* page_;
};
