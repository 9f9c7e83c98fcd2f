// The creation screens on the windowed road (KvRoad): places on the
// selection, the PvP/PvM choice and the creation states of the game window's
// 1280 x 1024 (the forms' units are its pixels, anchored to its edges or
// centred with an offset from the centre; the
// cards where the carousels stand them), and the way through them a person
// takes: PvM, the chapter offered, the second profession, the other sex,
// the smallest build and a cell of each appearance picker (the start's
// appearance is drawn at random), a colour for each piece (drawn too), the name, whose type English is chosen
// from its drop list.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Client/Ui/Game/CharCreate/CharCreate.h"
#include "content/ContentGameUiArt.h"
#include "support/KvRoad.h"
#include "support/KvRoadPicture.h"

struct KvCreatePlaces {
    static constexpr int32_t CREATE_X = 119, CREATE_Y = 996;        // the selection's "Create"
    static constexpr int32_t NEXT_X = 1196, NEXT_Y = 990;           // the choice's and the states' Next; Create
    static constexpr int32_t BACK_X = 84, BACK_Y = 990;             // the states' Back
    static constexpr int32_t PROFESSION_X = 416, PROFESSION_Y = 536;  // the profession page's second card
    static constexpr int32_t SEX_X = 503, SEX_Y = 526;              // the sex page's card not chosen
    // The name page stands its entry under its label from the top, so the
    // box keeps its place whichever name type is chosen.
    static constexpr int32_t NAME_TYPE_X = 620, NAME_TYPE_Y = 676;  // the name type's drop list
    static constexpr int32_t ENGLISH_X = 620, ENGLISH_Y = 720;      // its second entry, open
    static constexpr int32_t NAME_X = 623, NAME_Y = 704;            // the name's edit box
};

// The appearance drawn when creation starts is random (hair, skin, face and
// build): the road picks each itself so that its pictures do not depend on
// the draw. The pickers stand in two columns from the bottom (hair style over
// hair colour on the left, skin colour over face on the right), each 308 wide
// with 73-pixel rows under a 27-pixel band; for this set, sex and profession
// they hold 1, 4, 2 and 1 rows. The second cell of each (top row) is picked.
struct KvAppearanceCells {
    static constexpr int32_t LEFT_X = 62 + 73, RIGHT_X = 994 + 73;  // the second cell's centre
    static constexpr int32_t HAIR_STYLE_Y = 591, HAIR_COLOUR_Y = 731, SKIN_Y = 737, FACE_Y = 950;
};

// A pick refills the other pickers' cells (each shows the character with
// it); their places stay, so the cells are pressed in turn. Only the picker
// that holds the selection shows its cells: the pointer takes it there, and
// the cells fade in over frames of their own, so the press waits for the
// screen to settle (a press while they faded in was sometimes not taken).
inline bool KvCreatePickAppearance(KvRoad& road) {
    using C = KvAppearanceCells;
    const int32_t cells[4][2] = {
        {C::LEFT_X, C::HAIR_STYLE_Y}, {C::LEFT_X, C::HAIR_COLOUR_Y}, {C::RIGHT_X, C::SKIN_Y}, {C::RIGHT_X, C::FACE_Y}};
    for (const auto& cell : cells) {
        Shot shot;
        if (!road.MoveTo(cell[0], cell[1]) || !road.WaitForSettledScreen(&shot, 0.5) || !road.Click(cell[0], cell[1]))
            return false;
    }
    return road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y);
}

