// The folder picker. It starts in the folder the caller gives or, when the caller gives
// none, in the last folder chosen ("DefaultPath" in the settings store, encrypted), and
// remembers every folder chosen there.
#pragma once

#include "ui/shell/ui_seams.h"

#include <QString>

#include <optional>

class QWidget;

class CFolderDialog {
public:
    static constexpr int RESULT_OK = 1;
    static constexpr int RESULT_CANCEL = 2;
    static constexpr int RESULT_NOT_A_FOLDER = -1;

    // No initial folder: the remembered one. An empty initial folder: none at all.
    CFolderDialog(const QString& instruction, std::optional<QString> initial_folder, QWidget* parent,
                  unsigned flags, const UiSeams& seams = default_seams());

    // 1 when a folder on disk was chosen (then in chosen_folder() and remembered), -1 when
    // the choice is no folder on disk, 2 when cancelled.
    int do_modal();

    const QString& initial_folder() const { return initial_; }
    const QString& chosen_folder() const { return chosen_; }

private:
    QString instruction_;
    QString initial_;
    QString chosen_;
    QWidget* parent_;
    unsigned flags_;
    UiSeams seams_;  // a copy: callers may pass a temporary
};

constexpr const char* SETTING_DEFAULT_PATH = "DefaultPath";

// The remembered folder; empty when none.
QString remembered_folder();
