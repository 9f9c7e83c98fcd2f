"""Colour tables of tools/gen-const: hair and skin colours per chapter of the
look and profession, the dyes' colour on every item material, and the guild
colours' transforms. Colours are 5-byte entries b0..b4 whose transform is
t0 = (b0 - 128) / 255, t1 = b1 * 4 / 256, t2 = b2 * 2 pi / 256,
t3 = b3 * 4 / 256, t4 = b4 * 2 / 256; the identity is (128, 64, 0, 64, 128).
"""
import math

RACES = 4          # the chapters of a look, and one more row the program keeps
PROFESSIONS = 11
HAIR_ENTRIES = 243
SKIN_ENTRIES = 161
MATERIALS = 50
ITEM_COLORS = 14

# Choices per chapter (0..2) for professions 0..10: every list holds at least
# as many colours as the character screen offers in it.
HAIR_CHOICES = [
    [0, 8, 7, 5, 11, 8, 10, 0, 0, 0, 0],
    [0, 8, 8, 5, 11, 8, 10, 7, 7, 0, 0],
    [0, 16, 16, 16, 16, 16, 16, 0, 0, 16, 16],
]
SKIN_CHOICES = [
    [0, 8, 7, 7, 7, 6, 9, 0, 0, 0, 0],
    [0, 7, 7, 6, 6, 6, 6, 6, 7, 0, 0],
    [0, 8, 8, 8, 8, 8, 8, 0, 0, 8, 8],
]
FLAG_OFFERED = 1   # shown on the character screen

# Natural hair (hue in degrees, saturation 0..1, lightness -1..1 around the texture's own).
HAIR_NATURAL = [(30, 0.55, -0.55), (28, 0.6, -0.3), (20, 0.75, -0.15), (12, 0.8, -0.1), (40, 0.65, 0.1),
                (45, 0.55, 0.3), (48, 0.35, 0.45), (0, 0.0, 0.2), (0, 0.0, 0.5), (0, 0.0, -0.75),
                (8, 0.85, -0.05), (35, 0.4, -0.05)]
HAIR_DYED = [(0, 0.9, 0.0), (200, 0.8, 0.05), (120, 0.6, -0.05), (280, 0.7, 0.0), (320, 0.7, 0.1),
             (180, 0.7, 0.05), (60, 0.8, 0.2), (240, 0.8, -0.1)]
SKIN_TONES = [(25, 0.45, 0.45), (24, 0.45, 0.3), (22, 0.5, 0.15), (20, 0.5, 0.0), (18, 0.5, -0.15),
              (16, 0.5, -0.3), (15, 0.45, -0.45), (28, 0.35, 0.35), (30, 0.3, 0.2)]
SKIN_MARKED = [(200, 0.35, 0.0), (120, 0.3, 0.05), (270, 0.3, -0.05), (0, 0.0, 0.3)]

# The dyes by item colour number: hue, saturation, lightness byte (0..255).
DYES = [(0, 0.0, 128),                                               # 0 grey: no dye
        (220, 0.85, 110), (120, 0.7, 110), (280, 0.7, 100), (0, 0.9, 110), (55, 0.9, 150),
        (30, 0.6, 70), (28, 0.95, 135), (210, 0.12, 175), (0, 0.0, 12), (0, 0.0, 245),
        (330, 0.7, 170), (180, 0.7, 115), (45, 0.8, 140)]

GUILD_HUES = [0, 25, 50, 75, 110, 140, 170, 195, 215, 235, 255, 275, 300, 320, 340, 355]


def clamp8(v):
    return max(0, min(255, int(round(v))))


