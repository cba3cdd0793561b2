// The "Compression" page of the settings dialog: the default compression method of new
// packs, kept in the "Settings" document as Settings/compress/default_compress_method.
#pragma once

#include "core/text_ids.h"
#include "ui/dialogs/CTabPage.h"

class QComboBox;
class xml;

class CCompressionTab : public CTabPage {
public:
    static constexpr int TEMPLATE_ID = TEXT_COMPRESSION_TAB_TITLE;

    CCompressionTab(QWidget* parent, xml& settings);

    void init_page() override;
    void save_data() override;
    int on_show() override;

    QComboBox* method_list() const { return methods_; }

private:
    xml& settings_;
    QComboBox* methods_ = nullptr;
};
