#include "core/text_table.h"

namespace {

// The records live in res/ so translators edit plain data. Grouped by kind and ascending
// id; lookups search linearly, so the order only matters for 27000 and 27001, which occur
// twice with the same texts.
constexpr TranslationRecord kTextTable[] = {
#include "res/texts/text_table.inc"
};

}  // namespace

std::span<const TranslationRecord> text_table() {
    return kTextTable;
}

void register_text_table() {
    const auto table = text_table();
    if (!tr_table_registered(table.data())) tr_register_table(table.data(), table.size());
}
