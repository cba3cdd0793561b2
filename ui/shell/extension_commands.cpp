/*
 * Looks up the command a user configured for a file extension in the settings store, and hooks
 * that lookup into the file-opening helper.
 */
#include "ui/shell/extension_commands.h"

#include "codec/settings.h"
#include "core/settings_store.h"
#include "core/shell_helpers.h"
#include "core/utf.h"

std::string extensions_key() {
    std::string key = settings_default_key();
    size_t at = key.rfind('\\');
    // Replaces the part after the last backslash with "Extensions"; a key with no backslash yields
    // just "Extensions".
    return key.substr(0, at == std::string::npos ? 0 : at + 1) + "Extensions";
}

std::string configured_extension_command(const std::string& extension) {
    std::string ext = !extension.empty() && extension[0] == '.' ? extension.substr(1) : extension;
    if (ext.empty()) return {};
    std::u16string command;
    // A nonzero result from the settings getter gives no command.
    if (settings_get_string(ext.c_str(), command, extensions_key().c_str(), false)) return {};
    return utf16_to_utf8(command);
}

void install_extension_command_provider() {
    set_extension_command_provider(&configured_extension_command);
}