def entry(rng, hue, sat, light, spread):
    """A 5-byte colour near the given hue, saturation and lightness."""
    j = lambda: rng.below(2 * spread + 1) - spread
    return (clamp8(128 + light * 90 + j()), clamp8(64 + j() // 2), clamp8(hue * 256 / 360.0 + j()) % 256,
            clamp8(sat * 64 + j()), clamp8(128 + light * 30 + j()))


def ranges(choices, spare):
    """{first, count} per race and profession: the offered lists end to end,
    then every other row on the spare colours, so no list is empty."""
    info, first = [], 0
    for race in range(RACES):
        row = []
        for prof in range(PROFESSIONS):
            n = choices[race][prof] if race < 3 else 0
            if n:
                row.append((first, n))
                first += n
            else:
                row.append(None)
        info.append(row)
    spare_first = first
    return [[cell or (spare_first, spare) for cell in row] for row in info], spare_first


def colour_table(rng, choices, total, palette_for):
    info, spare_first = ranges(choices, total - sum(sum(r) for r in choices))
    assert total - spare_first >= 1, "a spare colour for the rows without choices"
    sexes = []
    for sex in range(2):
        colours = [None] * total
        for race in range(3):
            for prof in range(PROFESSIONS):
                first, n = info[race][prof]
                if first >= spare_first:
                    continue
                palette = palette_for(race, prof, n)
                for i in range(n):
                    hue, sat, light = palette[i]
                    colours[first + i] = entry(rng, hue + 4 * sex, sat, light + 0.05 * sex, 3)
        for i in range(spare_first, total):
            colours[i] = (128, 64, 0, 64, 128)   # the texture's own colour
        sexes.append(colours)
    flags = [FLAG_OFFERED if i < spare_first else 0 for i in range(total)]
    lines = ["const uint32_t s_flags[] = {"]
    lines += ["    %s," % ", ".join(str(f) for f in flags[i:i + 32]) for i in range(0, total, 32)]
    lines += ["};", "const ConstColorRange s_colorInfo[%d][%d] = {" % (RACES, PROFESSIONS)]
    for row in info:
        lines.append("    {%s}," % ", ".join("{%d, %d}" % c for c in row))
    lines.append("};")
    lines.append("const uint8_t s_colors[2][%d][5] = {" % total)
    for colours in sexes:
        lines.append("    {")
        for i in range(0, total, 6):
            lines.append("        %s," % ", ".join("{%d, %d, %d, %d, %d}" % c for c in colours[i:i + 6]))
        lines.append("    },")
    lines.append("};")
    return lines


def hair_palette(race, prof, n):
    if race == 2:
        return HAIR_NATURAL[:8] + HAIR_DYED[:n - 8]
    start = (prof * 3 + race * 5) % len(HAIR_NATURAL)
    return [HAIR_NATURAL[(start + i) % len(HAIR_NATURAL)] for i in range(n)]


def skin_palette(race, prof, n):
    tones = SKIN_TONES[:n] if n <= len(SKIN_TONES) else SKIN_TONES
    if prof in (9, 10) or (race == 1 and prof in (7, 8)):
        return [SKIN_TONES[(i * 2) % len(SKIN_TONES)] for i in range(n - 2)] + SKIN_MARKED[:2]
    return tones


def material_lines(rng):
    lines = ["const uint8_t s_materialColor[%d][%d][5] = {" % (MATERIALS, ITEM_COLORS)]
    for m in range(MATERIALS):
        cells = []
        for c, (hue, sat, light) in enumerate(DYES):
            if c == 0:
                cells.append((128, 64, 0, 0, 128))
                continue
            j = lambda k: rng.below(2 * k + 1) - k
            cells.append((clamp8(128 + j(6)), clamp8(64 + j(4)), clamp8(hue * 255 / 360.0 + j(2)) % 256,
                          clamp8(sat * 64 + j(3)), clamp8(light + j(6))))
        lines.append("    {%s}," % ", ".join("{%d, %d, %d, %d, %d}" % c for c in cells))
    lines.append("};")
    return lines


def guild_lines(rng):
    lines = ["// t1, t2 (radians), t3, t4 per guild colour id.",
             "const float s_guildColor[%d][4] = {" % len(GUILD_HUES)]
    for i, hue in enumerate(GUILD_HUES):
        sat = 0.0 if i == 0 else 0.55 + rng.below(60) / 100.0
        lines.append("    {1.0f, %.6ff, %.3ff, %.3ff}," % (hue * math.pi / 180.0, sat, 1.0 + rng.below(10) / 100.0))
    lines.append("};")
    return lines


def generate(emit, Rng):
    emit("ConstColorHair.inc", colour_table(Rng(243), HAIR_CHOICES, HAIR_ENTRIES, hair_palette),
         "Hair colours: flags per entry, {first, count} per race and profession, entries per sex.")
    emit("ConstColorSkin.inc", colour_table(Rng(161), SKIN_CHOICES, SKIN_ENTRIES, skin_palette),
         "Skin colours: flags per entry, {first, count} per race and profession, entries per sex.")
    emit("ConstItemMaterialColor.inc", material_lines(Rng(700)),
         "Item colours by material: 50 materials x 14 colours of 5 bytes; colour 0 is no dye.")
    emit("ConstColorGuild.inc", guild_lines(Rng(16)), "Guild colours: the transform of each colour id.")
