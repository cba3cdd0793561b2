/*
 * Loads the "Settings" document of the settings store and reads or writes the default compression
 * method for new packs in it. A caller loads the document first: every reader and writer here
 * checks for a root and, without one, gives the default, -1 or a failure instead.
 */
#include "ui/dialogs/default_compression.h"

#include "codec/settings.h"
#include "core/last_error.h"
#include "core/xml_document.h"

void load_settings_document(xml& doc) {
    // A document that loads but comes back without a root is replaced as well.
    if (settings_load_xml(SETTING_SETTINGS, doc, SETTINGS_ROOT) == 0 && doc.root()) return;
    unsigned short cursor = 0;
    // If even the new root cannot be made, the document is emptied, so the readers below find no
    // root and give their defaults.
    if (doc.create(&cursor, SETTINGS_ROOT)) doc.clear();
}

int read_default_compress_method(xml& doc) {
    int method = 0;
    // A nonzero result from get_int means the value could not be read, and so does a missing root.
    if (!doc.root() || doc.get_int(0, SETTINGS_METHOD_PATH, &method)) return COMPRESS_METHOD_DEFAULT;
    return method;
}

int set_compress_method(xml& doc) {
    int present = 0;
    // The counting probe may set the last error when the node is absent; the guard puts back the
    // error the caller had.
    const LastErrorGuard keep;
    if (!doc.root() || doc.count(0, SETTINGS_METHOD_PATH, &present) || present == 0) return -1;
    return read_default_compress_method(doc);
}

int write_default_compress_method(xml& doc, int method) {
    // Without a root there is nowhere to write, so this fails with ERR_BAD_PARAMETER instead of
    // making a new document.
    if (!doc.root()) return fail(ERR_BAD_PARAMETER);
    return doc.set_int(0, SETTINGS_METHOD_PATH, method);
}

int stored_default_compress_method() {
    xml doc;
    load_settings_document(doc);
    return read_default_compress_method(doc);
}