// The equipment colour page of the body state, down the screen's right
// edge 24 from it and 140 from the top: five pickers 102 apart (Head, Torso,
// Legs, Hands, Feet) under 18-pixel labels, each the piece's icon and then,
// 84 in and 2 down, its eight colours in two columns of 20-pixel swatches,
// the first colour top left, along the rows. A picker's piece is worn in an
// equipment slot of its own; the swatches hold the creation colours in order.
struct KvColourPage {
    static constexpr int32_t PAGE_X = 1280 - 24 - 300, PAGE_Y = 140, PAGE_W = 300, PAGE_H = 510;
    static constexpr int32_t SWATCHES_X = PAGE_X + 84, SWATCHES_Y = PAGE_Y + 18 + 2, PICKER_STEP = 102;
    static constexpr int32_t SWATCH = 20;
    static constexpr uint32_t PIECES = 5;
    static constexpr uint32_t EQUIP_SLOT[PIECES] = {4, 2, 3, 6, 5};
    static constexpr uint32_t COLOUR[8] = {9, 2, 3, 4, 5, 6, 7, 8};
    static int32_t X(uint32_t swatch) { return SWATCHES_X + SWATCH * int32_t(swatch % 2) + SWATCH / 2; }
    static int32_t Y(uint32_t piece, uint32_t swatch) {
        return SWATCHES_Y + PICKER_STEP * int32_t(piece) + SWATCH * int32_t(swatch / 2) + SWATCH / 2;
    }
};

// The colours the game peer read for an equipment slot (its record's
// "game 132 colour slot S colour C" lines), in order.
inline std::vector<uint32_t> KvPeerColours(const std::string& record, uint32_t equipSlot) {
    std::vector<uint32_t> colours;
    const std::string     line = "game 132 colour slot " + std::to_string(equipSlot) + " colour ";
    for (size_t at = 0; (at = record.find(line, at)) != std::string::npos; at += line.size())
        if (at == 0 || record[at - 1] == '\n')
            colours.push_back(uint32_t(std::strtoul(record.c_str() + at + line.size(), nullptr, 10)));
    return colours;
}

// Creation starts every piece in one colour drawn at random; the road dyes
// each as a person does, a swatch clicked on each picker, so that the body
// and name pictures do not depend on the draw. Each picker is clicked twice,
// the last colour first and then one of its own (Head to Feet the second
// to sixth), so that the last click always changes the colour. Each click
// that changes a piece's colour is read by the game peer as 132 with the
// piece's slot and the colour, one message a click; one that does not,
// sends nothing. False, said why, when the peer's reading differs.
constexpr uint32_t KV_COLOUR_FIRST_SWATCH = 7;
inline uint32_t KvColourFinalSwatch(uint32_t piece) { return piece + 1; }

inline bool KvCreatePickColours(KvRoad& road) {
    using C = KvColourPage;
    for (uint32_t piece = 0; piece < C::PIECES; ++piece) {
        const uint32_t equip = C::EQUIP_SLOT[piece];
        std::vector<uint32_t> want = KvPeerColours(road.PeerRecord(), equip);
        if (want.empty()) {
            std::printf("[ create ] the peer read no colour for slot %u before the picks\n", equip);
            return false;
        }
        for (uint32_t swatch : {KV_COLOUR_FIRST_SWATCH, KvColourFinalSwatch(piece)}) {
            const int32_t x = C::X(swatch), y = C::Y(piece, swatch);
            Shot          shot;
            if (!road.MoveTo(x, y) || !road.WaitForSettledScreen(&shot, 0.5) || !road.Click(x, y))
                return false;
            if (want.back() != C::COLOUR[swatch])
                want.push_back(C::COLOUR[swatch]);
            std::vector<uint32_t> got;
            const bool            read = road.WaitUntil(
                [&] {
                    got = KvPeerColours(road.PeerRecord(), equip);
                    return got.size() >= want.size();
                },
                30000);
            // A click that changed nothing must send nothing: the next
            // click's wait would see it.
            if (!read || got != want) {
                std::printf("[ create ] slot %u after swatch %u: the peer read colours", equip, swatch);
                for (uint32_t c : got)
                    std::printf(" %u", c);
                std::printf(", the clicks asked for");
                for (uint32_t c : want)
                    std::printf(" %u", c);
                std::printf("\n");
                return false;
            }
        }
        std::printf("[ create ] slot %u dyed %u as the peer read it\n", equip, want.back());
    }
    return road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y);
}

