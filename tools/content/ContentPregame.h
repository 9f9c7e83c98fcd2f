// The pre-game screen's chapter scenes: their models (scene, far, pedestals,
// the flock whose attachment points carry the birds) written in the model
// files' stripped form, the water textures, and the screen's two sounds.
// Chapter 2's files first; the ids are those the scenes load them by.
#pragma once
#include <cstdint>

#include "content/ContentBytes.h"
#include "content/ContentModel.h"

constexpr uint32_t CONTENT_PREGAME_CH2_SCENE    = 0x5E6ED;
constexpr uint32_t CONTENT_PREGAME_CH2_FAR      = 0x5E6FF;
constexpr uint32_t CONTENT_PREGAME_PEDESTAL     = 0x28216;
constexpr uint32_t CONTENT_PREGAME_CH2_SCALED   = 0x5E6BB;
constexpr uint32_t CONTENT_PREGAME_FLOCK        = 0x2820F;
constexpr uint32_t CONTENT_PREGAME_WATER_PATTERN = 0x25B9D;
constexpr uint32_t CONTENT_PREGAME_WATER_PERTURB = 0x2655C;
// Chapters 3 and 4.
constexpr uint32_t CONTENT_PREGAME_CH3_SCENE    = 0x2820C;
constexpr uint32_t CONTENT_PREGAME_CH3_FAR      = 0x497F4;
constexpr uint32_t CONTENT_PREGAME_CH3_PROP_A   = 0x38001;
constexpr uint32_t CONTENT_PREGAME_CH3_PROP_B   = 0x38037;
constexpr uint32_t CONTENT_PREGAME_GLOW_A       = 0x37FF0;
constexpr uint32_t CONTENT_PREGAME_GLOW_B       = 0x37FF1;
// The glow rings' material file (drawn over the finished frame).
constexpr uint32_t CONTENT_PREGAME_GLOW_MATERIAL = 0x37FF2;
constexpr uint32_t CONTENT_PREGAME_SCALED       = 0x28219;
constexpr uint32_t CONTENT_PREGAME_CH4_SCENE    = 0x497CF;
constexpr uint32_t CONTENT_PREGAME_CH4_FAR      = 0x4980D;
constexpr uint32_t CONTENT_PREGAME_CH4_HAND     = 0x49810;
constexpr uint32_t CONTENT_PREGAME_CH4_PAIR_LOW = 0x49734;
constexpr uint32_t CONTENT_PREGAME_CH4_PAIR_HIGH = 0x49733;
constexpr uint32_t CONTENT_PREGAME_CH4_PROP_A   = 0x497D8;
constexpr uint32_t CONTENT_PREGAME_CH4_PROP_B   = 0x497E2;
// Chapter 1's camera carrier: camera 0 along a path, played by its animation.
constexpr uint32_t CONTENT_PREGAME_CH1_CAMERA   = 0x5E6B1;
constexpr uint32_t CONTENT_PREGAME_ANIM_CAMERA  = 0x300016BD;
// Chapter 1's scene, its placement carrier (the character stands at the
// fourth of its points once its sequence ran), the slow prop and the flock.
constexpr uint32_t CONTENT_PREGAME_CH1_SCENE    = 0x5E6AD;
constexpr uint32_t CONTENT_PREGAME_CH1_FLOCK    = 0x5E6B0;
constexpr uint32_t CONTENT_PREGAME_CH1_PLACER   = 0x5E6B2;
constexpr uint32_t CONTENT_PREGAME_CH1_PROP     = 0x5E6B7;
constexpr uint32_t CONTENT_PREGAME_ANIM_PLACE   = 0x3001B0A7;
constexpr uint32_t CONTENT_PREGAME_SOUND        = 0x179B5;
constexpr uint32_t CONTENT_PREGAME_SOUND_LATE   = 0x20E9C;

// Keys and sequence ids the scenes look for.
constexpr uint32_t CONTENT_PREGAME_KEY_PLACE     = 0x8EBF;
constexpr uint32_t CONTENT_PREGAME_KEY_BIRD_A    = 0x5F84D798;
constexpr uint32_t CONTENT_PREGAME_KEY_BIRD_B    = 0x23EDD3;
constexpr uint32_t CONTENT_PREGAME_ANIM_FLOCK    = 0x3049478F;
constexpr uint32_t CONTENT_PREGAME_ANIM_FLAP     = 0x9D32401F;
// Where chapter 2's scene stands the character (x, y in model units; its
// height is the ground's there, z down).
constexpr float CONTENT_PREGAME_CH2_PLACE[2] = {120, -80};
constexpr float CONTENT_PREGAME_CH3_PLACE[2] = {-90, 40};
constexpr float CONTENT_PREGAME_CH4_PLACE[2] = {60, 150};
// Chapter 1 looks along -y from its camera path (y -900 to -1300).
constexpr float CONTENT_PREGAME_CH1_PLACE[2] = {40, -1900};
float ContentPregameGroundHeight(float x, float y);

enum ContentPregameModel : uint32_t {
    CONTENT_PREGAME_MODEL_CH2_SCENE,
    CONTENT_PREGAME_MODEL_CH2_FAR,
    CONTENT_PREGAME_MODEL_PEDESTAL,
    CONTENT_PREGAME_MODEL_SCALED,
    CONTENT_PREGAME_MODEL_FLOCK,
    // Malformed for the scenes: a flock of 9 points.
    CONTENT_PREGAME_MODEL_FLOCK_NINE,
    CONTENT_PREGAME_MODEL_CH3_SCENE,
    CONTENT_PREGAME_MODEL_CH3_FAR,
    CONTENT_PREGAME_MODEL_CH3_PROP_A,
    CONTENT_PREGAME_MODEL_CH3_PROP_B,
    CONTENT_PREGAME_MODEL_GLOW_A,
    CONTENT_PREGAME_MODEL_GLOW_B,
    CONTENT_PREGAME_MODEL_SCALED_LARGE,
    CONTENT_PREGAME_MODEL_CH4_SCENE,
    CONTENT_PREGAME_MODEL_CH4_FAR,
    CONTENT_PREGAME_MODEL_CH4_HAND,
    CONTENT_PREGAME_MODEL_CH4_PAIR_LOW,
    CONTENT_PREGAME_MODEL_CH4_PAIR_HIGH,
    CONTENT_PREGAME_MODEL_CH4_PROP_A,
    CONTENT_PREGAME_MODEL_CH4_PROP_B,
    CONTENT_PREGAME_MODEL_CH1_CAMERA,
    CONTENT_PREGAME_MODEL_CH1_SCENE,
    CONTENT_PREGAME_MODEL_CH1_FLOCK,
    CONTENT_PREGAME_MODEL_CH1_PLACER,
    CONTENT_PREGAME_MODEL_CH1_PROP,
    // Malformed for the scenes: a placement carrier of three points.
    CONTENT_PREGAME_MODEL_CH1_PLACER_THREE,
};
// The carrier's camera 0 as written: keys every 4 s over 12 s.
ContentModelCameraPath ContentPregameCameraPath();
void ContentPregameModelFile(ContentPregameModel which, ContentModelFile* file);
void ContentWritePregameModel(ContentRng& rng, uint32_t arg, ContentBytes* out);
void ContentWritePregameGlowMaterial(ContentRng& rng, uint32_t arg, ContentBytes* out);
// arg 0: the water's pattern texture; 1: its perturbation texture.
void ContentWritePregameWaterTexture(ContentRng& rng, uint32_t arg, ContentBytes* out);
