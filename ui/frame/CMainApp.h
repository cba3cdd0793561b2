// The application: everything between the program's start and its main window, and the
// way back. Start-up takes the single-instance lock, finds the store (running the
// first-run setup when there is none), checks the store files the engine needs, configures
// and starts the engine, logs in and fills the main window; shut-down undoes exactly what
// start-up did, in reverse order.
#pragma once

#include "client/session.h"
#include "ui/shell/ui_seams.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CMainFrame;
class QWidget;

// What tests and benchmarks put in place of the dialogs start-up runs.
struct StartupSeams {
    UiSeams ui = default_seams();
    // The first-run setup: QDialog::Accepted with the primary container's path when a
    // store is ready. Default: the setup dialog.
    std::function<int(QString& primary)> first_run;
    // The login, with the main window as parent: QDialog::Accepted after a successful
    // login. Default: the login dialog.
    std::function<int(QWidget* frame)> login;
    // The previous logins shown after the login. Default: the login list dialog.
    std::function<void()> login_list;
    // The clock the splash counts its minimum time on. Default: the system clock.
    Clock* splash_clock = nullptr;
};

class CMainApp {
public:
    // The splash's minimum times before the first-run setup and before the login.
    static constexpr int SPLASH_BEFORE_SETUP_MS = 1000;
    static constexpr int SPLASH_BEFORE_LOGIN_MS = 3000;

    // Prepares the program's temporary folder (the private base stays in use when it
    // cannot be made).
    explicit CMainApp(StartupSeams seams = StartupSeams());
    ~CMainApp();
    CMainApp(const CMainApp&) = delete;
    CMainApp& operator=(const CMainApp&) = delete;

    // The whole start-up; true when the main window is up and the user logged in.
    bool init_instance();
    // The whole shut-down; returns exit_code.
    int exit_instance(int exit_code = 0);

    CMainFrame* frame() const { return frame_.get(); }
    const std::string& temp_folder() const { return temp_folder_; }
    bool holds_lock() const { return lock_held_; }
    // SIGTERM or SIGHUP asked the program to end (the start-up then ends without an error).
    bool ended_by_signal() const { return ended_by_signal_; }

private:
    bool find_store(std::string& primary);
    // SIGTERM or SIGHUP: the end Exit makes, without a question.
    void watch_termination_signals();
    void end_on_signal();
    void end_splash(qint64 minimum_ms);
    bool lock_other_bases();
    void recover_and_empty_temp_folders();
    void tell_recovered();

    // The program's client session: made with the application, gone after everything else.
    DataMan::Session session_;
    StartupSeams seams_;
    std::string temp_folder_;
    std::string lock_path_;
    // Runs of this user under another private base (another TMPDIR, or before the runtime
    // folder was used): their locks are held too, so one program runs per user wherever
    // its base is, and their temporary folders are looked at and emptied like ours.
    std::vector<std::string> other_locks_;
    std::vector<std::string> other_temp_folders_;
    // Folders that hold edits rescued from an earlier run's work folders.
    std::vector<std::string> recovered_;
    std::unique_ptr<CMainFrame> frame_;
    std::unique_ptr<class QSocketNotifier> signals_;
    // The login name the first-run setup made the store for: the login starts with it.
    QString set_up_login_;
    class CSplashWnd* splash_ = nullptr;
    bool lock_held_ = false;
    bool hooks_installed_ = false;
    bool exited_ = false;
    bool ended_by_signal_ = false;
};
