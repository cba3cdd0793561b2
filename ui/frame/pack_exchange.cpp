/*
 * Supplies the exchange that every new main window gets: always the clipboard-and-drag one.
 */
#include "ui/frame/pack_exchange.h"

#include "ui/frame/clipboard_exchange.h"

std::unique_ptr<PackExchange> make_pack_exchange() {
    return std::make_unique<ClipboardExchange>();
}
