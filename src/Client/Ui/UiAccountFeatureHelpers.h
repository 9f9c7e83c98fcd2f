// The five account unlock types the merchant windows show, mapped to the
// account features they count and name.
#pragma once
#include <cstdint>

constexpr uint32_t ACCOUNT_UNLOCK_TYPES = 5;
constexpr uint32_t ACCOUNT_UNLOCK_NONE  = 5;

uint32_t UiAccountFeatureGetCount(uint32_t unlockType);
uint32_t UiAccountFeatureGetName(uint32_t unlockType);
uint32_t UiAccountFeatureGetUnlockType(uint32_t feature);
