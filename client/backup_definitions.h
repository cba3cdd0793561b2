// The coffer's backup definitions ("backups") as typed values, for the desktop's backup
// dialogs: a definition is read out as a value, edited as a copy and handed back, and only
// what differs is written into the document. Fields nobody changed keep their bytes: the
// run's line folder ids and stamps, elements this program does not know, and the order in
// which the fields were first written.
#pragma once

#include "core/time_value.h"
#include "core/xml_document.h"

#include <optional>
#include <string>
#include <vector>

// What the line dialog edits of one line.
struct BackupLineRules {
    std::string dirname;
    std::optional<bool> subdir;         // none in a line no dialog has saved
    std::vector<std::string> includes;  // every include as stored, empty ones too
    std::vector<std::string> excludes;  // every exclude as stored, empty ones too

    bool operator==(const BackupLineRules&) const = default;
};

struct BackupDefinitionLine {
    BackupLineRules rules;
    std::string folder_id;  // the line's folder in the coffer: the run's, never written back
    int stored = -1;        // the index of the line it was read from; -1 for a new line

    bool operator==(const BackupDefinitionLine&) const = default;
};

struct BackupDefinition {
    std::string name;
    std::string destination_id;
    std::optional<int> compression_type;  // none while no dialog has set it
    Timestamp last_backup = 0;            // 0: never (the runs' stamps, never written back)
    Timestamp last_restore = 0;
    std::vector<BackupDefinitionLine> lines;

    bool operator==(const BackupDefinition&) const = default;
};

// The definition under the cursor (a "backup" element) as a value. 0, or 1 with
// ERR_BAD_PARAMETER for a cursor on nothing.
[[nodiscard]] int read_backup_definition(xml& defs, unsigned short cursor, BackupDefinition& out);

class BackupDefinitions {
public:
    // An empty "backups".
    BackupDefinitions();
    BackupDefinitions(const BackupDefinitions&) = delete;
    BackupDefinitions& operator=(const BackupDefinitions&) = delete;

    // The coffer's definitions. On a failure (after the request's message) the model is
    // empty again and the code stays in the last error: 1.
    [[nodiscard]] int load();
    // Sends the whole document. 0, or 1 with the request's code.
    [[nodiscard]] int save();
    // Takes a copy of a "backups" document. 0, or 1 with the copy's code.
    [[nodiscard]] int assign(xml& source);

    int size() const;
    // The definition at the index in document order; an empty one for a bad index.
    BackupDefinition at(int index) const;
    // The index of the definition named exactly so; -1 when none.
    int index_of(const std::string& name) const;
    // True when a definition other than the one named own_name carries the name.
    bool name_taken(const std::string& name, const std::string& own_name) const;
    // The destinations of every definition other than the one named own_name (names
    // compared exactly); definitions without one give nothing.
    std::vector<std::string> other_destinations(const std::string& own_name) const;

    // Appends the definition; index: where it went.
    [[nodiscard]] int add(const BackupDefinition& definition, int& index);
    // Writes what differs between the stored definition at the index and the value. Lines
    // are matched by the index they were read from; stored lines the value no longer holds
    // are deleted, new ones appended.
    [[nodiscard]] int replace(int index, const BackupDefinition& definition);
    [[nodiscard]] int remove(int index);

    // The document itself, for the runs and their bookkeeping.
    xml& document() { return doc_; }

private:
    xml::node* element(int index) const;

    xml doc_;
};
