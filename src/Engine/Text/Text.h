// The text module as start-up reaches it.
#pragma once
#include <cstdint>

// The number of strings in the string files and the embedded text table.
void TextSetStringCount(uint32_t count, const void* embeddedTable);
