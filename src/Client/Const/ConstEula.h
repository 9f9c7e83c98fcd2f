// The user agreement's files by territory and language.
#pragma once
#include <cstdint>

constexpr uint32_t CONST_EULAS          = 7;
constexpr uint32_t CONST_EULA_LANGUAGES = 11;

struct ConstEulaRow {
    uint32_t territory;
    uint32_t version;
    uint32_t file[CONST_EULA_LANGUAGES];  // archive file ids
};

const ConstEulaRow* ConstEulaGet(uint32_t index);
