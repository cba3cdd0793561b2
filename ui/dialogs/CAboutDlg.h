// "About Cofferette": the program's icon, name and version.
#pragma once

#include "core/text_ids.h"

#include <QDialog>

class QLabel;

class CAboutDlg : public QDialog {
public:
    // Ids given as numbers name controls and pictures that show no text of their own, so the text
    // table has no row for them.
    static constexpr int TEMPLATE_ID = TEXT_ABOUT_DLG_TITLE;
    static constexpr int ICON_ID = 26298;
    static constexpr int VERSION_ID = TEXT_ABOUT_DLG_VERSION;
    static constexpr int LINE_ID = TEXT_ABOUT_DLG_LINE;
    static constexpr const char* PROGRAM_NAME = "Cofferette";

    explicit CAboutDlg(QWidget* parent = nullptr);

    QLabel* version_line() const { return version_; }

private:
    QLabel* version_;
};
