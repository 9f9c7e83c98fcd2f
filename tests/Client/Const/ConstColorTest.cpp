// Colours: the HSL conversions against python3's colorsys, dye mixing on the
// material colours, the field form against its formula, guild and team
// colours, and the colour tables against the character screen's choices.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Client/Const/ConstColorHair.h"
#include "Client/Const/ConstColorSkin.h"
#include "Client/Const/ConstItem.h"
#include "Client/Const/ConstTypes.h"
#include "Client/Const/Programmer/ConstCharAppearance.h"
#include "Client/Const/Tool/ConstItemColor.h"
#include "support/LogCapture.h"
#include "support/Shell.h"
#include "support/TempFolder.h"

namespace {

// Runs a python3 program (with colorsys and a halves-away rounding `rnd`) on
// an input file of numbers and returns the numbers it prints.
std::vector<long> Python(const std::string& program, const std::string& input = "") {
    TempFolder dir;
    WriteFileText(dir / "in.txt", input);
    // The program gets three helpers in front: rnd, because Python's own round takes halves to the
    // even number (2.5 gives 2, rnd gives 3); byte, which also clamps to 0..255; and IN, one list
    // of integers per input line.
    WriteFileText(dir / "ref.py",
                  "import colorsys, math, sys\n"
                  "def rnd(x): return int(math.floor(abs(x) + 0.5)) * (1 if x >= 0 else -1)\n"
                  "def byte(x): return max(0, min(255, rnd(x)))\n"
                  "IN = [[int(v) for v in line.split()] for line in open(sys.argv[1])]\n" +
                      program);
    std::istringstream out(ShellOutput("python3 '" + (dir / "ref.py") + "' '" + (dir / "in.txt") + "'"));
    std::vector<long>  values;
    // Reading stops at the first word that is not a number, so a script that fails gives too few
    // values. Callers must therefore check the size before they index.
    for (long v; out >> v;)
        values.push_back(v);
    return values;
}

// The references use min(s / 64, 1), so 64 is full saturation and 65, 128 and 255 must act like
// it; 63, 64 and 65 straddle that limit.
const uint32_t kSatGrid[]   = {0, 1, 8, 16, 31, 32, 48, 63, 64, 65, 128, 255};
const uint32_t kLightGrid[] = {0, 1, 30, 64, 100, 127, 128, 129, 160, 200, 254, 255};

// Two lines, saturations first: the programs read them as IN[0] and IN[1].
std::string Grid() {
    std::string s;
    for (uint32_t v : kSatGrid)
        s += std::to_string(v) + " ";
    s += "\n";
    for (uint32_t v : kLightGrid)
        s += std::to_string(v) + " ";
    return s + "\n";
}

TEST(ConstColor, BytesToRgbMatchesColorsys) {
    // Lightness is squeezed into the middle half of the scale: byte 0 stands for 0.25 and byte 255
    // for 0.75. The loops run in the same order as the C++ ones below, and each colour prints
    // blue, green, red.
    std::vector<long> ref = Python(
        "for h in range(256):\n"
        "  for s in IN[0]:\n"
        "    for l in IN[1]:\n"
        "      r, g, b = colorsys.hls_to_rgb(h / 255, l / 510 + 0.25, min(s / 64, 1))\n"
        "      print(byte(b * 255), byte(g * 255), byte(r * 255))\n",
        Grid());
    // 256 hues x 12 saturations x 12 lightnesses x 3 channels, 110592 numbers in all.
    ASSERT_EQ(ref.size(), 256 * std::size(kSatGrid) * std::size(kLightGrid) * 3);
    size_t i = 0;
    long   worst = 0;
    std::string first;
    for (uint32_t h = 0; h < 256; ++h)
        for (uint32_t s : kSatGrid)
            for (uint32_t l : kLightGrid) {
                // The first two bytes are set to the neutral 128 and 64, which unpack to 0 and 1;
                // hue, saturation and lightness are the last three.
                uint8_t bytes[5] = {128, 64, uint8_t(h), uint8_t(s), uint8_t(l)}, bgr[3];
                ConstColorBytesToRgb(bytes, bgr);
                // i runs on across all the loops, so it keeps pace with the flat list of reference
                // numbers.
                for (int c = 0; c < 3; ++c, ++i) {
                    long d = std::abs(long(bgr[c]) - ref[i]);
                    // A difference of one is allowed for rounding. Only the first colour beyond
                    // that is named, while worst goes on to find the largest difference.
                    if (d > worst && d > 1 && first.empty())
                        first = "hue " + std::to_string(h) + " saturation " + std::to_string(s) + " lightness " +
                                std::to_string(l) + " channel " + std::to_string(c);
                    worst = std::max(worst, d);
                }
            }
    EXPECT_LE(worst, 1) << first;
}

// The distance of two hue bytes around the circle (255 and 0 are neighbours).
long HueDistance(long a, long b) {
    // The circle has 255 steps, not 256, because byte 255 is a full turn and equals 0. For 250 and
    // 3 the direct way is 247 and the way around 255 - 247 = 8.
    long d = std::abs(a - b);
    return std::min(d, 255 - d);
}

TEST(ConstColor, MixedColourToHslMatchesColorsys) {
    // Colours of every hue byte on a grid of saturation and lightness.
    std::vector<long> ref = Python(
        "for h in range(256):\n"
        "  for s in IN[0]:\n"
        "    for l in IN[1]:\n"
        "      r, g, b = [byte(x * 255) for x in colorsys.hls_to_rgb(h / 255, l / 255, min(s / 64, 1))]\n"
        "      hh, ll, ss = colorsys.rgb_to_hls(r / 255, g / 255, b / 255)\n"
        "      print(b, g, r, byte(hh * 255), byte((ss + 0.1) * 255 * 0.25), byte(ll * 255))\n",
        Grid());
    // Six numbers per colour: the blue, green and red bytes to feed in, then the expected hue,
    // saturation and lightness bytes. The reference works from the rounded bytes, so both sides
    // start from the same colour. Full saturation gives 1.1 x 255 x 0.25 = 70.125, thus 70.
    ASSERT_EQ(ref.size(), 256 * std::size(kSatGrid) * std::size(kLightGrid) * 6);
    // The size of the list means that nothing was wrong; the loop ends at the first colour that
    // sets a real index.
    size_t bad = ref.size();
    for (size_t i = 0; i < ref.size() && bad == ref.size(); i += 6) {
        uint8_t bgr[3] = {uint8_t(ref[i]), uint8_t(ref[i + 1]), uint8_t(ref[i + 2])}, bytes[5];
        ConstItemColorMixBytes(bgr, 77, 250, bytes);
        // b1 is 10 + 250 in eight bits.
        if (bytes[0] != 77 || bytes[1] != 4 || HueDistance(bytes[2], ref[i + 3]) > 1 ||
            std::abs(bytes[3] - ref[i + 4]) > 1 || std::abs(bytes[4] - ref[i + 5]) > 1)
            bad = i;
    }
    // The message is evaluated only on failure, when bad is a real index; on success ref[bad]
    // would lie past the end.
    EXPECT_EQ(bad, ref.size()) << "bgr " << ref[bad] << " " << ref[bad + 1] << " " << ref[bad + 2];
}

// The dye colours of a packed dye form, lowest nibble first, at most four.
std::vector<uint32_t> Dyes(uint32_t packed) {
    std::vector<uint32_t> dyes;
    // A zero nibble is skipped without ending the loop, which runs until no bits are left:
    // 0x0C0B0A gives 10, 11, 12. Nibbles 14 and 15 are skipped too and do not count towards the
    // four, so 0xFDE1 gives 1 and 13.
    for (; packed; packed >>= 4)
        if ((packed & 15) >= 1 && (packed & 15) <= 13 && dyes.size() < 4)
            dyes.push_back(packed & 15);
    return dyes;
}

void ExpectTransformNear(const ConstColorTransform& got, const long bytes[5]) {
    // One byte unit of each parameter.
    const float unit[5] = {1 / 255.0f, 4 / 256.0f, 2 * 3.1415927f / 256.0f, 4 / 256.0f, 2 / 256.0f};
    // The neutral bytes are 128, 64, 0, 64 and 128, which give 0, 1, 0, 1 and 1. The hue byte is
    // scaled by 256 steps to a turn here.
    const float want[5] = {(bytes[0] - 128) / 255.0f, bytes[1] * 4 / 256.0f, bytes[2] * 2 * 3.1415927f / 256.0f,
                           bytes[3] * 4 / 256.0f, bytes[4] * 2 / 256.0f};
    // The first two parameters come from whole-number averages and must match closely. The other
    // three pass through a rounded colour conversion and may be one byte unit off; the factor
    // 1.001 leaves room for float error at exactly one unit.
    EXPECT_NEAR(got.t[0], want[0], 1e-6);
    EXPECT_NEAR(got.t[1], want[1], 1e-6);
    float hueTurn = std::fabs(got.t[2] - want[2]);
    // Hue bytes 0 and 255 mean the same colour, so a gap of 255 units counts as none.
    EXPECT_LE(std::min(hueTurn, std::fabs(hueTurn - 255 * unit[2])), unit[2] * 1.001f);
    EXPECT_LE(std::fabs(got.t[3] - want[3]), unit[3] * 1.001f);
    EXPECT_LE(std::fabs(got.t[4] - want[4]), unit[4] * 1.001f);
}

TEST(ConstColor, DyeMixMatchesAReferenceMix) {
    // The forms cover equal dyes, both orders of one pair, single dyes, nibbles that are no dye
    // and more than four dyes.
    struct { uint32_t packed, material; } cases[] = {
        {0x33, 0}, {0x33, 7}, {0x99, 21}, {0xAA, 49}, {0x21, 3}, {0x4321, 12}, {0x1D, 30}, {0xD1, 30},
        {0xFDE1, 8}, {0x5F05, 44}, {0x0C0B0A, 17}, {0x123456, 2}, {0x11111, 9}, {0x8888, 60}, {0x7, 0}, {0xD, 49},
    };
    // The reference takes each dye's RGB as the client gives it (checked
    // against colorsys above) with its b0 and b1, and does the rest itself.
    std::string input;
    for (auto c : cases) {
        // The mix treats a material past 49 as material 1, as for 60 here, while
        // ConstItemGetMaterialColor asserts from 50 on, so the reference must swap it before the
        // lookup.
        uint32_t material = c.material > 49 ? 1 : c.material;
        for (uint32_t dye : Dyes(c.packed)) {
            const uint8_t* bytes = ConstItemGetMaterialColor(dye, material);
            uint8_t        bgr[3];
            ConstColorBytesToRgb(bytes, bgr);
            // Eight numbers per dye, three for the colour and the five raw bytes, which the
            // program cuts apart again in steps of eight.
            input += std::to_string(bgr[0]) + " " + std::to_string(bgr[1]) + " " + std::to_string(bgr[2]) + " " +
                     std::to_string(bytes[0]) + " " + std::to_string(bytes[1]) + " " + std::to_string(bytes[2]) +
                     " " + std::to_string(bytes[3]) + " " + std::to_string(bytes[4]) + " ";
        }
        input += "\n";
    }
    // A single dye passes through with its own five bytes. Otherwise the average is taken on the
    // complement, which rounds upwards: 10 and 15 give 255 - (245 + 240) // 2 = 13, where a plain
    // whole-number average gives 12.
    std::vector<long> ref = Python(
        "for dyes in IN:\n"
        "  d = [dyes[i:i + 8] for i in range(0, len(dyes), 8)]\n"
        "  n = len(d)\n"
        "  if n == 1:\n"
        "    print(*d[0][3:8])\n"
        "    continue\n"
        "  b, g, r = [255 - sum(255 - x[c] for x in d) // n for c in range(3)]\n"
        "  h, l, s = colorsys.rgb_to_hls(r / 255, g / 255, b / 255)\n"
        "  print(sum(x[3] for x in d) // n, (10 + sum(x[4] for x in d) // n) % 256, byte(h * 255),\n"
        "        byte((s + 0.1) * 255 * 0.25), byte(l * 255))\n",
        input);
    ASSERT_EQ(ref.size(), std::size(cases) * 5);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(testing::Message() << std::hex << "packed 0x" << cases[i].packed << std::dec << " material "
                                        << cases[i].material);
        // Forms such as 0x123456 log a line about too many dyes; a new capture for each case takes
        // it.
        LogCapture log;
        ExpectTransformNear(ConstItemColorUnpack(cases[i].packed, ITEM_COLOR_FLAG_DYED, cases[i].material), &ref[i * 5]);
    }