// The body slider in a picture: the centre of its thumb (the slider's own
// grey, 8 x 16 upright) and the bottom of its track below it (the track's
// light grey, or the thumb standing at that end); false when no thumb shows.
inline bool KvFindSliderThumb(const Shot& shot, int32_t* x, int32_t* y, int32_t* bottom) {
    constexpr uint32_t THUMB = 0x808080, TRACK = 0xC8C8C8;
    constexpr int32_t  W = 8, H = 16;
    for (int32_t y0 = 0; y0 + H <= shot.h; ++y0)
        for (int32_t x0 = 0; x0 + W <= shot.w; ++x0) {
            bool all = true;
            for (int32_t dy = 0; dy < H && all; ++dy)
                for (int32_t dx = 0; dx < W && all; ++dx)
                    all = shot.At(x0 + dx, y0 + dy) == THUMB;
            if (!all)
                continue;
            *x = x0 + W / 2;
            *y = y0 + H / 2;
            // The track's grey comes out a level or so off in the picture.
            auto near = [](uint32_t a, uint32_t b) {
                for (int s = 0; s < 24; s += 8)
                    if (std::abs(int32_t((a >> s) & 0xFF) - int32_t((b >> s) & 0xFF)) > 4)
                        return false;
                return true;
            };
            auto on = [&](int32_t yy) {
                return yy < shot.h && (near(shot.At(*x, yy), TRACK) || shot.At(*x, yy) == THUMB);
            };
            for (*bottom = y0 + H - 1; on(*bottom + 1); ++*bottom) {
            }
            return true;
        }
    return false;
}

// The build picked as a person picks it: the thumb dragged down past the
// track's end, which leaves it at the smallest build whatever the start.
// The slider stands beside the character and moves as the build changes
// it; the thumb is looked at again afterwards, and dragged again while it
// does not stand at the track's bottom.
inline bool KvCreatePickBuild(KvRoad& road) {
    for (int i = 0; i < 4; ++i) {
        Shot    shot;
        int32_t x = 0, y = 0, bottom = 0;
        if (!road.WaitForSettledScreen(&shot, 0.5))
            return false;
        if (!KvFindSliderThumb(shot, &x, &y, &bottom)) {
            KvKeepPicture(shot, "create", "NoSliderThumb");
            return false;
        }
        // The track comes out a row or two longer than the thumb's travel.
        if (i > 0 && bottom - (y + 7) <= 2) {
            std::printf("[ create ] the build's thumb at its track's bottom after %d drag(s)\n", i);
            return true;
        }
        if (i == 3) {
            KvKeepPicture(shot, "create", "SliderNotAtBottom");
            return false;
        }
        // The pointer is parked again: left on the slider it hides the thumb.
        if (!road.Drag(x, y, x, std::min(bottom + 60, shot.h - 8), 1) || !road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y))
            return false;
    }
    return false;
}

