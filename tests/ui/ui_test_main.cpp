// The interface tests' main: one QApplication for all tests, on the offscreen platform,
// with the program's text table in English and the first colour scheme.
#include "core/text_table.h"
#include "core/translation.h"
#include "tests/support/test_paths.h"
#include "ui/shell/CColorizedTheme2005.h"
#include "ui/shell/dialog_placement.h"
#include "ui/shell/file_dialog_accessible.h"
#include "ui/shell/qt_translations.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool only_listing(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) return true;
    return false;
}

// The runtime folder must be private to its user, or Qt refuses it.
void make_runtime_dir() {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    std::string path = dir && *dir ? std::string(dir) : testsupport::ui_runtime_dir();
    std::string partial;
    for (size_t at = 1; at != std::string::npos; at = path.find('/', at + 1)) {
        partial = path.substr(0, at);
        mkdir(partial.c_str(), 0700);
    }
    mkdir(path.c_str(), 0700);
    chmod(path.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display; it runs while the build registers them.
    if (only_listing(argc, argv)) return RUN_ALL_TESTS();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    make_runtime_dir();
    register_text_table();
    tr_set_language(LANG_ENGLISH);
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Cofferette"));
    CColorizedTheme2005::current().apply(CColorizedTheme2005::SCHEME_LUNA_BLUE);
    // Dialogs open as in the program: fitted to their titles and centred over their owner.
    install_dialog_placement(app);
    install_file_dialog_accessible();
    install_qt_translations(app);
    return RUN_ALL_TESTS();
}
