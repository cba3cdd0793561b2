// The "Language" setting: the language the user chose, kept encrypted in the settings
// store as a decimal index. It overrides the locale's language when the main window opens
// and is written back when it closes.
#pragma once

constexpr const char* SETTING_LANGUAGE = "Language";

// Sets the current language from the setting when it is present and holds 0..3; a
// missing, empty, non-numeric or larger value leaves the language as it is.
void apply_language_setting();

// Stores the current language as the setting.
[[nodiscard]] int save_language_setting();