// From the selection to the name state, each screen once it has settled
// handed to `shown` with its name ("CreateChoice", "CreateChapter",
// "CreateProfession", "CreateAppearance", "CreateBody", "CreateName"; the
// sex page is not: its chosen card's glow pulses, and pictures of it a run
// apart differed by 71 levels in a block). Behind the choice, chapter and profession pages the scene turns by
// itself from the moment creation starts (milestone "creation started"), so
// the caller pictures those at set times after it; false when a step failed.
inline bool KvCreateToName(KvRoad& road, const std::function<void(const char screen[])>& shown) {
    using P = KvCreatePlaces;
    auto step = [&](int32_t x, int32_t y, const char screen[]) {
        if (!road.ClickSettled(x, y))
            return false;
        if (screen && shown)
            shown(screen);
        return true;
    };
    if (!step(P::CREATE_X, P::CREATE_Y, "CreateChoice") || !road.ClickSettled(P::NEXT_X, P::NEXT_Y) ||
        !road.WaitForMilestone("creation frame created"))
        return false;
    if (shown)
        shown("CreateChapter");
    if (!step(P::NEXT_X, P::NEXT_Y, "CreateProfession") || !step(P::PROFESSION_X, P::PROFESSION_Y, nullptr) ||
        !step(P::NEXT_X, P::NEXT_Y, nullptr) || !step(P::SEX_X, P::SEX_Y, nullptr))
        return false;
    // The build first (the appearance state shows the character at it):
    // past the appearance to the body state's slider and back; then the
    // appearance state's pickers, the body state again with a colour for
    // each piece, and the name.
    // Back in the appearance state its camera glides to its framing again
    // (from the body state's distance, its turn undone): the picks, and the
    // picture after them, wait for it to arrive.
    if (!road.ClickSettled(P::NEXT_X, P::NEXT_Y) || !road.ClickSettled(P::NEXT_X, P::NEXT_Y) ||
        !KvCreatePickBuild(road))
        return false;
    const double back = KvNowMs();
    if (!road.ClickSettled(P::BACK_X, P::BACK_Y) || !road.WaitForMilestoneSince("creation camera at rest", back) ||
        !KvCreatePickAppearance(road))
        return false;
    if (shown)
        shown("CreateAppearance");
    // Each state glides the camera to its own framing of the character, on a
    // loaded machine over many seconds of frames that come late: a screen
    // that looks settled between two of them is not yet the state's, so the
    // picture waits for the program to say the camera arrived.
    for (const char* screen : {"CreateBody", "CreateName"}) {
        const double clicked = KvNowMs();
        if (!road.ClickSettled(P::NEXT_X, P::NEXT_Y) || !road.WaitForMilestoneSince("creation camera at rest", clicked))
            return false;
        if (!std::strcmp(screen, "CreateBody") && !KvCreatePickColours(road))
            return false;
        if (shown)
            shown(screen);
    }
    return true;
}

// English chosen from the name type's drop list; `open` is called while
// the list is open.
inline bool KvCreateChooseEnglish(KvRoad& road, const std::function<void()>& open = nullptr) {
    if (!road.ClickSettled(KvCreatePlaces::NAME_TYPE_X, KvCreatePlaces::NAME_TYPE_Y))
        return false;
    if (open)
        open();
    return road.ClickSettled(KvCreatePlaces::ENGLISH_X, KvCreatePlaces::ENGLISH_Y);
}

// A name typed afresh into an edit box at (x, y).
inline bool KvRetype(KvRoad& road, int32_t x, int32_t y, const std::string& text) {
    return road.Click(x, y) && road.Key("End") && road.Key("BackSpace", 24) && road.Type(text) &&
           road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y);
}

// Create pressed as a person presses it (the pointer rests on it first); the
// moment of the press in *clickMs.
inline bool KvCreatePress(KvRoad& road, double* clickMs) {
    if (!road.MoveTo(KvCreatePlaces::NEXT_X, KvCreatePlaces::NEXT_Y) || !road.WaitForFramesDrawn())
        return false;
    *clickMs = KvNowMs();
    return road.Click(KvCreatePlaces::NEXT_X, KvCreatePlaces::NEXT_Y) && road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y);
}

// ---- The creation screens against their pictures (tests/data/Client/Pregame) ----

inline constexpr char KV_PREGAME_REFERENCES[] = "Client/Pregame";
// The same limits as the road's other screens (MainRoadWindowTest.cpp says
// how they were chosen): runs stay under 1 level of mean difference and 28
// levels for the largest 8 x 8 block, and a fault moves a block by 67 or more.
constexpr double KV_PREGAME_MEAN    = 3.0;
constexpr double KV_PREGAME_LARGEST = 50.0;
// The body state's picture is the character close up, filling the screen:
// a camera a fraction of a pixel short of its framing moves every edge of it
// (pictures taken while it still glided differed by 8 to 14, one at its
// framing by under 1), so it is held closer than the others.
constexpr double KV_CREATE_FRAMED_LARGEST = 6.0;

// The screen against its reference, the distance printed for the record.
inline void KvPregameLike(const Shot& shot, const char name[], double largest = KV_PREGAME_LARGEST) {
    KvExpectLikeReference(shot, KV_PREGAME_REFERENCES, name, "pregame", KV_PREGAME_MEAN, largest);
}

