#include "content/ContentGameUiArt.h"

#include <algorithm>
#include <iterator>

#include "content/ContentTexture.h"
#include "content/ContentUiArt.h"

namespace {

constexpr ContentGameUiArtRow s_rows[] = {
    {"ui-btn-check.atex", 134699, 128, 32, 21, 21, 6},
    {"ui-btn-highlight.atex", 134700, 32, 32, 0, 0, 0},
    {"ui-art-134701.atex", 134701, 32, 32, 0, 0, 0},
    {"ui-btn-wide.atex", 134702, 32, 32, 0, 0, 0},
    {"ui-btn-disabled.atex", 134703, 32, 32, 0, 0, 0},
    {"ui-btn-pushed.atex", 134704, 32, 32, 0, 0, 0},
    {"ui-btn-normal.atex", 134705, 32, 32, 0, 0, 0},
    {"ui-art-134706.atex", 134706, 32, 32, 0, 0, 0},
    {"ui-btn-small-disabled.atex", 134707, 32, 32, 0, 0, 0},
    {"ui-btn-small-pushed.atex", 134708, 32, 32, 0, 0, 0},
    {"ui-btn-small-normal.atex", 134709, 32, 32, 0, 0, 0},
    {"ui-dlg-untitled.atex", 134710, 128, 128, 0, 0, 0},
    {"ui-dlg-body-grips.atex", 134711, 128, 128, 0, 0, 0},
    {"ui-dlg-body.atex", 134712, 128, 128, 0, 0, 0},
    {"ui-group-box.atex", 134720, 32, 32, 0, 0, 0},
    {"ui-tab-checked.atex", 134721, 32, 32, 0, 0, 0},
    {"ui-tab.atex", 134722, 32, 32, 0, 0, 0},
    {"ui-scroll-arrows.atex", 134723, 64, 16, 16, 16, 4},
    {"ui-scroll-arrows-2.atex", 134724, 64, 16, 16, 16, 4},
    {"ui-dlg-title.atex", 134731, 128, 32, 0, 0, 0},
    {"ui-group-header.atex", 134732, 128, 32, 0, 0, 0},
    {"ui-dlg-buttons.atex", 134733, 128, 16, 16, 16, 7},
    {"ui-tip.atex", 143005, 32, 32, 0, 0, 0},
    {"ui-hint.atex", 151817, 32, 32, 0, 0, 0},
    {"ui-hint-close.atex", 151818, 32, 16, 16, 16, 2},
    {"ui-hint-warning.atex", 151819, 32, 32, 0, 0, 0},
    {"ui-hint-warning-close.atex", 151820, 32, 16, 16, 16, 2},
    {"ui-dlg-body-tinted.atex", 158484, 128, 128, 0, 0, 0},
    {"ui-btn-wide-pushed.atex", 195338, 32, 32, 0, 0, 0},
    {"ui-tip-tinted.atex", 284000, 32, 32, 0, 0, 0},
    {"ui-dlg-body-grip.atex", 293020, 128, 128, 0, 0, 0},
    {"ui-dlg-body-grip2.atex", 293021, 128, 128, 0, 0, 0},
    {"ui-hint-third.atex", 344369, 32, 32, 0, 0, 0},
    {"ui-btn-alt-normal.atex", 382135, 32, 32, 0, 0, 0},
    {"ui-btn-alt-pushed.atex", 382137, 32, 32, 0, 0, 0},
    // The game's small controls, edits, lists and the selection ring.
    // (alternate looks of one control lie two rows apart: their reds differ by 16)
    {"ui-panel-overlay.atex", 144524, 32, 32, 0, 0, 0},
    {"ui-panel-wide.atex", 156340, 32, 32, 0, 0, 0},
    {"ui-panel-2.atex", 134696, 32, 32, 0, 0, 0},
    {"ui-panel-4.atex", 134697, 32, 32, 0, 0, 0},
    {"ui-panel-10.atex", 191395, 32, 32, 0, 0, 0},
    {"ui-panel.atex", 134698, 32, 32, 0, 0, 0},
    {"ui-banner.atex", 164469, 512, 32, 0, 0, 0},
    {"ui-separator-deco.atex", 294789, 32, 16, 0, 0, 0},
    {"ui-separator-alt.atex", 329728, 32, 4, 32, 1, 1},
    {"ui-slider-track.atex", 205451, 32, 16, 0, 0, 0},
    {"ui-separator.atex", 143760, 32, 4, 32, 1, 1},
    {"ui-slider-track-off.atex", 134729, 32, 16, 0, 0, 0},
    {"ui-bullets.atex", 108147, 32, 16, 13, 13, 2},
    {"ui-slider-thumb.atex", 205452, 32, 32, 32, 32, 1},
    {"ui-mode-icons.atex", 386816, 256, 64, 64, 64, 4},
    {"ui-slider-thumb-off.atex", 134730, 32, 32, 32, 32, 1},
    {"ui-edit-focus.atex", 134717, 32, 16, 0, 0, 0},
    {"ui-expand.atex", 193142, 32, 32, 16, 16, 4},
    {"ui-ime-indicators.atex", 8959, 128, 128, 17, 17, 24},
    {"ui-edit.atex", 134716, 32, 16, 0, 0, 0},
    {"ui-auto-complete.atex", 142998, 32, 32, 0, 0, 0},
    {"ui-drop-open.atex", 134715, 128, 32, 0, 0, 0},
    {"ui-drop-list-frame.atex", 134714, 32, 32, 0, 0, 0},
    {"ui-drop.atex", 134713, 128, 32, 0, 0, 0},
    {"ui-ime-check.atex", 157942, 64, 64, 32, 32, 4},
    {"ui-drop-off.atex", 300838, 128, 32, 0, 0, 0},
    {"ui-selection-ring.atex", 164397, 64, 32, 0, 0, 0},
    {"ui-highlight.atex", 122679, 16, 16, 0, 0, 0},
    {"ui-selected.atex", 122681, 16, 16, 0, 0, 0},
    {"ui-selected-highlight.atex", 122683, 16, 16, 0, 0, 0},
    // The progress bars' art and the status widgets' icons.
    {"ui-progress-flash0.atex", 205423, 32, 32, 0, 0, 0},
    {"ui-progress-frame.atex", 205424, 32, 32, 0, 0, 0},
    {"ui-progress-flash1.atex", 205425, 32, 32, 0, 0, 0},
    {"ui-progress-stat-framed.atex", 205437, 32, 32, 0, 0, 0},
    {"ui-progress-stat-border.atex", 205438, 16, 16, 0, 0, 0},
    {"ui-progress-state1.atex", 205439, 16, 16, 0, 0, 0},
    {"ui-progress-state2.atex", 205440, 16, 16, 0, 0, 0},
    {"ui-progress-state12.atex", 205441, 16, 16, 0, 0, 0},
    {"ui-progress-stat-open-right.atex", 382133, 32, 32, 0, 0, 0},
    {"ui-progress-stat-open-left.atex", 382134, 32, 32, 0, 0, 0},
    {"ui-progress-color-border.atex", 198583, 16, 16, 0, 0, 0},
    {"ui-progress-rate-arrows.atex", 31522, 32, 16, 10, 16, 2},
    {"ui-net-ping.atex", 277147, 64, 16, 16, 16, 3},
    {"ui-net-download.atex", 8976, 16, 16, 0, 0, 0},
    // The skill stats' icons and the skill progress's stop, start and glow flashes.
    {"ui-skill-stats.atex", 9131, 128, 32, 16, 16, 11},
    {"ui-skill-flash-stop.atex", 155927, 32, 32, 0, 0, 0},
    {"ui-skill-flash-start.atex", 155929, 32, 32, 0, 0, 0},
    {"ui-skill-flash-glow.atex", 155931, 32, 32, 0, 0, 0},
    // The interface's shared art: framed panels, the window buttons, the
    // small three-state button and the pre-game screens' bar; then the input
    // art (keys' and gamepad buttons' cells).
    {"ui-framed-panel.atex", 164437, 128, 128, 0, 0, 0},
    {"ui-window-buttons.atex", 143762, 128, 32, 21, 21, 6},
    {"ui-small-button.atex", 151338, 64, 32, 32, 16, 3},
    {"ui-bar.atex", 164426, 256, 64, 0, 0, 0},
    {"ui-input-keys.atex", 143032, 128, 128, 24, 24, 22},
    {"ui-input-pad.atex", 382156, 256, 512, 64, 64, 32},
    // The login screen's news panel border.
    {"ui-motd-border.atex", 192406, 128, 128, 0, 0, 0},
    // The skill capture flourish: its rings take the upper left, its glow the lower right.
    {"ui-skill-capture.atex", 85012, 128, 128, 0, 0, 0},
    // The skill list's menu buttons: backgrounds, icons (glyphs) and the
    // highlight (a frame). The list is given only their sizes, so the set
    // files them under ids of its own (after the creation cards' 441500 to
    // 441521).
    {"gm-skill-menu-backgrounds.atex", 441540, 64, 64, 24, 24, 3},
    {"gm-skill-menu-icons.atex", 441541, 256, 128, 24, 24, 36},
    {"gm-skill-menu-highlight.atex", 441542, 32, 32, 0, 0, 0},
    // Character creation's state tabs: the current tab's strip (its caps
    // from the left and right thirds, the middle column stretched) and the
    // other tabs' four images.
    {"cc-tab.atex", 441530, 32, 32, 0, 0, 0},
    {"cc-tab-images.atex", 441531, 64, 64, 32, 32, 4},
    // The login screen's rating notice: its three images and its border.
    {"login-rating.atex", 106033, 256, 128, 85, 128, 3},
    {"login-rating-border.atex", 296233, 128, 128, 0, 0, 0},
    // Character creation's appearance pickers: a picker's panel, the frame
    // round each of its cells and the selection marker's ring (both painted
    // at their edges only), and the download indicator's eight slot icons.
    {"cc-pick-panel.atex", 441533, 128, 128, 0, 0, 0},
    {"cc-pick-cell-frame.atex", 441535, 64, 64, 0, 0, 0},
    {"cc-download-icons.atex", 441536, 128, 64, 32, 32, 8},
    {"cc-pick-marker.atex", 441537, 64, 64, 0, 0, 0},
    // The chat window's state button (its two images, 40 x 32 each, one
    // above the other) and its tabs' background.
    {"gm-chat-button.atex", 441550, 64, 64, 40, 32, 2},
    {"gm-chat-tab.atex", 441551, 32, 32, 0, 0, 0},
};

const ContentGameUiArtFillRow s_fillRows[] = {
    {"ui-progress-action0.atex", 205419, 256, 16, 180, 186},
    {"ui-progress-action1.atex", 205420, 256, 16, 180, 186},
    {"ui-progress-action2.atex", 205421, 256, 16, 180, 186},
    {"ui-progress-action3.atex", 205422, 256, 16, 180, 186},
    {"ui-progress-stat0.atex", 205426, 16, 16, 5, 4},
    {"ui-progress-stat1.atex", 205427, 16, 16, 5, 4},
    {"ui-progress-stat2.atex", 205428, 16, 16, 5, 4},
    {"ui-progress-stat3.atex", 205429, 16, 16, 5, 4},
    {"ui-progress-stat4.atex", 205430, 16, 16, 5, 4},
    {"ui-progress-stat5.atex", 205431, 16, 16, 5, 4},
    {"ui-progress-stat6.atex", 205432, 16, 16, 5, 4},
    {"ui-progress-stat7.atex", 205433, 16, 16, 5, 4},
    {"ui-progress-stat8.atex", 205434, 16, 16, 5, 4},
    {"ui-progress-stat-team.atex", 205435, 16, 16, 5, 4},
    {"ui-progress-stat9.atex", 205436, 16, 16, 5, 4},
    {"ui-progress-base.atex", 198581, 16, 16, 6, 5},
    {"ui-progress-marker.atex", 198582, 16, 16, 6, 5},
};
// Pictures shown whole: the loading screen's region pictures (region 0 the
// "other" one) and its bands, then the character selection's art; small,
// one flat colour each.
const ContentGameUiArtPictureRow s_pictureRows[] = {
    {"ld-region-other.atex", 134761, 64, 32},  {"ld-region-01.atex", 134767, 64, 32},
    {"ld-region-02.atex", 134771, 64, 32},     {"ld-region-03.atex", 134773, 64, 32},
    {"ld-region-04.atex", 134769, 64, 32},     {"ld-region-05.atex", 134763, 64, 32},
    {"ld-region-06.atex", 134775, 64, 32},     {"ld-region-07.atex", 134765, 64, 32},
    {"ld-region-08.atex", 164522, 64, 32},     {"ld-region-09.atex", 164516, 64, 32},
    {"ld-region-10.atex", 164520, 64, 32},     {"ld-region-11.atex", 164518, 64, 32},
    {"ld-region-12.atex", 205497, 64, 32},     {"ld-region-13.atex", 205495, 64, 32},
    {"ld-region-14.atex", 205491, 64, 32},     {"ld-region-15.atex", 205493, 64, 32},
    {"ld-region-16.atex", 205499, 64, 32},     {"ld-region-17.atex", 283969, 64, 32},
    {"ld-region-18.atex", 283975, 64, 32},     {"ld-region-19.atex", 283971, 64, 32},
    {"ld-region-20.atex", 283973, 64, 32},     {"ld-region-21.atex", 293929, 64, 32},
    {"ld-region-22.atex", 337363, 64, 32},     {"ld-region-23.atex", 337357, 64, 32},
    {"ld-region-24.atex", 337361, 64, 32},     {"ld-region-25.atex", 337359, 64, 32},
    {"ld-region-26.atex", 369352, 64, 32},     {"ld-band-top.atex", 205453, 8, 64},
    {"ld-band.atex", 205455, 512, 256},
    // The character selection's: a card's face without a portrait, the
    // region art behind the portraits, the information panel's and the
    // backdrop band's (its texture coordinates are fractions, so a flat
    // colour needs no more texels).
    {"ch-card-face.atex", 164398, 64, 64},     {"ch-region-00.atex", 164400, 64, 64},
    {"ch-region-01.atex", 164406, 64, 64},     {"ch-region-02.atex", 164414, 64, 64},
    {"ch-region-03.atex", 164418, 64, 64},     {"ch-region-04.atex", 164410, 64, 64},
    {"ch-region-05.atex", 164402, 64, 64},     {"ch-region-06.atex", 164422, 64, 64},
    {"ch-region-07.atex", 164404, 64, 64},     {"ch-region-08.atex", 164420, 64, 64},
    {"ch-region-09.atex", 164408, 64, 64},     {"ch-region-10.atex", 164416, 64, 64},
    {"ch-region-11.atex", 164412, 64, 64},     {"ch-region-12.atex", 256676, 64, 64},
    {"ch-region-13.atex", 256674, 64, 64},     {"ch-region-14.atex", 256670, 64, 64},
    {"ch-region-15.atex", 256672, 64, 64},     {"ch-region-16.atex", 256678, 64, 64},
    {"ch-region-17.atex", 283980, 64, 64},     {"ch-region-18.atex", 283986, 64, 64},
    {"ch-region-19.atex", 283982, 64, 64},     {"ch-region-20.atex", 283984, 64, 64},
    {"ch-region-21.atex", 293931, 64, 64},     {"ch-info-panel.atex", 296984, 128, 128},
    {"ch-backdrop.atex", 200570, 256, 128},
    // Character creation's cards: PvM and PvP, chapters 1 to 3, the ten
    // professions' icons and the two sexes' backgrounds.
    {"cc-card-pvm.atex", 441500, 64, 64},      {"cc-card-pvp.atex", 441501, 64, 64},
    {"cc-chapter-1.atex", 441502, 64, 64},     {"cc-chapter-2.atex", 441503, 64, 64},
    {"cc-chapter-3.atex", 441504, 64, 64},     {"cc-profession-01.atex", 441510, 64, 64},
    {"cc-profession-02.atex", 441511, 64, 64}, {"cc-profession-03.atex", 441512, 64, 64},
    {"cc-profession-04.atex", 441513, 64, 64}, {"cc-profession-05.atex", 441514, 64, 64},
    {"cc-profession-06.atex", 441515, 64, 64}, {"cc-profession-07.atex", 441516, 64, 64},
    {"cc-profession-08.atex", 441517, 64, 64}, {"cc-profession-09.atex", 441518, 64, 64},
    {"cc-profession-10.atex", 441519, 64, 64}, {"cc-sex-0.atex", 441520, 64, 64},
    {"cc-sex-1.atex", 441521, 64, 64},
    // The camera hint's picture on the name state.
    {"cc-camera-hint.atex", 441532, 64, 128},
    // The status bar over characters and the pointer over the selected one.
    {"char-status-bar.atex", 95099, 64, 128},  {"char-pointer.atex", 104587, 32, 32},
    // The mobile HUD's start-menu button.
    {"gm-start-menu-button.atex", 386865, 128, 128},
    // The login screen's logos: traditional Chinese, simplified Chinese, the others.
    {"login-logo-cht.atex", 164309, 512, 256},
    {"login-logo-chs.atex", 199311, 512, 256},
    {"login-logo.atex", 382140, 512, 256},
    // The platform's icon on its login and link dialogs.
    {"platform-icon.atex", 382150, 32, 32},
    // The art under the creation pickers' and colour page's labels.
    {"cc-pick-label.atex", 441534, 256, 64},
    // The marker beside the creation's body scale slider.
    {"cc-scale-marker.atex", 441538, 32, 32},
};
static_assert(std::size(s_pictureRows) <= 31 * 4, "red and blue name each picture");

int32_t PictureIndexOf(uint32_t fileId) {
    for (size_t i = 0; i < std::size(s_pictureRows); ++i)
        if (s_pictureRows[i].fileId == fileId)
            return int32_t(i);
    return -1;
}

// Fill textures take the colours from index 93 on, clear of any 62 files above;
// files past the 93rd take theirs after the fills', with at most 11 regions
// (one blue bank) each.
constexpr uint32_t FILL_COLOUR_INDEX = 93;
constexpr uint32_t LATE_COLOUR_INDEX = FILL_COLOUR_INDEX + uint32_t(std::size(s_fillRows));
static_assert(LATE_COLOUR_INDEX + std::size(s_rows) - FILL_COLOUR_INDEX <= 124, "blue stays within a byte");
constexpr bool LateRowsFitOneBank() {
    for (size_t i = FILL_COLOUR_INDEX; i < std::size(s_rows); ++i)
        if (s_rows[i].cells > 11)
            return false;
    return true;
}
static_assert(LateRowsFitOneBank(), "a late file's regions keep one blue");

// Art laid over a bar as its frame: only a ring of FRAME_RING texels (a compressed block) at the
// edges is painted (as sliced art), the inside is clear so the bar shows.
const uint32_t s_frameIds[] = {205423, 205424, 205425, 205437, 205438, 205439, 205440, 205441, 382133, 382134, 198583,
                               441542, 441535, 441537};
constexpr uint32_t FRAME_RING = 4;
// Icon atlases drawn over a background: each cell clear in a ring of
// GLYPH_RING texels (a compressed block) at its edges, its colour inside.
const uint32_t     s_glyphIds[] = {441541};
constexpr uint32_t GLYPH_RING   = 4;

int32_t FillIndexOf(uint32_t fileId) {
    for (size_t i = 0; i < std::size(s_fillRows); ++i)
        if (s_fillRows[i].fileId == fileId)
            return int32_t(i);
    return -1;
}

int32_t IndexOf(uint32_t fileId) {
    for (size_t i = 0; i < std::size(s_rows); ++i)
        if (s_rows[i].fileId == fileId)
            return int32_t(i);
    return -1;
}

uint32_t Third(uint32_t size, uint32_t n) {
    return (size * n + 1) / 3;
}

// The region of one axis of sliced art (0..2) and its edges.
uint32_t Slice(uint32_t size, uint32_t v, uint32_t* low, uint32_t* high) {
    const uint32_t e1 = Third(size, 1), e2 = Third(size, 2);
    const uint32_t r  = v < e1 ? 0 : v < e2 ? 1 : 2;
    *low              = r == 0 ? 0 : r == 1 ? e1 : e2;
    *high             = r == 0 ? e1 : r == 1 ? e2 : size;
    return r;
}

}  // namespace

