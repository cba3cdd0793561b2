#include "ui/frame/CMainApp.h"

#include "client/local_folders.h"
#include "client/progress_job.h"
#include "client/progress_model.h"
#include "client/request.h"
#include "client/selections.h"
#include "client/session.h"
#include "client/store_start.h"
#include "core/dir_ops.h"
#include "core/file_info.h"
#include "core/last_error.h"
#include "core/lock_file.h"
#include "core/settings_store.h"
#include "core/temp_base_problem.h"
#include "core/temp_names.h"
#include "core/text_ids.h"
#include "core/text_table.h"
#include "core/ui_hooks.h"
#include "platform/temp_base.h"
#include "platform/termination_signals.h"
#include "ui/dialogs/CInitCofferDlg.h"
#include "ui/dialogs/CLoginDlg.h"
#include "ui/dialogs/CLoginListDlg.h"
#include "ui/dialogs/CProgressDlg.h"
#include "ui/frame/CMainFrame.h"
#include "ui/frame/help_pages.h"
#include "ui/frame/interface_hooks.h"
#include "ui/shell/CSplashWnd.h"
#include "ui/shell/dialog_placement.h"
#include "ui/shell/file_dialog_accessible.h"
#include "ui/shell/language_setting.h"
#include "ui/shell/qt_text.h"
#include "ui/shell/qt_translations.h"
#include "ui/shell/startup_steps.h"

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>

namespace {

constexpr const char* REGISTRY_KEY = "Quillmark";

Clock& system_clock() {
    struct SystemClock final : Clock {
        Timestamp now() override { return time_now(); }
    };
    static SystemClock clock;
    return clock;
}

}  // namespace

CMainApp::CMainApp(StartupSeams seams) : seams_(std::move(seams)) {
    if (!seams_.first_run)
        seams_.first_run = [this](QString& primary) {
            CInitCofferDlg dlg(primary, nullptr, seams_.ui);
            const int result = dlg.exec();
            if (result == QDialog::Accepted) set_up_login_ = dlg.login_name();
            return result;
        };
    if (!seams_.login)
        seams_.login = [this](QWidget* frame) {
            CLoginDlg dlg(frame, seams_.ui);
            dlg.suggest_login(set_up_login_);
            return dlg.exec();
        };
    if (!seams_.login_list)
        seams_.login_list = [] {
            CLoginListDlg dlg(nullptr);
            dlg.exec();
        };
    if (!seams_.splash_clock) seams_.splash_clock = &system_clock();
    if (prepare_temp_folder(temp_folder_)) temp_folder_.clear();
}

CMainApp::~CMainApp() {
    if (!exited_) (void)exit_instance();
}

void CMainApp::end_splash(qint64 minimum_ms) {
    if (!splash_) return;
    splash_->wait(minimum_ms);
    splash_->remove();
    delete splash_;
    splash_ = nullptr;
}

bool CMainApp::find_store(std::string& primary) {
    migrate_legacy_config();
    primary = read_primary_container();
    if (!primary.empty() && dir_exists(primary)) return true;
    end_splash(SPLASH_BEFORE_SETUP_MS);
    frame_->show();
    QString chosen;
    if (seams_.first_run(chosen) != QDialog::Accepted) return false;
    primary = chosen.toStdString();
    // The next start finds the store through this setting.
    if (save_primary_container(primary)) return false;
    return true;
}

void CMainApp::watch_termination_signals() {
    const int fd = termination_signal_fd();
    if (fd < 0) return;  // the system's default then: the next start checks the store
    signals_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(signals_.get(), &QSocketNotifier::activated, [this] {
        if (take_termination_signal()) end_on_signal();
    });
}

void CMainApp::end_on_signal() {
    // A session manager waits a few seconds only. A running job stops at its next step and
    // takes back what it wrote, every open window and question ends unanswered, and the
    // shut-down after the event loop closes the store as Exit does; edits handed to viewers
    // stay for the next start.
    ended_by_signal_ = true;
    if (Progress::active()) Progress::cancel();
    for (int guard = 0; guard < 32; ++guard) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) break;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        if (QApplication::activeModalWidget() == modal) break;
    }
    // Before the event loop runs (a start-up window) this does nothing: the start-up ends
    // when it sees the flag.
    QCoreApplication::exit(0);
}

bool CMainApp::lock_other_bases() {
    std::string own;
    if (get_system_temp_dir(own)) return true;
    for (const std::string& other : temp_base_all()) {
        if (other == own) continue;
        const std::string home = other + "/" + PROGRAM_NAME;
        // A base where no program ever ran holds nothing to lock or look at.
        if (!dir_exists(home)) continue;
        const std::string lock = home + "/" + PROGRAM_NAME;
        if (lock_acquire(lock)) return false;
        other_locks_.push_back(lock);
        other_temp_folders_.push_back(home + "/Temp");
    }
    return true;
}