// The name's edit box while it has the focus, its caret blinking: half a
// second of the program's frame time drawn, half not, so a picture a run
// apart may show it or not.
constexpr int32_t KV_CREATE_NAME_BOX_X = KvCreatePlaces::NAME_X - 140, KV_CREATE_NAME_BOX_Y = KvCreatePlaces::NAME_Y - 40;
constexpr int32_t KV_CREATE_NAME_BOX_W = 280, KV_CREATE_NAME_BOX_H = 50;

inline bool KvChannelsApart(uint32_t a, uint32_t b, int limit) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > limit)
            return true;
    return false;
}

// A steady screen taken with the name box's caret drawn. Pictures follow one
// another until the box has shown two states, over four seconds at least
// (up to twenty: a loaded machine's frames come seconds apart); the pixels
// that changed are the caret's. A caret that never blinks gives the first
// picture, which its reference (taken with the caret) tells apart.
inline bool KvCreateWithCaretDrawn(KvRoad& road, Shot* out) {
    if (!road.WaitForSteadyScreen(out, 1.5))
        return false;
    std::vector<Shot> shots;
    shots.push_back(*out);
    // The box's pixels that any later picture changed, a row per line.
    std::vector<std::vector<bool>> changed(KV_CREATE_NAME_BOX_H, std::vector<bool>(KV_CREATE_NAME_BOX_W));
    const auto start = std::chrono::steady_clock::now();
    bool       seen  = false;
    for (;;) {
        const double waited =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (waited > 20 || (waited > 4 && seen))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        Shot now = road.Screen();
        if (now.rgb.empty() || now.w != shots[0].w || now.h != shots[0].h)
            return false;
        for (int32_t y = 0; y < KV_CREATE_NAME_BOX_H; ++y)
            for (int32_t x = 0; x < KV_CREATE_NAME_BOX_W; ++x)
                if (KvChannelsApart(now.At(KV_CREATE_NAME_BOX_X + x, KV_CREATE_NAME_BOX_Y + y),
                                     shots[0].At(KV_CREATE_NAME_BOX_X + x, KV_CREATE_NAME_BOX_Y + y), 24))
                    seen = changed[size_t(y)][size_t(x)] = true;
        shots.push_back(std::move(now));
    }
    // The caret: the columns changed down eight rows and more (a glint
    // elsewhere in the box changes a pixel or two).
    int32_t x0 = KV_CREATE_NAME_BOX_W, x1 = -1, y0 = KV_CREATE_NAME_BOX_H, y1 = -1;
    for (int32_t x = 0; x < KV_CREATE_NAME_BOX_W; ++x) {
        int32_t rows = 0;
        for (int32_t y = 0; y < KV_CREATE_NAME_BOX_H; ++y)
            rows += changed[size_t(y)][size_t(x)];
        if (rows < 8)
            continue;
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        for (int32_t y = 0; y < KV_CREATE_NAME_BOX_H; ++y)
            if (changed[size_t(y)][size_t(x)])
                y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    if (x1 < 0)
        return true;  // no blink: the first picture
    x0 += KV_CREATE_NAME_BOX_X, x1 += KV_CREATE_NAME_BOX_X, y0 += KV_CREATE_NAME_BOX_Y, y1 += KV_CREATE_NAME_BOX_Y;
    // Drawn, the caret's pixels stand out from the field on both sides of it;
    // not drawn, they are the field.
    std::vector<size_t> apart(shots.size());
    for (size_t i = 0; i < shots.size(); ++i)
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x)
                apart[i] += KvChannelsApart(shots[i].At(x, y), shots[i].At(x0 - 1, y), 24) &&
                            KvChannelsApart(shots[i].At(x, y), shots[i].At(x1 + 1, y), 24);
    const size_t best  = size_t(std::max_element(apart.begin(), apart.end()) - apart.begin());
    const auto   drawn = std::count_if(apart.begin(), apart.end(), [&](size_t a) { return 2 * a > apart[best]; });
    std::printf("[ pregame ] caret at %d..%d x %d..%d, drawn in %td of %zu pictures\n", x0, x1, y0, y1, drawn,
                shots.size());
    *out = std::move(shots[best]);
    return true;
}

