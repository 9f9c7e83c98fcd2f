"""The skill table's rows, the sealed-deck lists drawn from them and the
skills' texts, for tools/gen-const (which calls generate()).

The rows are game data of our own; what the client's rules rely on is kept:
row 0 is the empty skill, every other row has a type, and enough rows carry
each flag, title and type that the rules test so that a test finds them by
searching the table. The texts take a block of text ids of their own, in
string files of their own, so that other tables' texts keep their ids.
"""

SKILLS = 3436
SKILL_NONE = SKILLS
EFFECT_NONE = 2077
ATTRIB_NONE = 51
TITLE_NONE = 48
TEXT_NONE = 100298
FIRST_TEXT = 11 * 1024   # string files 11 to 14
LAST_TEXT = 15 * 1024

# The content set's skill icons (tools/content/ContentSkillIcon): ordinary,
# high resolution, and the home territories' variants.
ICONS = [0x2040, 0x2041, 0x2042, 0x2043, 0x2044, 0x2045]
ICON_HIGH_RES = 0x2046
ICON_ALT = 0x2047

TOUCH, ELITE, HALF_RANGE, REPEATABLE = 0x2, 0x4, 0x8, 0x10
LIMITED, LINKED, NO_STOP, BARRED = 0x80000, 0x400000, 0x800000, 0x2000000

# Per profession 1..10: fixed, pool, group A, group B, elite pool lengths,
# the size-20 ordinary and elite counts, and which of the twenty draws seed
# the ordinary and the elite pick.
DECKS = {
    1: (1, 102, 0, 0, 36, 17, 3, 6, 16),
    2: (2, 102, 0, 0, 35, 19, 4, 7, 17),
    3: (1, 104, 0, 0, 35, 16, 4, 5, 15),
    4: (1, 100, 5, 0, 34, 20, 5, 3, 13),
    5: (1, 101, 0, 0, 32, 20, 5, 2, 12),
    6: (1, 107, 0, 0, 35, 20, 5, 4, 14),
    7: (1, 69, 9, 5, 24, 17, 3, 1, 11),
    8: (1, 65, 19, 0, 25, 16, 4, 9, 19),
    9: (1, 68, 0, 0, 15, 17, 3, 10, 20),
    10: (1, 67, 0, 0, 15, 17, 3, 8, 18),
}
COMMON = [0, 2]

ADJECTIVES = ["Amber", "Ashen", "Bitter", "Blazing", "Bright", "Broken", "Burning", "Calm", "Cinder", "Cold",
              "Crimson", "Cruel", "Dark", "Deep", "Distant", "Dread", "Dusk", "Echoing", "Ember", "Fading",
              "Fallen", "Fell", "Fierce", "Final", "Gilded", "Glass", "Golden", "Grave", "Grey", "Hidden",
              "Hollow", "Iron", "Jagged", "Keen", "Last", "Lone", "Lunar", "Mending", "Mirrored", "Misty",
              "Quiet", "Radiant", "Rising", "Rusted", "Sacred", "Savage", "Shadow", "Silent", "Silver",
              "Solar", "Stone", "Storm", "Swift", "Thorned", "Twin", "Veiled", "Wild", "Winter", "Woven",
              "Young"]
NOUNS = ["Aegis", "Anthem", "Arrow", "Bane", "Barrier", "Blade", "Bloom", "Bolt", "Brand", "Breath", "Call",
         "Chain", "Charge", "Circle", "Cry", "Curse", "Dance", "Dawn", "Edge", "Fang", "Flame", "Flood",
         "Focus", "Fury", "Gale", "Gift", "Grasp", "Guard", "Hammer", "Harvest", "Howl", "Hymn", "Lance",
         "Mark", "Mantle", "Oath", "Pact", "Path", "Pulse", "Rain", "Rend", "Rite", "Roar", "Seal", "Shard",
         "Shield", "Sigil", "Snare", "Song", "Spark", "Spiral", "Step", "Strike", "Surge", "Thorn", "Tide",
         "Veil", "Vow", "Ward", "Wave"]
THEMES = [
    ("Strikes a foe with a heavy blow.", "Trifft einen Gegner mit einem schweren Schlag.", "Heavy blow.",
     "Schwerer Schlag."),
    ("Hurls fire at a foe.", "Schleudert Feuer auf einen Gegner.", "Fire at a foe.", "Feuer auf einen Gegner."),
    ("Chills a foe and slows its step.", "K\u00fchlt einen Gegner und bremst ihn.", "Chills a foe.",
     "K\u00fchlt einen Gegner."),
    ("Heals an ally.", "Heilt einen Verb\u00fcndeten.", "Heals an ally.", "Heilt einen Verb\u00fcndeten."),
    ("Shields an ally from harm.", "Sch\u00fctzt einen Verb\u00fcndeten.", "Shields an ally.",
     "Sch\u00fctzt einen Verb\u00fcndeten."),
    ("Curses a foe and weakens its attacks.", "Verflucht einen Gegner.", "Curses a foe.",
     "Verflucht einen Gegner."),
    ("Calls a spirit to fight beside you.", "Ruft einen Geist an deine Seite.", "Calls a spirit.",
     "Ruft einen Geist."),
    ("Grants you speed for a short while.", "Macht dich kurz schneller.", "Grants speed.", "Macht schneller."),
    ("Drains energy from a foe.", "Entzieht einem Gegner Energie.", "Drains energy.", "Entzieht Energie."),
    ("Strikes every foe nearby.", "Trifft alle Gegner in der N\u00e4he.", "Hits foes nearby.",
     "Trifft Gegner in der N\u00e4he."),
    ("Lays a trap at your feet.", "Legt eine Falle vor deine F\u00fc\u00dfe.", "Lays a trap.", "Legt eine Falle."),
    ("Inspires your party.", "Ermutigt deine Gruppe.", "Inspires the party.", "Ermutigt die Gruppe."),
]