    // Two equal dyes: the colour's own RGB, b0 kept, b1 raised by 10, and the
    // saturation raised by 0.1 before it is packed.
    for (uint32_t dye = 1; dye <= 13; ++dye) {
        // dye * 0x11 puts the same dye in both nibbles, 5 becoming 0x55. The expected second
        // parameter has no eight-bit wrap, so it holds only while the table's b1 is at most 245.
        const uint8_t* bytes = ConstItemGetMaterialColor(dye, 5);
        ConstColorTransform one = ConstColorUnpackBytes(bytes);
        ConstColorTransform two = ConstItemColorMix(dye * 0x11, 5);
        EXPECT_FLOAT_EQ(two.t[0], one.t[0]) << dye;
        EXPECT_FLOAT_EQ(two.t[1], (bytes[1] + 10) * 4 / 256.0f) << dye;
    }
}

TEST(ConstColor, DyeFormsWithoutAColourOrWithTooManyAreMended) {
    LogCapture log;
    // The server's plain dyed item: packed 0 is the identity, with no mix.
    const ConstColorTransform id = CONST_COLOR_IDENTITY;
    ConstColorTransform       t  = ConstItemColorUnpack(0, ITEM_COLOR_FLAG_DYED | 0x100, 3);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(t.t[i], id.t[i]);
    EXPECT_TRUE(log.lines.empty());

    // No dye colour among the nibbles: the identity and one log line each.
    for (uint32_t packed : {0u, 14u, 15u, 0xE0u, 0xFEu, 0xF0E0Fu, 0xFFFFFFFFu}) {
        log.Clear();
        // The mix is called directly because unpacking answers a packed 0 before it gets this far,
        // without a log line.
        t = ConstItemColorMix(packed, 7);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(t.t[i], id.t[i]) << packed;
        EXPECT_EQ(log.Count(u"no dye colour"), 1u) << packed;
    }

    // Dyes after the fourth are left out, with one line.
    log.Clear();
    ConstColorTransform six = ConstItemColorMix(0x123456, 11);
    EXPECT_EQ(log.Count(u"more than 4 dyes"), 1u);
    // Nibbles are read from the lowest, so 0x123456 keeps 6, 5, 4 and 3, and the 2 and 1 at the
    // top are dropped.
    ConstColorTransform four = ConstItemColorMix(0x3456, 11);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(six.t[i], four.t[i]);
    log.Clear();
    // Six nibbles but only four dyes: F and E are no dye colours, so they do not trigger the line
    // about too many.
    ConstItemColorMix(0xFE4321, 11);
    EXPECT_TRUE(log.lines.empty());
}

