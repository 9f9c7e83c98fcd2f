// Attributes: 51 rows, attribute id = index; 51 means none.
#pragma once
#include <cstdint>

constexpr uint32_t CHAR_ATTRIBS = 51;
constexpr uint32_t CONST_ATTRIB_FLAG_PRIMARY_ONLY = 1;

struct ConstAttribRow {
    uint32_t profession;  // 1..10; 11 belongs to none of the ten
    uint32_t attribute;
    uint32_t name;
    uint32_t description;
    uint32_t flags;
};

uint32_t ConstAttribGetProfession(uint32_t index);
uint32_t ConstAttribGetName(uint32_t index);
uint32_t ConstAttribGetDescription(uint32_t index);
uint32_t ConstAttribGetFlags(uint32_t index);
// The attributes of a profession one by one, starting from *position 0;
// CHAR_ATTRIBS after the last.
uint32_t ConstAttribEnum(uint32_t profession, uint32_t* position);
