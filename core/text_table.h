// The program's own text table: every text id in English, Hungarian, Italian and Czech.
// Start-up registers it with tr_register_table.
#pragma once

#include <span>

#include "core/translation.h"

std::span<const TranslationRecord> text_table();

// Registers the program's own table unless it is in the search list already; so it comes
// back after tr_clear_tables, and repeated calls do not add copies.
void register_text_table();