TEST(ConstColor, FieldFormMatchesItsFormula) {
    // The widths 2, 2, 5, 5 and 2 fill sixteen bits without overlap, t0 at the top and t4 at the
    // bottom.
    struct { uint32_t bits, shift; double min, max; } fields[] = {
        {2, 14, -0.25, 0.0}, {2, 12, 0.5, 1.25}, {5, 7, 0.0, 6.2831855}, {5, 2, 0.0, 2.214}, {2, 0, 1.0, 1.3},
    };
    double worst = 0;
    for (uint32_t packed = 0; packed < 65536; ++packed) {
        ConstColorTransform t = ConstItemColorUnpack(packed | (packed << 16), 0, 0);
        // Its fields read 3, 2, 0, 14 and 0. By the formula four of them give exactly 0, 1, 0 and
        // 1, but t3 would come to about 0.99987 instead of 1.
        if (packed == 0xE038)
            continue;  // the identity: below
        for (int i = 0; i < 5; ++i) {
            uint32_t field = (packed >> fields[i].shift) & ((1u << fields[i].bits) - 1);
            // Dividing by the largest field value makes both ends of the range reachable: t1 with
            // field 1 is 0.5 + 0.75 / 3 = 0.75, and with field 3 it is 1.25.
            double   want  = fields[i].min + field * (fields[i].max - fields[i].min) / ((1u << fields[i].bits) - 1);
            worst          = std::max(worst, std::fabs(t.t[i] - want));
        }
    }
    EXPECT_LE(worst, 1e-6);
    // 0xE038 is the identity exactly, though its t3 field alone reads 14 x 2.214 / 31.
    ConstColorTransform t = ConstItemColorUnpack(0xE038, 0, 0);
    const float         want[5] = {0, 1, 0, 1, 1};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(t.t[i], want[i]) << i;
    // The flag decides which number means no change: 57400, which is 0xE038, for the field form
    // and 0 for the dyed form. Each is something else in the other form.
    EXPECT_TRUE(ConstItemColorIsIdentity(57400, 0));
    EXPECT_FALSE(ConstItemColorIsIdentity(0, 0));
    EXPECT_TRUE(ConstItemColorIsIdentity(0, ITEM_COLOR_FLAG_DYED));
    EXPECT_FALSE(ConstItemColorIsIdentity(57400, ITEM_COLOR_FLAG_DYED));
}

