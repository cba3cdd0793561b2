/*
 * Maps each dialog type to its help page, finds that page on disk by language, and opens it in the
 * desktop's viewer. Pages are searched in two folders relative to the program's folder, each first
 * in the current language and then in English. F1 anywhere in the application passes through one
 * event filter on the application object, which looks up the page of the focused widget's window.
 * A missing page, or a page that no program opens, is reported through the message boxes passed to
 * install_help_key.
 */
#include "ui/frame/help_pages.h"

#include "core/text_ids.h"
#include "core/translation.h"
#include "core/ui_hooks.h"
#include "ui/dialogs/CAboutDlg.h"
#include "ui/dialogs/CBackupDlg.h"
#include "ui/dialogs/CBackupFilterMaskDlg.h"
#include "ui/dialogs/CBackupListDlg.h"
#include "ui/dialogs/CBackupPartPropDlg.h"
#include "ui/dialogs/CCofferTreeDlg.h"
#include "ui/dialogs/CContainerDlg.h"
#include "ui/dialogs/CCreatePackDlg.h"
#include "ui/dialogs/CCustomizeDlg.h"
#include "ui/dialogs/CEditViewCommandDlg.h"
#include "ui/dialogs/CFileListDlg.h"
#include "ui/dialogs/CGetViewCommandDlg.h"
#include "ui/dialogs/CInitCofferDlg.h"
#include "ui/dialogs/CLanguageDlg.h"
#include "ui/dialogs/CLoginDlg.h"
#include "ui/dialogs/CLoginListDlg.h"
#include "ui/dialogs/CPackRightsDlg.h"
#include "ui/dialogs/CPassModifyDlg.h"
#include "ui/dialogs/CPassReminderDlg.h"
#include "ui/dialogs/CPasswordFileDlg.h"
#include "ui/dialogs/CProgressDlg.h"
#include "ui/dialogs/CReplaceDlg.h"
#include "ui/dialogs/CSearchDlg.h"
#include "ui/dialogs/CSettingsDlg.h"
#include "ui/dialogs/CShowClipboardDlg.h"
#include "ui/dialogs/CStoreDlg.h"
#include "ui/shell/ui_seams.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPointer>
#include <QUrl>

namespace {

template <class Dialog>
bool is(const QWidget* window) {
    return dynamic_cast<const Dialog*>(window) != nullptr;
}

struct DialogPage {
    bool (*matches)(const QWidget*);
    const char* page;
};

// No entry names a base class of another, so the first match is the only one.
const DialogPage kDialogPages[] = {
    {is<CAboutDlg>, "about.html"},
    {is<CBackupDlg>, "backup.html"},
    {is<CBackupFilterMaskDlg>, "backup-mask.html"},
    {is<CBackupListDlg>, "backup-list.html"},
    {is<CBackupPartPropDlg>, "backup-rules.html"},
    {is<CCofferTreeDlg>, "coffer-tree.html"},
    {is<CContainerDlg>, "container.html"},
    {is<CCreatePackDlg>, "create-pack.html"},
    {is<CCustomizeDlg>, "customize.html"},
    {is<CEditViewCommandDlg>, "edit-command.html"},
    {is<CFileListDlg>, "pack-details.html"},
    {is<CGetViewCommandDlg>, "choose-program.html"},
    {is<CInitCofferDlg>, "initial-settings.html"},
    {is<CLanguageDlg>, "language.html"},
    {is<CLoginDlg>, "login.html"},
    {is<CLoginListDlg>, "login-info.html"},
    {is<CPackRightsDlg>, "properties.html"},
    {is<CPassModifyDlg>, "change-password.html"},
    {is<CPassReminderDlg>, "password-reminder.html"},
    {is<CPasswordFileDlg>, "password-file.html"},
    {is<CProgressDlg>, "progress.html"},
    {is<CReplaceDlg>, "replace.html"},
    {is<CSearchDlg>, "find.html"},
    {is<CSettingsDlg>, "settings.html"},
    {is<CShowClipboardDlg>, "clipboard.html"},
    {is<CStoreDlg>, "store.html"},
};

const char* const kFallbackLanguage = "en";

// Any language without a case here uses the fallback folder.
QString language_folder() {
    switch (tr_get_language()) {
        case LANG_HUNGARIAN:
            return QStringLiteral("hu");
        case LANG_ITALIAN:
            return QStringLiteral("it");
        case LANG_CZECH:
            return QStringLiteral("cs");
        default:
            return QString::fromLatin1(kFallbackLanguage);
    }
}

class HelpKeyFilter final : public QObject {
public:
    explicit HelpKeyFilter(QObject* parent) : QObject(parent) {}
    void set_messages(MessageBoxes& messages) { messages_ = &messages; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only F1 with no modifier, sent to a widget, is handled. In a window without a page the
        // key passes on (false), so other handlers still see it. Returning true after opening the
        // page stops the key.
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier) return false;
        QWidget* window = static_cast<QWidget*>(watched)->window();
        QString page = help_page_of(window);
        if (page.isEmpty()) return false;
        open_help_page(window, *messages_, page);
        return true;
    }

private:
    MessageBoxes* messages_ = nullptr;
};

