// The "Properties" page of a pack or folder: when and by whom it was made and, for a pack,
// how many files it holds, their summed size, the pack's size and the compression ratio.
// Nothing on it is edited.
#pragma once

#include "core/text_ids.h"
#include "ui/dialogs/CTabPage.h"

#include <cstdint>
#include <string>

class QGridLayout;
class QGroupBox;
class QLineEdit;
class QString;

// The pack's size as a percentage of its files' summed size, with one decimal; empty when
// the files sum to nothing, so there is nothing to compare with.
std::string compression_ratio_text(uint64_t pack_size, uint64_t files_size);

class CPackPropertiesTab : public CTabPage {
public:
    // Ids given as numbers name controls that show no text of their own, so the text table has no
    // row for them.
    static constexpr int TEMPLATE_ID = TEXT_PACK_PROPERTIES_TAB_TITLE;
    static constexpr int DATE_LABEL_ID = TEXT_PACK_PROPERTIES_TAB_DATE_LABEL;
    static constexpr int OWNER_LABEL_ID = TEXT_PACK_PROPERTIES_TAB_OWNER_LABEL;
    static constexpr int COUNT_LABEL_ID = TEXT_PACK_PROPERTIES_TAB_COUNT_LABEL;
    static constexpr int FILES_SIZE_LABEL_ID = TEXT_PACK_PROPERTIES_TAB_FILES_SIZE_LABEL;
    static constexpr int PACK_SIZE_LABEL_ID = TEXT_PACK_PROPERTIES_TAB_PACK_SIZE_LABEL;
    static constexpr int RATIO_LABEL_ID = TEXT_PACK_PROPERTIES_TAB_RATIO_LABEL;
    static constexpr int DATE_ID = 27282;
    static constexpr int OWNER_ID = 27283;
    static constexpr int COUNT_ID = 27284;
    static constexpr int FILES_SIZE_ID = 27285;
    static constexpr int PACK_SIZE_ID = 27286;
    static constexpr int RATIO_ID = 27287;
    static constexpr int RATIO_UNIT_ID = 27294;
    static constexpr int FILES_SIZE_UNIT_ID = 27295;
    static constexpr int PACK_SIZE_UNIT_ID = 27296;
    static constexpr int PACK_GROUP_ID = 27297;

    CPackPropertiesTab(QWidget* parent, bool is_pack);

    // Fills the controls from the client's current pack or folder.
    void init_page() override;
    void save_data() override {}
    int on_show() override { return 0; }

    bool is_pack() const { return is_pack_; }

private:
    void set_value(int id, const QString& text);
    // A label and its read-only value, numbers right-aligned, with a unit after it.
    QLineEdit* add_row(QGridLayout* grid, int label_id, int value_id, bool number, const char* unit = nullptr,
                       int unit_id = 0);

    bool is_pack_;
    QGroupBox* pack_group_ = nullptr;
};