TEST(ConstColorDeathTest, GuildTeamAndMarkerColours) {
    // The ends of t0 for each colour id, reached at brightness 0 and 15. Packed 0x1F is id 1 at
    // brightness 15, so t0 is 0.3.
    const double range[16][2] = {{-0.4, 0.4}, {-0.1, 0.3},  {-0.15, 0.3}, {-0.1, 0.7}, {-1.0, 0.1},  {-0.1, 0.3},
                                 {0.1, 0.5},  {-0.1, 0.35}, {-0.3, 0.3},  {-0.5, 0.0}, {-0.1, 0.6},  {-0.3, 0.3},
                                 {-0.1, 0.5}, {-0.4, 0.7},  {-0.05, 0.5}, {-0.2, 0.6}};
    for (uint32_t packed = 0; packed < 256; ++packed) {
        ConstColorGuild g = ConstColorGuildUnpack(packed);
        ASSERT_EQ(g.colorId, packed / 16);
        ASSERT_EQ(g.brightness, packed % 16);
        ASSERT_EQ(ConstColorGuildPack(g), packed);
        ConstColorTransform t = ConstColorGuildGetPacked(packed), u = ConstColorGuildGet(g);
        double want = range[g.colorId][0] + g.brightness / 15.0 * (range[g.colorId][1] - range[g.colorId][0]);
        ASSERT_NEAR(t.t[0], want, 1e-6) << packed;
        // t1..t4 belong to the colour id alone.
        ConstColorTransform first = ConstColorGuildGetPacked(packed & 0xF0);
        // Going through the packed byte or the unpacked struct must give exactly the same floats.
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(t.t[i], u.t[i]);
        for (int i = 1; i < 5; ++i)
            ASSERT_EQ(t.t[i], first.t[i]);
    }
    EXPECT_DEATH(ConstColorGuildUnpack(256), "packed < 256");
    EXPECT_DEATH(ConstColorGuildPack({16, 0}), "colorGuild.colorId < COLOR_COUNT_GUILD");

    EXPECT_EQ(ConstColorGetPrimary(1), 0xFF0000FFu);
    EXPECT_EQ(ConstColorGetSecondary(4), 0xFF99FFFFu);
    EXPECT_EQ(ConstColorGetName(1), 2174u);
    EXPECT_FLOAT_EQ(ConstColorGetInfo(5).t[2], 4.68f);
    EXPECT_FLOAT_EQ(ConstColorGetInfo(3).t[4], 1.08f);
    // Ids from 7 up share one fallback for colours, name and info, right up to the largest number.
    // Id 0 does not get it and asserts.
    for (uint32_t id : {7u, 8u, 9u, 0xFFFFFFFFu}) {
        EXPECT_EQ(ConstColorGetPrimary(id), 0xFF606060u);
        EXPECT_EQ(ConstColorGetSecondary(id), 0xFFCCCCCCu);
        EXPECT_EQ(ConstColorGetName(id), 2180u);
        EXPECT_EQ(ConstColorGetInfo(id).t[3], 0.0f);
    }
    EXPECT_DEATH(ConstColorGetName(0), "colorId");

    Vec3 v = ConstColorSelectScale(0x80, 0xFF, 10);  // 128 + 100 wraps to -28
    EXPECT_FLOAT_EQ(v.x, -28 * 0.06283186f);
    // The second and third arguments are signed hundredths around 1: 0xFF is -1 and gives 0.99, 10
    // gives 1.1.
    EXPECT_FLOAT_EQ(v.y, 0.99f);
    EXPECT_FLOAT_EQ(v.z, 1.1f);
    // 5 is scaled as it is, without the 100 that 0x80 gets in the first argument. As the third
    // argument 0x80 is -128, so the result falls below zero.
    EXPECT_FLOAT_EQ(ConstColorSelectScale(5, 0, 0x80).x, 5 * 0.06283186f);
    EXPECT_FLOAT_EQ(ConstColorSelectScale(5, 0, 0x80).z, 1 - 1.28f);

    const uint8_t entry[5] = {0, 64, 128, 255, 128};
    ConstColorTransform t = ConstColorUnpackBytes(entry);
    EXPECT_FLOAT_EQ(t.t[0], -128 / 255.0f);
    EXPECT_FLOAT_EQ(t.t[1], 1.0f);
    EXPECT_FLOAT_EQ(t.t[2], 3.1415927f);
    EXPECT_FLOAT_EQ(t.t[3], 255 * 4 / 256.0f);
    EXPECT_FLOAT_EQ(t.t[4], 1.0f);

    // Position is the argument: 0 gives 9, 1 to 7 give 2 to 8, and both 8 and 9 give 0.
    const uint32_t choices[] = {9, 2, 3, 4, 5, 6, 7, 8, 0, 0};
    for (uint32_t i = 0; i < std::size(choices); ++i)
        EXPECT_EQ(ConstItemColorGetChoice(i), choices[i]);
}