const ContentGameUiArtRow* ContentGameUiArtRows(uint32_t* count) {
    *count = uint32_t(std::size(s_rows));
    return s_rows;
}

uint32_t ContentGameUiArtColour(uint32_t fileId, uint32_t region) {
    int32_t i = IndexOf(fileId);
    if (i >= int32_t(FILL_COLOUR_INDEX))
        i += int32_t(LATE_COLOUR_INDEX - FILL_COLOUR_INDEX);
    if (i < 0 && FillIndexOf(fileId) >= 0)
        i = int32_t(FILL_COLOUR_INDEX) + FillIndexOf(fileId);
    if (i < 0)
        return 0;
    // Red and blue name the file, green the region; all exact in 5:6:5 and
    // none with the border's green of 0. Regions past the eleven greens take
    // a blue of their own between the files' blues.
    const uint32_t bank = region / 11;
    const uint32_t r = 8 * (1 + uint32_t(i) % 31), b = 8 * (4 + uint32_t(i) / 31 * 8) + 16 * bank,
                   g = 4 * (3 + region % 11 * 6);
    return 0xFF000000 | r << 16 | g << 8 | b;
}

const ContentGameUiArtPictureRow* ContentGameUiArtPictureRows(uint32_t* count) {
    *count = uint32_t(std::size(s_pictureRows));
    return s_pictureRows;
}

