// The program's own text table: every text id in English, Hungarian, Italian and Czech.
// Start-up registers it with tr_register_table.
#pragma once

#include <span>

#include "core/translation.h"

std::span<const TranslationRecord> text_table();

// Registers the program's own table once; later calls do nothing.
void register_text_table();