// The step's screen once it has come to rest, against its reference. The
// creation screens never stand quite still (their cards glow and sway), so
// two pictures a quarter second apart need only be close, once the program
// has drawn frames after the click (a glide the click began has then said
// so) and its camera has come to rest. With the name box focused, the
// picture shows its caret drawn.
inline void KvCreateSettledLike(KvRoad& road, const char name[], Shot* out = nullptr, double largest = KV_PREGAME_LARGEST,
                    bool caret = false) {
    ASSERT_TRUE(road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y));
    ASSERT_TRUE(road.WaitForFramesDrawn()) << road.Report();
    // The camera at its framing (a pick can change the character's height,
    // and the camera glides to frame it again): a loaded program draws the
    // glide's frames seconds apart, and two of them can pass for a settled
    // screen.
    ASSERT_TRUE(road.WaitUntil(
        [&] { return KvCameraRestedAt(road.Log(), "creation camera at rest", "creation camera moving") != std::string::npos; },
        120000))
        << "the creation camera never came to rest\n"
        << road.Report();
    Shot       shot;
    const auto take = [&](Shot* later) {
        return caret ? KvCreateWithCaretDrawn(road, later) : road.WaitForSteadyScreen(later, 1.5);
    };
    ASSERT_TRUE(take(&shot)) << road.Report();
    KvRetakeWhileFar(&shot, KV_PREGAME_REFERENCES, name, KV_PREGAME_LARGEST, take);
    KvPregameLike(shot, name, largest);
    if (out)
        *out = std::move(shot);
}

// The choice, chapter and profession pages at set times after creation starts:
// the camera has glided from the selection's pose to creation's by then and
// the scene turns at 0.01 rad a second of its own time, so a picture at the
// same time after the start shows the same angle in every run (a program
// whose frames were clamped under load shows it late, and later pictures
// are taken then). A run that reached the page after its time says so and
// leaves the picture out. The times leave each page 7 s and more past what a
// road beside five others on a loaded machine took to reach it (the chapter
// 9 to 11 s after the start, the profession 21 to 23 s).
constexpr double KV_CREATE_CHOICE_SHOT_MS = 8000, KV_CREATE_CHAPTER_SHOT_MS = 20000, KV_CREATE_PROFESSION_SHOT_MS = 30000;

inline void KvCreateAtTimeLike(KvRoad& road, const char name[], double afterStartMs, Shot* out) {
    ASSERT_TRUE(road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y));
    ASSERT_TRUE(road.WaitForMilestone("creation started")) << road.Report();
    KvMilestone started;
    ASSERT_TRUE(road.Milestone("creation started", &started)) << road.Report();
    const double at = started.ms + afterStartMs;
    // The margin a loaded run has, for choosing the pictures' times.
    std::printf("[ pregame ] %s reached %.0f ms after creation started, its picture's time %.0f ms\n", name,
                KvNowMs() - started.ms, afterStartMs);
    if (KvNowMs() > at - 1000) {
        std::printf("[ pregame ] %s reached %.0f ms after creation started, past its picture's time: not compared\n",
                    name, KvNowMs() - started.ms);
        ASSERT_TRUE(road.WaitForSteadyScreen(out, 1.5)) << road.Report();
        return;
    }
    *out = KvExpectLikeReferenceAt(road, at, KV_PREGAME_REFERENCES, name, "pregame", KV_PREGAME_MEAN, KV_PREGAME_LARGEST);
}

// Pixels of a screen showing a picture's flat colour as the content set
// paints it (ContentGameUiArtPictureColour): the texture's 5:6:5 and the
// blend move a channel by up to five levels (the later pictures' blues), and
// neighbouring pictures' reds lie eight apart. A card whose art never came
// draws white instead.
inline size_t KvArtPixels(const Shot& shot, uint32_t art) {
    const uint32_t want = ContentGameUiArtPictureColour(art);
    size_t         n    = 0;
    for (size_t i = 0; want && i + 2 < shot.rgb.size(); i += 3) {
        bool near = true;
        for (int c = 0; c < 3 && near; ++c)
            near = std::abs(int(shot.rgb[i + c]) - int(want >> (16 - 8 * c) & 0xFF)) <= 6;
        n += near;
    }
    return n;
}

