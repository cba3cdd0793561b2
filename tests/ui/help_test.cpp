// The program's help: the three Help commands and F1 in a dialog hand the desktop's
// browser a file URL of an existing page of the build tree's help, and a page that cannot
// be found is reported with the folders looked in, not passed over in silence.
#include "tests/ui/main_frame_fixture.h"

#include "core/text_ids.h"
#include "core/translation.h"
#include "ui/dialogs/CAboutDlg.h"
#include "ui/dialogs/CLanguageDlg.h"
#include "ui/dialogs/CReplaceDlg.h"
#include "ui/dialogs/CSettingsDlg.h"
#include "ui/frame/CMainFrame.h"
#include "ui/frame/help_pages.h"
#include "ui/shell/command_table.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDesktopServices>
#include <QFileInfo>
#include <QTest>
#include <QTextBrowser>

#include <memory>

namespace {

using uitest::MainFrameTest;

// Stands in for the desktop's browser while it lives: the URL handed over lands in a text
// browser's source (a slot taking a URL, as the handler registry asks for).
class BrowserStandIn {
public:
    BrowserStandIn() { QDesktopServices::setUrlHandler(QStringLiteral("file"), &browser_, "setSource"); }
    ~BrowserStandIn() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QUrl url() const { return browser_.source(); }

private:
    QTextBrowser browser_;
};

// The URL names the page, as a local file that exists in the language's folder.
void expect_page(const QUrl& url, const QString& page, const char* language = "en") {
    ASSERT_TRUE(url.isLocalFile()) << url.toString().toStdString();
    QFileInfo file(url.toLocalFile());
    EXPECT_EQ(file.fileName(), page);
    EXPECT_EQ(file.dir().dirName(), QString::fromLatin1(language));
    EXPECT_TRUE(file.isFile()) << file.filePath().toStdString();
}

class LanguageGuard {
public:
    LanguageGuard() : saved_(tr_get_language()) {}
    ~LanguageGuard() { tr_set_language(saved_); }

private:
    int saved_;
};

TEST_F(MainFrameTest, HelpCommandsAreEnabledAndOpenTheirPagesInTheLanguage) {
    open_frame();
    LanguageGuard saved_language;
    const struct {
        int command;
        const char* page;
    } cases[] = {
        {cmd::HELP_CONTENTS, "contents.html"},
        {cmd::HELP_INDEX, "index.html"},
        {cmd::HELP_SEARCH, "search.html"},
    };
    const struct {
        int lang;
        const char* folder;
    } languages[] = {{LANG_ENGLISH, "en"}, {LANG_HUNGARIAN, "hu"}, {LANG_ITALIAN, "it"}, {LANG_CZECH, "cs"}};
    for (const auto& language : languages) {
        tr_set_language(language.lang);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "command " << c.command << " language " << language.lang);
            EXPECT_TRUE(enabled(c.command));
            BrowserStandIn browser;
            frame->action(c.command)->trigger();
            expect_page(browser.url(), QString::fromLatin1(c.page), language.folder);
        }
    }
    EXPECT_TRUE(seams.messages.calls.empty());
}

TEST_F(MainFrameTest, F1InADialogOpensThatDialogsPage) {
    // The key filter outlives the test, so its messages go somewhere that does too.
    static uitest::ScriptedMessages f1_messages;
    f1_messages.calls.clear();
    install_help_key(f1_messages);
    int answer = 0;
    struct Case {
        std::unique_ptr<QDialog> dialog;
        const char* page;
    };
    Case cases[] = {
        {std::make_unique<CAboutDlg>(), "about.html"},
        {std::make_unique<CLanguageDlg>(), "language.html"},
        {std::make_unique<CSettingsDlg>(nullptr, seams.bundle()), "settings.html"},
        {std::make_unique<CReplaceDlg>(nullptr, QStringLiteral("/tmp/a.txt"), &answer), "replace.html"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.page);
        c.dialog->show();
        c.dialog->activateWindow();
        QWidget* focus = c.dialog->focusWidget() ? c.dialog->focusWidget() : c.dialog.get();
        BrowserStandIn browser;
        QTest::keyClick(focus, Qt::Key_F1);
        expect_page(browser.url(), QString::fromLatin1(c.page));
        EXPECT_TRUE(c.dialog->isVisible()) << "F1 closed the dialog";
        c.dialog->hide();
    }
    EXPECT_TRUE(f1_messages.calls.empty());
}

TEST_F(MainFrameTest, AMissingHelpPageIsReportedWithTheFoldersLookedIn) {
    BrowserStandIn browser;
    open_help_page(nullptr, seams.messages, QStringLiteral("no-such-page.html"));
    EXPECT_TRUE(browser.url().isEmpty());
    ASSERT_EQ(seams.messages.calls.size(), 1u);
    const uitest::MessageCall& call = seams.messages.calls[0];
    EXPECT_EQ(call.text_id, TEXT_HELP_PAGE_NOT_FOUND);
    ASSERT_EQ(call.args.size(), 2);
    EXPECT_EQ(call.args[0], QStringLiteral("no-such-page.html"));
    for (const QString& folder : help_folders())
        EXPECT_TRUE(call.args[1].contains(folder)) << call.args[1].toStdString();
}

// Without a browser (no handler, no launcher on the path) the Help commands and F1 say why
// and name the page's file, the same one a browser would have been given.
TEST_F(MainFrameTest, WithoutABrowserHelpSaysWhyAndWhereThePageIs) {
    const QByteArray saved_path = qgetenv("PATH");
    const QByteArray saved_browser = qgetenv("BROWSER");
    qputenv("PATH", QByteArray::fromStdString(path("no-programs")));
    qunsetenv("BROWSER");
    open_help_page(nullptr, seams.messages, QString::fromLatin1(HELP_CONTENTS_PAGE));
    qputenv("PATH", saved_path);
    if (!saved_browser.isNull()) qputenv("BROWSER", saved_browser);
    ASSERT_EQ(seams.messages.calls.size(), 1u);
    const uitest::MessageCall& call = seams.messages.calls[0];
    EXPECT_EQ(call.text_id, TEXT_HELP_NO_BROWSER);
    ASSERT_EQ(call.args.size(), 1);
    expect_page(QUrl::fromLocalFile(call.args[0]), QString::fromLatin1(HELP_CONTENTS_PAGE));
    EXPECT_EQ(call.args[0], help_page_file(QString::fromLatin1(HELP_CONTENTS_PAGE)));
}

}  // namespace