TEST(ConstColorDeathTest, ColourListsHoldEveryChoice) {
    // The function pointers let one loop check both tables. Note the order of arguments: range
    // takes race and profession, get takes race, sex, profession, and flags takes an index into
    // the whole table.
    struct Table {
        const char* name;
        uint32_t    option, entries;
        ConstColorRange (*range)(uint32_t, uint32_t);
        const uint8_t* (*get)(uint32_t, uint32_t, uint32_t, uint32_t*);
        uint32_t (*flags)(uint32_t);
    } tables[] = {
        {"hair", CHAR_APPEARANCE_HAIR_COLOR, 243, ConstColorHairGetRange, ConstColorHairGet, ConstColorHairGetFlags},
        {"skin", CHAR_APPEARANCE_SKIN_COLOR, 161, ConstColorSkinGetRange, ConstColorSkinGet, ConstColorSkinGetFlags},
    };
    for (const Table& tab : tables) {
        const uint8_t* base[2];
        uint32_t       n = 0;
        // Stepping back from one list by its first entry, five bytes each, finds where that sex's
        // table starts. Every other list is then checked against this start.
        for (uint32_t sex = 0; sex < 2; ++sex)
            base[sex] = tab.get(0, sex, 1, &n) - 5 * tab.range(0, 1).first;
        for (uint32_t race = 0; race < 4; ++race)
            for (uint32_t p = 0; p < CHAR_PROFESSIONS; ++p) {
                SCOPED_TRACE(testing::Message() << tab.name << " race " << race << " profession " << p);
                ConstColorRange r = tab.range(race, p);
                // Race 3 and profession 0 have a list as well, though no choices are counted for
                // them, so no pair may come out empty.
                ASSERT_GE(r.count, 1u);
                ASSERT_LE(r.first + r.count, tab.entries);
                for (uint32_t sex = 0; sex < 2; ++sex) {
                    uint32_t       count = 0;
                    const uint8_t* list  = tab.get(race, sex, p, &count);
                    ASSERT_EQ(count, r.count);
                    // The range does not depend on sex: both sexes use the same offset, each in
                    // its own table.
                    ASSERT_EQ(list, base[sex] + 5 * r.first);
                    // The count function asserts on chapter 3 and profession 0, so those are left
                    // out here. The race is passed on as the chapter.
                    if (race < 3 && p > 0) {
                        uint32_t choices = ConstCharGetAppearanceCount(tab.option, race, p, sex);
                        // Must hold before the loop below, which reads five bytes for each choice
                        // and would otherwise run past the list.
                        ASSERT_GE(count, choices);
                        // Each choice looks different, and is offered.
                        std::set<std::vector<uint8_t>> distinct;
                        for (uint32_t i = 0; i < choices; ++i) {
                            distinct.insert(std::vector<uint8_t>(list + 5 * i, list + 5 * i + 5));
                            EXPECT_TRUE(tab.flags(r.first + i) & COLOR_FLAG_OFFERED);
                        }
                        EXPECT_EQ(distinct.size(), choices);
                    }
                }
            }
    }
    // 243 is the number of hair entries, so the first index past the end. The pattern is a regular
    // expression, hence the escaped brackets.
    EXPECT_DEATH(ConstColorHairGetFlags(243), "index < arrsize\\(s_flags\\)");
    EXPECT_DEATH(ConstColorSkinGetRange(4, 0), "race < arrsize\\(s_colorInfo\\)");
    EXPECT_DEATH(ConstItemGetMaterialColor(14, 0), "color < ITEM_COLORS");
    EXPECT_DEATH(ConstItemGetMaterialColor(1, 50), "material < ITEM_MATERIALS");
}

}  // namespace
