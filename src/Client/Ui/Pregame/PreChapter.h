// The four chapter scenes of the pre-game screen, one per campaign chapter,
// made by their factories zero-filled and freed through Destroy. Each is a
// row of the chapter table: its model files, sun, character lighting, fog,
// haze, post-processing and water.
#pragma once
#include "Client/Ui/Pregame/PreEnvironment.h"

PreEnvironment* PreChapter1Create();
PreEnvironment* PreChapter2Create();
PreEnvironment* PreChapter3Create();
PreEnvironment* PreChapter4Create();

// The scenes' wind: clock += elapsed; the direction
// (sin 2.223 t, sin (3.223 t + 0.1243123), 0) at length 5.6. Where both
// sines are 0 there is no direction to normalise: no wind.
Vec3 PreChapterWind(float* clock, float elapsed);
// A facing from an attachment's direction: z cleared and normalised; a
// vertical direction (nothing left once z is cleared) faces (0, 1, 0).
Vec3 PreChapterFacing(const Vec3& direction);

constexpr uint32_t PRE_CHAPTER_BIRDS = 10;
constexpr uint32_t PRE_CHAPTER_KEY_PLACE = 0x8EBF;
constexpr uint32_t PRE_CHAPTER_KEY_BIRD_A = 0x5F84D798;
constexpr uint32_t PRE_CHAPTER_KEY_BIRD_B = 0x23EDD3;
constexpr uint32_t PRE_CHAPTER_ANIM_FLOCK = 0x3049478F;
constexpr uint32_t PRE_CHAPTER_ANIM_FLAP  = 0x9D32401F;
constexpr uint32_t PRE_CHAPTER_KEY_HAND   = 0x9A20;
constexpr uint32_t PRE_CHAPTER_ANIM_CAMERA = 0x300016BD;
constexpr uint32_t PRE_CHAPTER_ANIM_PLACE  = 0x3001B0A7;
constexpr uint32_t PRE_CHAPTER_PLACE_POINT = 3;
// Chapter 4 draws the finer model of its pair on a device with this bit of
// metric 19 and a metric 9 above 1.
constexpr uint32_t PRE_CHAPTER_PAIR_CAP   = 0x10000;

// A directional light: colour (0xRRGGBB) x intensity, second colour x its
// intensity, direction.
struct PreChapterLight {
    uint32_t color;
    float    intensity;
    uint32_t secondColor;
    float    secondIntensity;
    Vec3     direction;
};

// A row of the chapter table. Model ids are file ids (0: none).
struct PreChapterRow {
    uint32_t scene, sceneFlags;
    uint32_t far;
    uint32_t pedestal, scaledPedestal;  // placed at the character
    uint32_t props[2];                  // further models drawn with the scene
    uint32_t glow[2];                   // textured with post-processing surface 6
    uint32_t pair[2];                   // the device-dependent pair: plain, finer
    uint32_t hand;                      // at the character's hand
    uint32_t camera;                    // chapter 1: the carrier of camera 0
    uint32_t flock, birdFlags;
    uint32_t waterPattern, waterPerturbation;
    uint32_t waterQuality;     // the water's reflection quality (1: reflect)
    uint32_t placeKey;         // the scene model's attachment key of the placement
    PreChapterLight sun;       // its direction from elevation and azimuth
    float    sunElevation, sunAzimuth;
    uint32_t ownZone;          // chapters 3 and 4: their own character zone
    PreChapterLight zoneLights[2];  // the second along the sun
    float    bloom;            // 0: none
    uint32_t colorGrade;       // 1: (0, 0xF79C43, 1.0)
    uint32_t fogColor;         // 0xAARRGGBB
    float    fogStart, fogEnd, hazeStart, hazeEnd;
    uint32_t background;
    // The water's reflection parameters: words 3 to 10, bytes 55 and 59, colour.
    float    water[8];
    uint8_t  waterByte55, waterByte59;
    uint32_t waterColor;
    // Chapter 1: the carrier whose fourth point of key
    // PRE_CHAPTER_KEY_BIRD_A is the placement once its sequence ran 100 s.
    uint32_t placer;
    uint32_t flockPlayFlags;  // the flock's own sequence
    float    propPace;        // the props' time against the scene's
};

// The table a chapter (1 to 4) reads; open so that tests can break a row.
PreChapterRow* PreChapterGetRow(uint32_t chapter);
// What the last frame of any scene drew: the birds placed, the water's
// reflection pass ran.
struct PreChapterStats {
    uint32_t birdsPlaced;
    uint32_t pairChosen;  // 0 the plain model, 1 the finer
    uint32_t glowBound;   // surfaces handed to the glow models
    uint32_t reflectionPasses;
    uint32_t mainPasses;
};
const PreChapterStats& PreChapterGetStats();
