/*
 * The program's pack exchange is the clipboard-based one.
 */
#include "ui/shell/pack_exchange.h"

#include "ui/shell/clipboard_exchange.h"

std::unique_ptr<PackExchange> make_pack_exchange() {
    return std::make_unique<ClipboardExchange>();
}