// Each of a page's cards shows its art over at least a few thousand pixels
// of the full-size screen (the smallest, a card at the side, covers over
// 10000).
inline void KvExpectCardArt(const Shot& shot, const char screen[], std::initializer_list<uint32_t> arts) {
    for (uint32_t art : arts) {
        const size_t n = KvArtPixels(shot, art);
        std::printf("[ pregame ] %s: art %u over %zu pixels\n", screen, art, n);
        EXPECT_GE(n, 4000u) << screen << ": the card of art file " << art << " does not show its art";
    }
}

// The body state: the whole screen at the road's usual limits (the colour
// page's chosen swatches run their selection rings, which two pictures
// never catch alike: 6.2 levels in a block a run apart), and the screen but
// the colour page held closer, as the character's framing needs.
inline void KvCreateBodyLike(KvRoad& road) {
    Shot shot;
    KvCreateSettledLike(road, "CreateBody", &shot);
    if (shot.rgb.empty())
        return;
    using C = KvColourPage;
    auto without = [](const Shot& half) {
        return ShotFilled(half, C::PAGE_X / 2, C::PAGE_Y / 2, C::PAGE_W / 2, C::PAGE_H / 2, 0);
    };
    const Shot ref = RoadReference(shot, KV_PREGAME_REFERENCES, "CreateBody");
    ASSERT_FALSE(ref.rgb.empty());
    const ShotDistance d = ShotCompare(without(ShotHalf(shot)), without(ref));
    std::printf("[ pregame ] CreateBody but its colour page mean %.2f, largest block %.1f\n", d.mean, d.largest);
    EXPECT_LE(d.mean, KV_PREGAME_MEAN) << "CreateBody";
    EXPECT_LE(d.largest, KV_CREATE_FRAMED_LARGEST) << "CreateBody: the character's framing";
}

// A creation screen KvCreateToName hands on, against its picture: the pages
// that turn with the scene at their set times, with their cards' art; the
// body state held closer; the name state with its caret drawn.
inline void KvCreateScreenLike(KvRoad& road, const char screen[]) {
    Shot shot;
    if (!std::strcmp(screen, "CreateChoice")) {
        KvCreateAtTimeLike(road, screen, KV_CREATE_CHOICE_SHOT_MS, &shot);
        KvExpectCardArt(shot, screen, {CHAR_CREATE_ART_PVM, CHAR_CREATE_ART_PVM + 1});
    } else if (!std::strcmp(screen, "CreateChapter")) {
        KvCreateAtTimeLike(road, screen, KV_CREATE_CHAPTER_SHOT_MS, &shot);
        KvExpectCardArt(shot, screen, {CHAR_CREATE_ART_CHAPTER, CHAR_CREATE_ART_CHAPTER + 1, CHAR_CREATE_ART_CHAPTER + 2});
    } else if (!std::strcmp(screen, "CreateProfession")) {
        // Chapter 3 offers professions 1 to 6, 9 and 10.
        KvCreateAtTimeLike(road, screen, KV_CREATE_PROFESSION_SHOT_MS, &shot);
        KvExpectCardArt(shot, screen,
                        {CHAR_CREATE_ART_PROFESSION, CHAR_CREATE_ART_PROFESSION + 1, CHAR_CREATE_ART_PROFESSION + 2,
                         CHAR_CREATE_ART_PROFESSION + 3, CHAR_CREATE_ART_PROFESSION + 4, CHAR_CREATE_ART_PROFESSION + 5,
                         CHAR_CREATE_ART_PROFESSION + 8, CHAR_CREATE_ART_PROFESSION + 9});
    } else if (!std::strcmp(screen, "CreateBody"))
        KvCreateBodyLike(road);
    else if (!std::strcmp(screen, "CreateName"))
        KvCreateSettledLike(road, screen, nullptr, KV_PREGAME_LARGEST, true);
    else
        KvCreateSettledLike(road, screen);
}
