/*
 * Builds a throwaway XDG desktop under a given folder: the XDG variables are saved and pointed at
 * its subfolders, a small MIME database of globs, parent types and aliases is written, and a
 * handler script becomes the default application for every type that has a glob. The handler
 * appends each path it is given to a marker file, so a test can see what was opened. The
 * destructor puts the saved variables back, unsetting those that were unset.
 */
#include "tests/support/fake_desktop.h"

#include "tests/support/temp_dir_test.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace testsupport {

namespace {

// Lines as shared-mime-info ships them (weight:type:glob), plus .pyz, .bat and .ps1, which
// some databases know and others do not.
constexpr const char* kGlobs =
    "50:text/plain:*.txt\n"
    "50:application/pdf:*.pdf\n"
    "50:application/x-java-archive:*.jar\n"
    "50:application/x-java-jnlp-file:*.jnlp\n"
    "50:application/x-python-zip:*.pyz\n"
    "60:application/vnd.appimage:*.appimage\n"
    "50:application/x-iso9660-appimage:*.appimage\n"
    "50:application/x-ms-dos-executable:*.exe\n"
    "50:application/x-msi:*.msi\n"
    "50:application/vnd.debian.binary-package:*.deb\n"
    "50:application/x-rpm:*.rpm\n"
    "50:application/x-desktop:*.desktop\n"
    "50:application/x-shellscript:*.sh\n"
    "60:text/x-python:*.py\n"
    "50:text/x-python3:*.py\n"
    "50:application/x-perl:*.pl\n"
    "50:application/x-ruby:*.rb\n"
    "50:application/x-bat:*.bat\n"
    "50:application/x-powershell:*.ps1\n"
    "50:application/x-java-keystore:*.jks\n";

// Each line names a type and one parent; a type may have several, as application/x-shellscript has
// two here.
constexpr const char* kSubclasses =
    "application/x-java-archive application/zip\n"
    "application/x-java-jnlp-file application/xml\n"
    "application/vnd.appimage application/x-executable\n"
    "application/x-iso9660-appimage application/x-executable\n"
    "application/x-shellscript application/x-executable\n"
    "application/x-shellscript text/plain\n"
    "text/x-python application/x-executable\n"
    "text/x-python3 text/x-python\n"
    "application/x-perl application/x-executable\n"
    "application/x-ruby application/x-executable\n"
    "application/x-msi application/x-ole-storage\n"
    "application/x-desktop text/plain\n";

// The first type is another name for the second.
constexpr const char* kAliases = "text/x-sh application/x-shellscript\n";

}  // namespace

FakeDesktop::FakeDesktop(const std::string& folder) : marker_(folder + "/handler-ran") {
    namespace fs = std::filesystem;
    // Kept so the destructor can restore them; an unset variable is recorded as nullopt.
    for (const char* name :
         {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CURRENT_DESKTOP"}) {
        const char* value = std::getenv(name);
        saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    for (const char* sub :
         {"config", "etc", "data/applications", "data/mime", "system/mime", "system/applications"})
        fs::create_directories(folder + "/" + sub);
    setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (folder + "/etc").c_str(), 1);
    setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (folder + "/system").c_str(), 1);
    // Unset, so no desktop-specific mimeapps list is looked for.
    unsetenv("XDG_CURRENT_DESKTOP");
    write_file(folder + "/system/mime/globs2", kGlobs);
    write_file(folder + "/system/mime/subclasses", kSubclasses);
    write_file(folder + "/system/mime/aliases", kAliases);

    const std::string handler = folder + "/handler.sh";
    // The script appends its first argument on a line of its own to the marker, one line per
    // opened file.
    write_file(handler, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + marker_ + "'\n");
    ::chmod(handler.c_str(), 0700);
    // %f hands the handler a single file path.
    write_file(folder + "/system/applications/handler.desktop",
               "[Desktop Entry]\nType=Application\nName=Handler\nExec=" + handler + " %f\n");
    // The handler is every type's default application.
    std::ostringstream list;
    list << "[Default Applications]\n";
    std::istringstream globs(kGlobs);
    std::string line;
    while (std::getline(globs, line)) {
        // The type is the text between the first two colons: for 50:text/plain:*.txt, a is 2 and b
        // is 13, so substr(3, 10) gives text/plain.
        const size_t a = line.find(':'), b = line.find(':', a + 1);
        list << line.substr(a + 1, b - a - 1) << "=handler.desktop;\n";
    }
    // Written to the config home that XDG_CONFIG_HOME now names, where the lookup finds it.
    write_file(folder + "/config/mimeapps.list", list.str());
}

FakeDesktop::~FakeDesktop() {
    for (const auto& [name, value] : saved_) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
}

}  // namespace testsupport