uint32_t ContentGameUiArtPictureColour(uint32_t fileId) {
    // Green 0xE0 is no region's: regions' greens are 12 + 24 n up to 204.
    // Past 31 pictures the blue takes the next bank.
    const int32_t i = PictureIndexOf(fileId);
    return i < 0 ? 0 : 0xFF00E000u | uint32_t(8 * (1 + i % 31)) << 16 | uint32_t(0x20 + 0x40 * (i / 31));
}

const ContentGameUiArtFillRow* ContentGameUiArtFillRows(uint32_t* count) {
    *count = uint32_t(std::size(s_fillRows));
    return s_fillRows;
}

uint32_t ContentGameUiArtFillRegion(const ContentGameUiArtFillRow& row, uint32_t x) {
    const uint32_t lo = std::min(row.edgeStart, row.edgeEnd), hi = std::max(row.edgeStart, row.edgeEnd);
    return x < lo ? 0 : x < std::max(hi, lo + 1) ? 1 : 2;
}

bool ContentGameUiArtIsFrame(uint32_t fileId) {
    return std::find(std::begin(s_frameIds), std::end(s_frameIds), fileId) != std::end(s_frameIds);
}

bool ContentGameUiArtIsGlyph(uint32_t fileId) {
    return std::find(std::begin(s_glyphIds), std::end(s_glyphIds), fileId) != std::end(s_glyphIds);
}