def skill_name(r):
    """A name of its own for each of the rows 1..3435."""
    i = r - 1
    return "%s %s" % (ADJECTIVES[i % 60], NOUNS[(i // 60 + i) % 60])


def attribs_of(attrib_profession):
    by = {}
    for a in range(51):
        by.setdefault(attrib_profession(a), []).append(a)
    return by


def gen_rows(Rng, texts, attrib_profession):
    rng = Rng(SKILLS)
    by_prof = attribs_of(attrib_profession)
    themes = []
    for desc, desc_de, concise, concise_de in THEMES:
        themes.append((texts.add(desc, desc_de), texts.add(concise, concise_de)))
    rows = [None] * SKILLS
    # The empty skill: no type, no costs, six empty effects.
    rows[0] = dict(skillId=0, serial=1, chapter=0, type=0, flags=0, combo=0, mask=[0, 0, 0], compat=0,
                   profession=0, attribute=ATTRIB_NONE, title=TITLE_NONE, linked=SKILL_NONE, provides=0,
                   target=0, param=0, availability=0, stat=99, energy=0, sacrifice=0, adrenaline=0,
                   activation=0.0, aftercast=0.0, duration=[0, 0], recharge=0, anim=[0, 0], word33=0,
                   scale=[0, 0, 0, 0], distance=[0.0, 0.0], effects=[EFFECT_NONE] * 6, icons=[0, 0, 0],
                   texts=[TEXT_NONE] * 3)
    for r in range(1, SKILLS):
        prof = r % 11
        type_ = 1 + rng.below(29)
        elite = (r // 11) % 6 == 3
        flags = ELITE if elite else 0
        reach = rng.below(10)
        flags |= TOUCH if reach == 0 else HALF_RANGE if reach == 1 else 0
        if r % 23 == 0:
            flags |= REPEATABLE
        if r % 17 == 1:
            flags |= LIMITED
        if r % 29 == 2:
            flags |= BARRED
        if r % 19 == 4:
            flags |= NO_STOP
        linked = SKILL_NONE
        if r % 31 == 5:
            flags |= LINKED
            linked = 1 + (r * 7) % (SKILLS - 1)
        stat = 99
        if r % 13 == 0:
            flags |= 0x1
            stat = 1 + rng.below(20)
        title = TITLE_NONE
        if r % 37 == 0:
            title = 5
        elif r % 37 == 1:
            title = 6
        elif r % 37 == 2:
            title = rng.below(48)
        attrib = rng.pick(by_prof.get(prof, [ATTRIB_NONE]) + [ATTRIB_NONE]) if prof else ATTRIB_NONE
        availability = 1 if r % 10 != 9 else rng.pick([0, 2, 3])
        energy = rng.below(19)
        adrenaline = 0
        if energy == 0:
            adrenaline = 25 * (1 + rng.below(10))
        provides, compat, anim, param = 0, 0, [0, 0], 0
        if type_ == 14:
            provides = rng.below(4)
            compat = rng.pick([8, 185, 1, 2, 4, 16, 32, 64, 128])
            anim = [0x100 + rng.below(64), 0x100 + rng.below(64)]
            param = rng.below(4)
        duration = [rng.below(20), 0]
        duration[1] = duration[0] + rng.below(30)
        if r % 53 == 0:
            duration = [0x20000, 0]
        scale0 = rng.below(40)
        scale15 = scale0 + rng.below(80) if rng.below(5) else max(0, scale0 - rng.below(20))
        bonus0 = rng.below(10)
        effects = [EFFECT_NONE] * 6
        for e in range(rng.below(4)):
            effects[e] = rng.below(EFFECT_NONE)
        icons = [ICONS[r % len(ICONS)], ICON_HIGH_RES if r % 3 == 0 else 0, ICON_ALT if r % 11 == 7 else 0]
        theme = themes[(r * 5 + type_) % len(themes)]
        rows[r] = dict(skillId=r, serial=1 if r < 780 else 2 + (r - 780) % 40, chapter=rng.below(6), type=type_,
                       flags=flags, combo=rng.below(32) if r % 9 == 0 else 0,
                       mask=[rng.next() & 0xFFFF, rng.below(256), 0], compat=compat, profession=prof,
                       attribute=attrib, title=title, linked=linked, provides=provides, target=rng.below(17),
                       param=param, availability=availability, stat=stat, energy=energy,
                       sacrifice=5 + rng.below(11) if r % 41 == 0 else 0, adrenaline=adrenaline,
                       activation=rng.pick([0.0, 0.25, 0.5, 0.75, 1.0, 2.0, 3.0]),
                       aftercast=rng.pick([0.0, 0.75, 0.75, 0.75]), duration=duration,
                       recharge=rng.pick([0, 1, 2, 4, 5, 8, 10, 12, 15, 20, 30, 45, 60, 0x7FFFFFFF]), anim=anim,
                       word33=rng.below(8), scale=[scale0, scale15, bonus0, bonus0 + rng.below(15)],
                       distance=[rng.pick([0.0, 144.0, 240.0, 1010.0]), rng.pick([0.0, 1248.0])],
                       effects=effects, icons=icons,
                       texts=[texts.add(skill_name(r)), theme[0], theme[1]])
    return rows


def row_line(s):
    def f(x):
        return "%.2ff" % x
    return "    {%d, %d, %d, %d, 0x%x, %d, {%d, %d, %d}, %d, %d, %d, %d, 0, %d, %d, %d, %d, %d, %d, %d, %d, 0, " \
           "%d, 0, %s, %s, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, {%s, %s}, {%s}, %d, %d, %d, %d, %d, %d}," % (
               s["skillId"], s["serial"], s["chapter"], s["type"], s["flags"], s["combo"], s["mask"][0],
               s["mask"][1], s["mask"][2], s["compat"], s["profession"], s["attribute"], s["title"], s["linked"],
               s["provides"], s["target"], s["param"], s["availability"], s["stat"], s["energy"], s["sacrifice"],
               s["adrenaline"], f(s["activation"]), f(s["aftercast"]), s["duration"][0], s["duration"][1],
               s["recharge"], s["anim"][0], s["anim"][1], s["word33"], s["scale"][0], s["scale"][1],
               s["scale"][2], s["scale"][3], f(s["distance"][0]), f(s["distance"][1]),
               ", ".join(str(e) for e in s["effects"]), s["icons"][0], s["icons"][1], s["icons"][2],
               s["texts"][0], s["texts"][1], s["texts"][2])


def gen_decks(Rng, rows):
    """Each profession's lists: disjoint, drawn from its own player skills
    (never the common list's), elites only in the elite pool."""
    rng = Rng(20)
    lines = []
    table = ["const ConstSealedDeckLists s_deck[] = {", "    {},"]

    def array(name, ids):
        if not ids:
            return "nullptr, 0"
        lines.append("const SkillId %s[] = {%s};" % (name, ", ".join(str(i) for i in ids)))
        return "%s, %d" % (name, len(ids))

    for p in range(1, 11):
        fixed, pool, group_a, group_b, elite, ordinary20, elite20, seed, elite_seed = DECKS[p]
        mine = [r for r in range(1, SKILLS) if rows[r]["profession"] == p and rows[r]["availability"] == 1 and
                r not in COMMON]
        plain = [r for r in mine if not rows[r]["flags"] & ELITE]
        elites = [r for r in mine if rows[r]["flags"] & ELITE]
        for ids in (plain, elites):
            for i in range(len(ids) - 1, 0, -1):
                j = rng.below(i + 1)
                ids[i], ids[j] = ids[j], ids[i]
        assert len(plain) >= fixed + pool + group_a + group_b and len(elites) >= elite, p
        parts = []
        at = 0
        for name, count in (("Fixed", fixed), ("Pool", pool), ("GroupA", group_a), ("GroupB", group_b)):
            parts.append(array("s_deck%d%s" % (p, name), plain[at:at + count]))
            at += count
        parts.append(array("s_deck%dElite" % p, elites[:elite]))
        table.append("    {%s, %d, %d, %d, %d}," % (", ".join(parts), ordinary20, elite20, seed, elite_seed))
    table.append("};")
    return lines + table


def generate(emit, Rng, Texts, attrib_profession, cstr):
    texts = Texts()
    texts.next_id = FIRST_TEXT
    rows = gen_rows(Rng, texts, attrib_profession)
    assert texts.next_id <= LAST_TEXT, "the skills' texts outgrow their string files"
    emit("ConstSkill.inc", ["const SkillData s_skill[] = {"] + [row_line(s) for s in rows] + ["};"],
         "s_skill: 3436 rows, skill id = index; row 0 is the empty skill.")
    emit("ConstSealedDeck.inc", gen_decks(Rng, rows),
         "Sealed-deck lists per profession 1..10: fixed, pool, groups A and B, elite pool, then the size-20 "
         "ordinary and elite counts and the draws that seed the two picks.")
    emit("ConstSkillStrings.inc", ["    {%d, %s, %s}," % (i, cstr(e), cstr(d)) for i, e, d in texts.rows],
         "The skills' texts: id, English, German.")

