// The chapters' names: one text per chapter 0..5 in each of three tables.
#pragma once
#include <cstdint>

uint32_t ConstChapterGetAccessName(uint32_t chapter);
uint32_t ConstChapterGetInfoName(uint32_t chapter);
uint32_t ConstChapterGetName(uint32_t chapter);
