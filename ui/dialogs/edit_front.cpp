/*
 * Answers the pack edit session's questions for one window. It extracts through the extractor it
 * was given, finds the command that opens each file (the registered program, or one the user picks
 * in a chooser), runs viewers and times them, and shows messages through the seams. seams_ is held
 * by reference, so the UiSeams must outlive this object. The session decides when each method is
 * called; this class only asks and shows.
 */
#include "ui/dialogs/edit_front.h"

#include "client/client_host.h"
#include "client/selections.h"
#include "client/work_folder.h"
#include "core/error_codes.h"
#include "core/last_error.h"
#include "core/text_ids.h"
#include "core/ui_hooks.h"
#include "ui/dialogs/CFolderDialog.h"
#include "ui/dialogs/CGetViewCommandDlg.h"
#include "ui/dialogs/CProgressDlg.h"
#include "ui/dialogs/pack_build.h"
#include "ui/shell/qt_text.h"
#include "ui/shell/work_folder.h"

#include <QStringList>
#include <QWidget>

#include <utility>

WindowEditFront::WindowEditFront(QWidget* window, const UiSeams& seams, Extractor extractor)
    : window_(window), seams_(seams), extractor_(std::move(extractor)) {}

int WindowEditFront::extract_into(const std::string& folder) {
    return extractor_(folder);
}

void WindowEditFront::record_failed(const std::string& folder, int code) {
    show_record_failed(*seams_.messages, window_, folder, code);
}

void WindowEditFront::file_missing(const std::string& file) {
    seams_.messages->show(window_, ERR_FILE_NOT_EXIST, {shown_name(file)}, MB_OK | MB_ICONERROR);
}

std::string WindowEditFront::view_command(const std::string& file, const std::string& member) {
    const std::string ext = extension_of(file);
    // A program, script or package is never handed to its associated program: the user
    // may still pick one, warned.
    // Without an extension ("name", "name.") the type cannot be told from the name: no
    // program is associated, and the chooser warns as for a program.
    const bool untyped = ext.size() <= 1;
    // runs_code is checked only for a real extension; an untyped file never reaches the
    // association lookup.
    const bool runs_code = !untyped && seams_.associations->runs_code(ext);
    std::string command = untyped || runs_code ? std::string() : seams_.associations->open_command(ext);
    if (!command.empty()) return command;
    // A window kept disabled for the edit takes the chooser's answers.
    const bool was_enabled = window_->isEnabled();
    window_->setEnabled(true);
    {
        // The chooser lives in its own block, so it is destroyed before the window's earlier
        // enabled state is put back.
        CGetViewCommandDlg chooser(window_, seams_);
        // The warning names the pack member's base name, which is the name the user knows, and not
        // the extracted file's temporary path.
        if (runs_code)
            chooser.set_running_file(shown_name(DataMan::file_base_name(member)));
        else if (untyped)
            chooser.set_untyped_file(shown_name(DataMan::file_base_name(member)));
        if (chooser.exec() == QDialog::Accepted) command = chooser.command_line().toStdString();
    }
    window_->setEnabled(was_enabled);
    return command;
}

int64_t WindowEditFront::run_viewer(const std::string& file, const std::string& member) {
    const std::string command = view_command(file, member);
    // -1 covers both an empty command (nothing registered, or the chooser was cancelled) and a
    // launch that failed; only the failed launch shows a message.
    if (command.empty()) return -1;
    const Timestamp started = seams_.clock->now();
    if (seams_.processes->run(command, file, true) == -1) {
        seams_.messages->show(window_, ERR_FAILED, {}, MB_OK | MB_ICONERROR);
        return -1;
    }
    // The result is the milliseconds between the clock readings taken around the run call.
    return time_diff_ms(seams_.clock->now(), started);
}

void WindowEditFront::finish_in_viewers(const std::vector<std::string>& files) {
    QStringList names;
    for (const std::string& file : files) names << shown_name(file);
    seams_.messages->show(window_, TEXT_VIEWER_RETURNED, {names.join(QStringLiteral(", "))},
                          MB_OK | MB_ICONINFORMATION);
}

void WindowEditFront::left_out(const std::vector<DataMan::LeftOut>& left_out) {
    show_left_out(window_, *seams_.messages, left_out);
}

// The wait cursor and the progress window last only as long as the store call; both end when it
// returns, whatever it returns.
int WindowEditFront::storing(const std::function<int(ProgressCallback)>& store) {
    WaitCursor wait;
    ProgressBracket progress(window_, Progress::MODE_SENDING);
    return store(&progress_notify);
}

std::string WindowEditFront::choose_save_folder(bool one_file) {
    const FolderChoice choice = seams_.pickers->choose_folder(
        window_, qtr(one_file ? TEXT_RECOVERY_FOLDER : TEXT_RECOVERY_FOLDER_FILES), QString(),
        FOLDER_NEW_DIALOG_STYLE | FOLDER_EDIT_BOX);
    // Any result other than OK, such as a cancel, gives the empty path, which the session takes as
    // no folder chosen.
    return choice.result == CFolderDialog::RESULT_OK ? to_utf8(choice.path) : std::string();
}

void WindowEditFront::saved(const std::string& where, bool one_file) {
    seams_.messages->show(window_, one_file ? TEXT_RECOVERED_AS : TEXT_RECOVERED_FILES_IN,
                          {shown_name(where)}, MB_OK | MB_ICONWARNING);
}
