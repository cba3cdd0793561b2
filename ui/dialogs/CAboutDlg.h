// "About Cofferette": the program's icon, name and version.
#pragma once

#include <QDialog>

class QLabel;

class CAboutDlg : public QDialog {
public:
    static constexpr int TEMPLATE_ID = 26290;
    static constexpr int ICON_ID = 26298;
    static constexpr int VERSION_ID = 26291;
    static constexpr int LINE_ID = 26292;
    static constexpr const char* PROGRAM_NAME = "Cofferette";

    explicit CAboutDlg(QWidget* parent = nullptr);

    QLabel* version_line() const { return version_; }

private:
    QLabel* version_;
};
