// What a window asks and shows while a pack of the store is edited with the viewers: the
// session (client/pack_edit_session) keeps the order of the steps, this answers its questions
// the same way for every window.
#pragma once

#include "client/pack_edit_session.h"
#include "ui/shell/ui_seams.h"

#include <functional>
#include <string>
#include <vector>

class QWidget;

class WindowEditFront final : public DataMan::EditFront {
public:
    // Extracts the current pack into a folder with the window's checks: 0, or 1 said.
    using Extractor = std::function<int(const std::string& folder)>;

    WindowEditFront(QWidget* window, const UiSeams& seams, Extractor extractor);

    int extract_into(const std::string& folder) override;
    void record_failed(const std::string& folder, int code) override;
    void file_missing(const std::string& file) override;
    int64_t run_viewer(const std::string& file, const std::string& member) override;
    void finish_in_viewers(const std::vector<std::string>& files) override;
    void left_out(const std::vector<DataMan::LeftOut>& left_out) override;
    int storing(const std::function<int(ProgressCallback)>& store) override;
    std::string choose_save_folder(bool one_file) override;
    void saved(const std::string& where, bool one_file) override;

private:
    // The command line for the file: the program registered for its type, else the user's
    // choice; empty when none.
    std::string view_command(const std::string& file, const std::string& member);

    QWidget* window_;
    const UiSeams& seams_;
    Extractor extractor_;
};
