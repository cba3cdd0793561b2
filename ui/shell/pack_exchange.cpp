#include "ui/shell/pack_exchange.h"

std::unique_ptr<PackExchange> make_pack_exchange() {
    return nullptr;
}
