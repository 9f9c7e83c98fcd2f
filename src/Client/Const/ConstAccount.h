// Account feature names and the promotion window's texts and pictures.
#pragma once
#include <cstdint>

constexpr uint32_t ACCOUNT_FEATURES   = 132;
constexpr uint32_t ACCOUNT_PROMOTIONS = 10;
// The pictures of content kinds 79..82, loaded by their fixed ids.
inline constexpr uint32_t CONST_ACCOUNT_KIND_IMAGES[] = {345011, 344388, 359267, 359265};

struct ConstPromotion {
    uint32_t title;
    uint32_t image;  // archive file id
    uint32_t text;
};

uint32_t ConstAccountGetFeatureName(uint32_t accountFeature);
uint32_t ConstAccountGetPromotionTitle(uint32_t promotion, uint32_t kind);
uint32_t ConstAccountGetPromotionImage(uint32_t promotion);
uint32_t ConstAccountGetPromotionText(uint32_t promotion, uint32_t kind);
// The texts and picture that depend on the content kind alone.
uint32_t ConstAccountGetKindHeader(uint32_t kind);
uint32_t ConstAccountGetKindOffer(uint32_t kind);
uint32_t ConstAccountGetKindDetail(uint32_t kind);
uint32_t ConstAccountGetKindImage(uint32_t kind);
