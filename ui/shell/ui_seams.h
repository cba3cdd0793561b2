// What dialogs ask of the world outside them: message boxes, folder and file pickers,
// the process runner, the file-association lookup and the clock. Each dialog takes a
// UiSeams; the defaults are the real Qt dialogs and system services, and tests put in
// their own to record what was asked and answer from a script.
#pragma once

#include "core/time_value.h"

#include <QString>
#include <QStringList>

#include <string>

class QWidget;

// Shows a message box with the buttons and icon the MB_ flags ask for and gives the ID_ answer:
// the one mapping of those flags onto Qt, for the dialogs' seam and the lower layers' hook.
int exec_message_box(QWidget* parent, const QString& title, const QString& text, unsigned flags);

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // Shows the text of text_id (its %s placeholders filled from args) with the buttons
    // and icon of flags (MessageBoxFlags); returns the button pressed (MessageBoxAnswer).
    virtual int show(QWidget* parent, int text_id, const QStringList& args, unsigned flags) = 0;
};

// The answer of the folder picker.
struct FolderChoice {
    int result = 2;  // 1 chosen, -1 chosen but not a folder on disk, 2 cancelled
    QString path;    // the chosen folder when result is 1
};

// Folder picker flags the callers pass.
enum FolderPickerFlags : unsigned {
    FOLDER_EDIT_BOX = 0x10,
    FOLDER_NEW_DIALOG_STYLE = 0x40,
    FOLDER_SHAREABLE = 0x8000,
    FOLDER_NO_NEW_FOLDER_BUTTON = 0x200,
};

class Pickers {
public:
    virtual ~Pickers() = default;
    virtual FolderChoice choose_folder(QWidget* parent, const QString& instruction,
                                       const QString& initial_folder, unsigned flags) = 0;
    // One existing file; the empty text when cancelled.
    virtual QString choose_file(QWidget* parent, const QString& title, const QString& filter) = 0;
    // Several existing files of one folder; none when cancelled. Pickers that choose one
    // file at a time answer with that one.
    virtual QStringList choose_files(QWidget* parent, const QString& title, const QString& filter);
};

class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    // As run_process: the command template split into arguments, file put into "%s".
    virtual int run(const std::string& command, const std::string& file, bool wait) = 0;
};

class FileAssociations {
public:
    virtual ~FileAssociations() = default;
    // The command template that opens files with the extension; empty when none.
    virtual std::string open_command(const std::string& extension) = 0;
    // Whether files with the extension (a leading '.' allowed) are programs, scripts or
    // packages: those are offered only through the program chooser, with a warning.
    virtual bool runs_code(const std::string& extension);
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual Timestamp now() = 0;
};

struct UiSeams {
    MessageBoxes* messages;
    Pickers* pickers;
    ProcessRunner* processes;
    FileAssociations* associations;
    Clock* clock;
};

// The real ones.
const UiSeams& default_seams();