// The QPointer becomes null if the filter is deleted along with qApp, so a later install_help_key
// makes a new filter instead of using a dangling one.
QPointer<HelpKeyFilter> help_key_filter;

}  // namespace

QStringList help_folders() {
    // The two folders are tried in this order: res/help, then share/cofferette/help, both one
    // level above the program's folder.
    const QString program = QCoreApplication::applicationDirPath();
    return {QDir::cleanPath(program + QStringLiteral("/../res/help")),
            QDir::cleanPath(program + QStringLiteral("/../share/cofferette/help"))};
}

QString help_page_file(const QString& page) {
    // Example: with Italian set, find.html is tried in res/help/it, res/help/en,
    // share/cofferette/help/it and then share/cofferette/help/en, and the first plain file found
    // wins. With English set, en is simply tried twice in each folder.
    const QStringList languages = {language_folder(), QString::fromLatin1(kFallbackLanguage)};
    for (const QString& folder : help_folders())
        for (const QString& language : languages) {
            QFileInfo file(folder + QLatin1Char('/') + language + QLatin1Char('/') + page);
            if (file.isFile()) return file.absoluteFilePath();
        }
    return {};
}

QString help_page_of(const QWidget* window) {
    // The first matching row gives the page. A window that is none of the listed dialogs gets an
    // empty string, so F1 passes through.
    for (const DialogPage& entry : kDialogPages)
        if (entry.matches(window)) return QString::fromLatin1(entry.page);
    return {};
}

void open_help_page(QWidget* parent, MessageBoxes& messages, const QString& page) {
    QString file = help_page_file(page);
    if (file.isEmpty()) {
        QStringList looked;
        // The error lists every folder searched, in native separators, so the user sees where
        // pages are expected.
        for (const QString& folder : help_folders()) looked << QDir::toNativeSeparators(folder);
        messages.show(parent, TEXT_HELP_PAGE_NOT_FOUND, {page, looked.join(QStringLiteral(", "))},
                      MB_OK | MB_ICONERROR);
        return;
    }
    // Without a program to hand the page to, the user hears why and where the page is.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(file)))
        messages.show(parent, TEXT_HELP_NO_BROWSER, {QDir::toNativeSeparators(file)}, MB_OK | MB_ICONERROR);
}

void install_help_key(MessageBoxes& messages) {
    // The filter is installed once for the application. Later calls only swap the message boxes it
    // reports through, which are kept by pointer and must stay alive while F1 can arrive.
    if (!help_key_filter) {
        help_key_filter = new HelpKeyFilter(qApp);
        qApp->installEventFilter(help_key_filter);
    }
    help_key_filter->set_messages(messages);
}
