// The page of the store dialog: the store's name (editable), size, free part and creation
// date, and the list of its containers with the primary one marked "*". New, Set as
// Primary, Delete and Properties each make one request or open the container dialog;
// afterwards the page reads the store again from the client's cache and lists it anew,
// keeping the selected container by its name.
#pragma once

#include "core/text_ids.h"
#include "ui/dialogs/CTabPage.h"
#include "ui/shell/ui_seams.h"

class CSelKeepListCtrl;
class QLabel;
class QLineEdit;
class QPushButton;
class xml;

class CStoreTab : public CTabPage {
public:
    // Ids given as numbers name controls that show no text of their own, so the text table has no
    // row for them.
    static constexpr int TEMPLATE_ID = TEXT_STORE_TAB_TITLE;
    static constexpr int NAME_ID = 26811;
    static constexpr int SIZE_ID = 26813;
    static constexpr int FREE_ID = 26815;
    static constexpr int CREATED_ID = 26817;
    static constexpr int LIST_ID = 26808;
    static constexpr int NEW_ID = TEXT_STORE_TAB_NEW;
    static constexpr int PRIMARY_ID = TEXT_STORE_TAB_PRIMARY;
    static constexpr int DELETE_ID = TEXT_STORE_TAB_DELETE;
    static constexpr int PROPERTIES_ID = TEXT_STORE_TAB_PROPERTIES;
    static constexpr int NAME_LIMIT = 64;

    // store is the caller's document (the reference of the difference marks), copy the
    // dialog's own; read_only for a user who may not administer the store.
    CStoreTab(QWidget* parent, xml& store, xml& copy, bool read_only, const UiSeams& seams = default_seams());

    void init_page() override;
    void save_data() override;
    int on_show() override;

    void on_new();
    void on_set_as_primary();
    void on_delete();
    void on_properties();

    CSelKeepListCtrl* list() const { return list_; }
    QLineEdit* name_edit() const { return edits_[0]; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void translate();
    void fill_container_list();
    void update_buttons();
    // Reads the store again from the client's cache and lists it.
    void reload();
    int selected_row() const;

    xml& store_;
    xml& copy_;
    bool read_only_;
    UiSeams seams_;
    QLineEdit* edits_[4] = {};
    QLabel* labels_[6] = {};
    QPushButton* buttons_[4] = {};
    CSelKeepListCtrl* list_ = nullptr;
};
