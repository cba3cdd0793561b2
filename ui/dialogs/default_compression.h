// The "Settings" document of the settings store and the default compression method of
// new packs in it. Every place that builds a pack from the user's files starts from it.
#pragma once

class xml;

constexpr const char* SETTING_SETTINGS = "Settings";
constexpr const char* SETTINGS_ROOT = "Settings";
constexpr const char* SETTINGS_METHOD_PATH = "Settings/compress/default_compress_method";
// PPMd, when the document holds no method.
constexpr int COMPRESS_METHOD_DEFAULT = 1;

// Loads the "Settings" value; missing or unreadable, the document is a new one with only
// its root.
void load_settings_document(xml& doc);

// The stored method, or COMPRESS_METHOD_DEFAULT when it cannot be read.
int read_default_compress_method(xml& doc);
// The method the user set, or -1 when the document holds none (the pack builder chooses).
int set_compress_method(xml& doc);
[[nodiscard]] int write_default_compress_method(xml& doc, int method);

// The default method as stored now in the settings store.
int stored_default_compress_method();