void CMainApp::recover_and_empty_temp_folders() {
    std::vector<std::string> folders = other_temp_folders_;
    if (!temp_folder_.empty()) folders.insert(folders.begin(), temp_folder_);
    // Viewers got their files from the work base, which outlives the session that made it.
    if (const std::string work = existing_work_base(); !work.empty()) folders.push_back(work);
    for (const std::string& folder : folders) {
        if (!dir_exists(folder)) continue;
        WorkRecovery found = recover_work_folders(folder);
        recovered_.insert(recovered_.end(), found.saved.begin(), found.saved.end());
        recovered_.insert(recovered_.end(), found.kept.begin(), found.kept.end());
        (void)empty_program_temp_folder(folder, found.kept_names);
    }
}

void CMainApp::tell_recovered() {
    if (recovered_.empty()) return;
    QStringList folders;
    // The folder is named after the pack, whose title may hold characters that hide or reorder.
    for (const std::string& folder : recovered_) folders << shown_name(folder);
    seams_.ui.messages->show(nullptr, TEXT_RECOVERED_AFTER_CRASH, {folders.join(QLatin1Char('\n'))},
                             MB_OK | MB_ICONWARNING);
}

bool CMainApp::init_instance() {
    register_text_table();
    apply_language_setting();
    install_file_dialog_accessible();
    install_qt_translations(*qApp);

    // Decrypted files go nowhere but a private folder: without one nothing starts, and the
    // user hears which folder is in the way and whose it is.
    std::string base;
    if (get_system_temp_dir(base)) {
        std::string folder, reason;
        temp_base_problem(folder, reason);
        seams_.ui.messages->show(nullptr, TEXT_TEMP_BASE_UNUSABLE, {to_qstring(folder), to_qstring(reason)},
                                 MB_OK | MB_ICONERROR);
        return false;
    }
    // One program per user: a second one ends here, quietly, touching nothing.
    if (instance_lock_path(lock_path_) || lock_acquire(lock_path_)) return false;
    lock_held_ = true;
    watch_termination_signals();
    if (!lock_other_bases()) return false;
    // What a run that crashed left in our folder goes now: decrypted files must not linger,
    // but edits made in them after that run ended are saved first.
    recover_and_empty_temp_folders();
    (void)temp_remove_stale();

    settings_set_profile(REGISTRY_KEY, PROGRAM_NAME);
    frame_ = std::make_unique<CMainFrame>(seams_.ui);
    install_interface_hooks(frame_.get());
    install_dialog_placement(*qApp, frame_.get());
    install_progress_hooks();
    install_help_key(*seams_.ui.messages);
    hooks_installed_ = true;
    tell_recovered();
    splash_ = new CSplashWnd(*seams_.splash_clock);
    splash_->create(frame_.get());

    std::string primary;
    if (!find_store(primary)) return false;
    std::string holder;
    std::string subject;
    if (check_store_files(primary, holder, subject)) {
        end_splash(0);
        seams_.ui.messages->show(frame_->isVisible() ? frame_.get() : nullptr, TEXT_REQUIRED_FILE_MISSING, {},
                                 MB_OK | MB_ICONERROR);
        return false;
    }
    if (session_.start({primary, holder, PROGRAM_NAME})) {
        end_splash(0);
        return false;
    }
    end_splash(SPLASH_BEFORE_LOGIN_MS);
    frame_->show();
    frame_->activateWindow();

    if (seams_.login(frame_.get()) != QDialog::Accepted) return false;
    if (session_.open_selections()) return false;
    // The first filling of the views shows its progress like every later transfer.
    progress_begin(frame_.get(), Progress::MODE_RECEIVING);
    frame_->show_catalog();
    progress_end();
    seams_.login_list();
    return !ended_by_signal_;
}

int CMainApp::exit_instance(int exit_code) {
    if (exited_) return exit_code;
    exited_ = true;
    signals_.reset();
    end_splash(0);
    // The window keeps its placement and views while the session still knows them.
    if (frame_) frame_->save_state();
    session_.close();
    frame_.reset();
    if (hooks_installed_) remove_interface_hooks();
    // Only the instance that held the lock owns the temporary folder.
    if (lock_held_) {
        remove_program_temp_folder(temp_folder_);
        remove_program_temp_folder(existing_work_base());
        // The engine stopped with the session; its folders go where nothing is left in them.
        remove_engine_folders_left_empty();
        (void)set_temp_dir("");
        for (const std::string& lock : other_locks_) (void)lock_release(lock);
        other_locks_.clear();
        (void)lock_release(lock_path_);
        lock_held_ = false;
        remove_program_home_folder();
    }
    return exit_code;
}