uint32_t ContentGameUiArtTexel(uint32_t fileId, uint32_t x, uint32_t y) {
    if (const int32_t f = FillIndexOf(fileId); f >= 0)
        return ContentGameUiArtColour(fileId, ContentGameUiArtFillRegion(s_fillRows[f], x));
    const int32_t i = IndexOf(fileId);
    if (i < 0)
        return CONTENT_UI_ART_BORDER;
    const ContentGameUiArtRow& row = s_rows[i];
    if (row.cells) {
        // Cells left to right, then in rows from the top, as image lists cut them.
        const uint32_t columns = row.width / row.cellWidth;
        if (x >= columns * row.cellWidth)
            return CONTENT_UI_ART_BORDER;
        const uint32_t cell = y / row.cellHeight * columns + x / row.cellWidth;
        if (cell >= row.cells)
            return CONTENT_UI_ART_BORDER;
        const uint32_t cx = x % row.cellWidth, cy = y % row.cellHeight;
        if (ContentGameUiArtIsGlyph(fileId) && (cx < GLYPH_RING || cy < GLYPH_RING || cx + GLYPH_RING >= row.cellWidth ||
                                                cy + GLYPH_RING >= row.cellHeight))
            return ContentGameUiArtColour(fileId, cell) & 0x00FFFFFF;
        if (row.cellHeight > 1 && (cx == 0 || cx + 1 == row.cellWidth || cy == 0 || cy + 1 == row.cellHeight))
            return CONTENT_UI_ART_BORDER;
        return ContentGameUiArtColour(fileId, cell);
    }
    uint32_t       x0, x1, y0, y1;
    const uint32_t c = Slice(row.width, x, &x0, &x1);
    const uint32_t r = Slice(row.height, y, &y0, &y1);
    // Clear texels keep their region's colour, so that a compressed block
    // holds no third colour.
    const bool     clear = ContentGameUiArtIsFrame(fileId) && x >= FRAME_RING && y >= FRAME_RING &&
                       x + FRAME_RING < row.width && y + FRAME_RING < row.height;
    const uint32_t texel = (x == x0 || x + 1 == x1 || y == y0 || y + 1 == y1) ? CONTENT_UI_ART_BORDER
                                                                               : ContentGameUiArtColour(fileId, c + 3 * r);
    return clear ? texel & 0x00FFFFFF : texel;
}

void ContentWriteGameUiArt(ContentRng&, uint32_t arg, ContentBytes* out) {
    if (const int32_t p = PictureIndexOf(arg); p >= 0) {
        const uint32_t colour = ContentGameUiArtPictureColour(arg);
        ContentWriteAtexTexels(s_pictureRows[p].width, s_pictureRows[p].height,
                               [colour](uint32_t, uint32_t) { return colour; }, out);
        return;
    }
    if (const int32_t f = FillIndexOf(arg); f >= 0) {
        ContentWriteAtexTexels(s_fillRows[f].width, s_fillRows[f].height,
                               [arg](uint32_t x, uint32_t y) { return ContentGameUiArtTexel(arg, x, y); }, out);
        return;
    }
    const int32_t              i   = IndexOf(arg);
    const ContentGameUiArtRow& row = s_rows[i < 0 ? 0 : i];
    ContentWriteAtexTexels(row.width, row.height,
                           [id = row.fileId](uint32_t x, uint32_t y) { return ContentGameUiArtTexel(id, x, y); }, out);
}
