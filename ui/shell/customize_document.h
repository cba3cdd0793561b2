// The program's default toolbars, by its command ids; the "Customize" document itself is
// the client's.
#pragma once

#include "client/customize_document.h"

// The default toolbars: command ids, -1 a separator, 0 ends a toolbar, two zeros end it all.
extern const int kDefaultToolbars[];
