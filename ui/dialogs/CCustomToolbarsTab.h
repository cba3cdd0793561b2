// The "Toolbars" page of the customisation dialog. It edits the dialog's "Customize"
// document directly: a toolbar chosen in the selector, the commands not on it ("Unused")
// on the left, its buttons in position order on the right; add, remove, move up and down,
// image or image and text, new and deleted toolbars, and the default toolbars again.
#pragma once

#include "core/text_ids.h"
#include "core/xml_document.h"
#include "ui/dialogs/CTabPage.h"

class CSelKeepListCtrl;
class QComboBox;
class QLabel;
class QPushButton;

class CCustomToolbarsTab : public CTabPage {
public:
    // Ids given as numbers name controls that show no text of their own, so the text table has no
    // row for them.
    static constexpr int TEMPLATE_ID = TEXT_CUSTOM_TOOLBARS_TAB_TITLE;
    static constexpr int SELECTOR_ID = 27652;
    static constexpr int AVAILABLE_LABEL_ID = TEXT_CUSTOM_TOOLBARS_TAB_AVAILABLE_LABEL;
    static constexpr int AVAILABLE_ID = 27654;
    static constexpr int ADD_ID = 27655;
    static constexpr int REMOVE_ID = 27656;
    static constexpr int UP_ID = TEXT_CUSTOM_TOOLBARS_TAB_UP;
    static constexpr int DOWN_ID = TEXT_CUSTOM_TOOLBARS_TAB_DOWN;
    static constexpr int CURRENT_LABEL_ID = TEXT_CUSTOM_TOOLBARS_TAB_CURRENT_LABEL;
    static constexpr int CURRENT_ID = 27660;
    static constexpr int DISPLAY_ID = 27661;
    static constexpr int NEW_ID = TEXT_CUSTOM_TOOLBARS_TAB_NEW;
    static constexpr int DELETE_ID = TEXT_CUSTOM_TOOLBARS_TAB_DELETE;
    static constexpr int DEFAULT_ID = TEXT_CUSTOM_TOOLBARS_TAB_DEFAULT;
    static constexpr int IMAGE_ONLY_TEXT = TEXT_CUSTOM_TOOLBARS_TAB_IMAGE_ONLY;
    static constexpr int IMAGE_AND_TEXT_TEXT = TEXT_CUSTOM_TOOLBARS_TAB_IMAGE_AND_TEXT;
    static constexpr int SEPARATOR_TEXT = TEXT_CUSTOM_TOOLBARS_TAB_SEPARATOR;

    CCustomToolbarsTab(QWidget* parent, xml& customize, const int* defaults);

    void init_page() override;
    // The page edits the document as it goes: nothing is left to save.
    void save_data() override {}
    int on_show() override { return 0; }

    // The buttons' actions.
    void select_toolbar(int toolbar);
    void new_toolbar();
    void delete_toolbar();
    void add_command();
    void remove_command();
    void move_command(int delta);
    void set_display(bool has_text);
    void restore_default();

    int selected_toolbar() const;
    CSelKeepListCtrl* available_list() const { return available_; }
    CSelKeepListCtrl* current_list() const { return current_; }

private:
    QPushButton* button(int id);
    void fill_selector(int select);
    void fill_lists();
    void update_buttons();
    int current_row() const;
    void select_current_row(int row);

    xml& doc_;
    xml unused_;
    const int* defaults_;
    QComboBox* selector_ = nullptr;
    CSelKeepListCtrl* available_ = nullptr;
    CSelKeepListCtrl* current_ = nullptr;
    QComboBox* display_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* up_ = nullptr;
    QPushButton* down_ = nullptr;
    QPushButton* new_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* default_ = nullptr;
};
