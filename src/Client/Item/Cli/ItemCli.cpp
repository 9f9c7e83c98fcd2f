#include "Client/Item/Cli/ItemCli.h"

void ItemCliSetFileNotify(uint32_t) {}
