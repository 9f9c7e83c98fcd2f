/*
 * Serialises a ContentAmet description into its binary file, and builds a sample description and
 * broken variants of it. ContentAmetWrite puts down a fixed header with empty offset fields,
 * appends the arrays and records, and fills each field in once its target's position is known.
 * Strings are queued in the Writer and land at the end when Finish runs, after which the size is
 * patched. ContentWriteAmetMalformed either alters the sample before it is written or patches the
 * finished bytes, for which it uses the offsets reported in ContentAmetLayout.
 */
#include "content/ContentAmet.h"

#include <functional>

namespace {

// Nineteen words, the last at 0x48. The size field leaves these bytes out.
constexpr uint32_t kHeaderBytes = 0x4C;

// Holds a pointer to the output and a queue of steps that capture this, so the Writer must stay
// where it is until Finish has run.
class Writer {
public:
    explicit Writer(ContentBytes* out) : m_out(out) {}
    size_t Here() const { return m_out->size(); }
    // The field at `field` locates `target` relative to itself.
    void Rel(size_t field, size_t target) {
        // The field must already be in the output, since it is patched in place. The key list's
        // field at 0x14 with its target at 0x4C stores 0x38; a target before the field gives a
        // negative value in two's complement.
        ContentPatch32(m_out, field, uint32_t(int32_t(int64_t(target) - int64_t(field))));
    }
    size_t Words(const std::vector<uint32_t>& words) {
        size_t at = Here();
        for (uint32_t w : words)
            ContentPut32(m_out, w);
        return at;
    }
    // Strings are written after everything else, in the order asked for.
    void Later(std::function<void()> step) { m_later.push_back(std::move(step)); }
    void Wide(size_t field, std::u16string text) {
        // The text is captured by value, so the caller's string need not live until Finish. The
        // field stays as written, normally 0, until then.
        Later([this, field, text] {
            Rel(field, Here());
            for (char16_t c : text)
                ContentPut16(m_out, c);
            ContentPut16(m_out, 0);
        });
    }
    void Narrow(size_t field, std::string text) {
        Later([this, field, text] {
            Rel(field, Here());
            ContentPutText(m_out, text);
            ContentPut8(m_out, 0);
        });
    }
    void Finish() {
        // Steps must not queue further steps, which could reallocate the vector under this loop. A
        // second call would append the strings again.
        for (auto& step : m_later)
            step();
    }

private:
    ContentBytes*                      m_out;
    std::vector<std::function<void()>> m_later;
};

// An array of one word per element, located by the field at `field`.
template <class F>
void Array(Writer& w, ContentBytes* out, size_t field, size_t count, F word) {
    // The offset is set before the words are appended, so it points at the first one. With count 0
    // it is still set, and points at whatever is written next.
    w.Rel(field, w.Here());
    for (size_t i = 0; i < count; ++i)
        ContentPut32(out, word(i));
}

}  // namespace

void ContentAmetWrite(const ContentAmet& a, ContentBytes* out, ContentAmetLayout* layout) {
    // Offsets are positions in the output itself, so the file has to start at byte 0: earlier
    // content is dropped, not appended to.
    out->clear();
    Writer         w(out);
    const uint32_t effects = uint32_t(a.effects.size());
    // Only the lists of the chosen form count; those of the other form are ignored.
    const size_t   materials = a.byId ? a.materialIds.size() : a.materialPaths.size();
    const size_t   textures  = a.byId ? a.textureIds.size() : a.texturePaths.size();
    ContentPut32(out, 0x54454D41);
    ContentPut32(out, 1);
    ContentPut32(out, 0);  // size, patched at the end
    ContentPut32(out, a.byId ? 1 : 0);
    ContentPut32(out, effects);
    ContentPut32(out, 0);
    ContentPut32(out, effects);  // 0x18: a count for readers that want one
    ContentPut32(out, 0);
    ContentPut32(out, uint32_t(materials));
    ContentPut32(out, 0);
    ContentPut32(out, 0);
    ContentPut32(out, uint32_t(a.constNames.size()));  // 0x2C
    ContentPut32(out, 0);
    ContentPut32(out, uint32_t(textures));
    ContentPut32(out, 0);
    ContentPut32(out, uint32_t(a.colors.size()));
    ContentPut32(out, 0);
    ContentPut32(out, uint32_t(a.constValues.size()));  // 0x44
    // This is the last header word. The order of the words above fixes the offsets used below, so
    // a word added or removed there moves the fields after it.
    ContentPut32(out, 0);

    Array(w, out, 0x14, effects, [&](size_t i) { return a.effects[i].key; });
    w.Rel(0x40, w.Here());
    w.Words(a.colors);
    w.Rel(0x48, w.Here());
    for (const auto& v : a.constValues)
        for (float f : v)
            ContentPutF32(out, f);

    // Textures and material files: ids, or offsets of paths.
    const size_t textureList = w.Here();
    w.Rel(0x38, textureList);
    // In the path form each word is a placeholder that the Wide calls near the end turn into an
    // offset.
    for (size_t i = 0; i < textures; ++i)
        ContentPut32(out, a.byId ? a.textureIds[i] : 0);
    const size_t materialList = w.Here();
    w.Rel(0x24, materialList);
    for (size_t i = 0; i < materials; ++i)
        ContentPut32(out, a.byId ? a.materialIds[i] : 0);
    const size_t nameList = w.Here();
    w.Rel(0x30, nameList);
    for (size_t i = 0; i < a.constNames.size(); ++i) {
        ContentPut32(out, 0);
        w.Narrow(nameList + i * 4, a.constNames[i]);
    }

    // Layered records, then their list.
    std::vector<size_t> records;
    // A record is 28 bytes: flags, layer count and five offsets, each to an array with one word
    // per layer. The arrays follow at once, so a record with two layers takes 28 + 5 * 2 * 4 = 68
    // bytes before the next one starts.
    for (const ContentAmetEffect& e : a.effects) {
        const size_t at = w.Here();
        records.push_back(at);
        ContentPut32(out, e.layeredFlags);
        ContentPut32(out, uint32_t(e.layers.size()));
        ContentPutZeros(out, 20);
        const auto& l = e.layers;
        Array(w, out, at + 0x08, l.size(), [&](size_t i) { return l[i].op; });
        Array(w, out, at + 0x0C, l.size(), [&](size_t i) { return l[i].texType; });
        Array(w, out, at + 0x10, l.size(), [&](size_t i) { return l[i].texIndex; });
        Array(w, out, at + 0x14, l.size(), [&](size_t i) { return l[i].flags; });
        Array(w, out, at + 0x18, l.size(), [&](size_t i) { return uint32_t(l[i].texArray); });
    }
    const size_t layeredList = w.Here();
    w.Rel(0x1C, layeredList);
    for (size_t i = 0; i < effects; ++i) {
        ContentPut32(out, 0);
        // Each slot's offset counts from the slot itself and not from the start of the list.
        w.Rel(layeredList + i * 4, records[i]);
    }

    // Binary tables: N records of 32 bytes each, then their arrays.
    std::vector<size_t> tables;
    for (const ContentAmetEffect& e : a.effects) {
        const size_t table = w.Here();
        tables.push_back(table);
        // The whole table is reserved before any array is appended, since the records must lie 32
        // bytes apart. A material for which the effect has no binary entry keeps a record of
        // zeros, and entries beyond the material count are not written.
        ContentPutZeros(out, materials * 32);
        for (size_t m = 0; m < materials && m < e.binary.size(); ++m) {
            const ContentAmetBinary& b  = e.binary[m];
            const size_t             at = table + m * 32;
            if (a.byId)
                ContentPatch32(out, at, b.fileId);
            else
                w.Wide(at, b.path);
            ContentPatch32(out, at + 4, uint32_t(b.textures.size()));
            Array(w, out, at + 0x08, b.textures.size(), [&](size_t i) { return b.textures[i][0]; });
            Array(w, out, at + 0x0C, b.textures.size(), [&](size_t i) { return b.textures[i][1]; });
            ContentPatch32(out, at + 0x10, uint32_t(b.constants.size()));
            const auto& c = b.constants;
            Array(w, out, at + 0x14, c.size(), [&](size_t i) { return c[i].name; });
            Array(w, out, at + 0x18, c.size(), [&](size_t i) { return c[i].type; });
            Array(w, out, at + 0x1C, c.size(), [&](size_t i) { return c[i].index; });
        }
    }
    const size_t binaryList = w.Here();
    w.Rel(0x28, binaryList);
    for (size_t i = 0; i < effects; ++i) {
        ContentPut32(out, 0);
        w.Rel(binaryList + i * 4, tables[i]);
    }

    // Queued last, so in the path form the file ends with the last texture path and its two-byte
    // terminator. CONTENT_AMET_PATH_UNTERMINATED relies on this order.
    if (!a.byId) {
        for (size_t i = 0; i < materials; ++i)
            w.Wide(materialList + i * 4, a.materialPaths[i]);
        for (size_t i = 0; i < textures; ++i)
            w.Wide(textureList + i * 4, a.texturePaths[i]);
    }
    w.Finish();
    // Comes after Finish, because the strings count towards the size.
    ContentPatch32(out, 8, uint32_t(out->size() - kHeaderBytes));
    if (layout) {
        layout->layeredRecords = records;
        layout->binaryTables   = tables;
    }
}

ContentAmet ContentAmetSample(bool byId) {
    ContentAmet a;
    a.byId = byId;
    if (byId) {
        a.materialIds = {0x2150, 0x2151};
        a.textureIds  = {0x2160, 0x2161};
    } else {
        a.materialPaths = {u"models\\glow.amat", u"models\\stone.amat"};
        a.texturePaths  = {u"fx\\ripple.dds", u"fx\\sheen.dds"};
    }
    a.constNames  = {"mdlGlowColor", "mdlGlowAnim"};
    a.constValues = {{1.0f, 0.5f, 0.25f, 1.0f}, {0.0f, 2.0f, 0.0f, 0.0f}};
    a.colors      = {0xFF20C040, 0x80FF0000};

    // Fills in only the field that ContentAmetWrite reads for the chosen form, so both forms
    // describe the same effects.
    auto replacement = [&](uint32_t id, const char16_t* path) {
        ContentAmetBinary b;
        if (byId)
            b.fileId = id;
        else
            b.path = path;
        return b;
    };
    // Key 1: the translucent replacement of the first material; the second has none.
    ContentAmetEffect translucent;
    translucent.key    = 1;
    translucent.layers = {{3, 0, 1, 0, -1}};
    translucent.binary = {replacement(0x2170, u"fx\\glow_fade.amat"), replacement(0, u"")};
    translucent.binary[0].textures = {{2, 0}};
    // Key 5: a tinted glow with two layers and named and animated constants.
    ContentAmetEffect glow;
    glow.key          = 5;
    glow.layeredFlags = 0x1;
    glow.layers       = {{1, 1, 0, 0x2, 0}, {6, 0, 0, 0, -2}};
    glow.binary       = {replacement(0x2171, u"fx\\glow_lit.amat"), replacement(0x2172, u"fx\\stone_lit.amat")};
    glow.binary[0].textures  = {{1, 1}, {2, 0}};
    glow.binary[0].constants = {{0, 3, 0}, {1, 4, 0}};
    glow.binary[1].textures  = {{2, 1}};
    glow.binary[1].constants = {{1, 3, 1}};
    // Key 0x0305 (ids 5 and 3): a projected layer of the second texture.
    ContentAmetEffect projected;
    projected.key          = 0x0305;
    projected.layeredFlags = 0x2;
    projected.layers       = {{3, 1, 1, 0x40, -3}};
    projected.binary       = {replacement(0x2173, u"fx\\glow_proj.amat"), replacement(0x2174, u"fx\\stone_proj.amat")};
    // The keys ascend: 1, 5, 0x0305. The malformed variants address effects, layers and textures
    // by position, so a change to the sample's order or counts must be carried over to them.
    a.effects = {translucent, glow, projected};
    return a;
}

void ContentWriteAmet(ContentRng&, uint32_t arg, ContentBytes* out) {
    // Arg 0 gives the form with file ids, any other value the form with paths.
    ContentAmetWrite(ContentAmetSample(arg == 0), out);
}

void ContentWriteAmetMalformed(ContentAmetFault fault, ContentBytes* out) {
    ContentAmet       a = ContentAmetSample(true);
    ContentAmetLayout layout;
    // Faults in the description are set first, so the file around them stays consistent; faults in
    // the layout are patched into the bytes by the second switch. A fault that belongs to one
    // switch passes through the default of the other.
    switch (fault) {
    case CONTENT_AMET_KEYS_DESCENDING:
        // The keys then run 1, 0x0305, 5.
        std::swap(a.effects[1], a.effects[2]);
        break;
    case CONTENT_AMET_LAYER_TYPE_3:
        a.effects[1].layers[1].texType = 3;
        break;
    case CONTENT_AMET_LAYER_COLOR_INDEX:
        // The sample has two colours and two textures, so index 2 here and in the texture cases is
        // the first one past the end.
        a.effects[1].layers[1].texIndex = 2;
        break;
    case CONTENT_AMET_LAYER_TEXTURE_INDEX:
        a.effects[1].layers[0].texIndex = 2;
        break;
    case CONTENT_AMET_TEXARRAY_MINUS_4:
        // The sample's own values go down to -3; this is one below.
        a.effects[2].layers[0].texArray = -4;
        break;
    case CONTENT_AMET_LAYER_FLAGS:
        a.effects[0].layers[0].flags = 0x10;
        break;
    case CONTENT_AMET_MATERIALS_DESCENDING:
        std::swap(a.materialIds[0], a.materialIds[1]);
        break;
    case CONTENT_AMET_BINARY_TYPE_3:
        a.effects[1].binary[1].textures[0][0] = 3;
        break;
    case CONTENT_AMET_BINARY_TEXTURE_INDEX:
        a.effects[1].binary[0].textures[0][1] = 2;
        break;
    case CONTENT_AMET_CONST_TYPE_5:
        a.effects[1].binary[0].constants[1].type = 5;
        break;
    case CONTENT_AMET_CONST_NAME_PAST_END:
        // The sample has just two constant names and two constant values, so this index and the
        // one in the next case lie far outside.
        a.effects[1].binary[0].constants[0].name = 0x100000;
        break;
    case CONTENT_AMET_CONST_VALUE_PAST_END:
        a.effects[1].binary[1].constants[0].index = 0x100000;
        break;
    case CONTENT_AMET_PATH_UNTERMINATED:
        // The path form is needed here because its file ends in a wide string, whose terminator
        // the second switch cuts off.
        a = ContentAmetSample(false);
        break;
    case CONTENT_AMET_TEXTURE_ID_0:
        a.textureIds[1] = 0;
        break;
    case CONTENT_AMET_REPLACEMENT_ID_HUGE:
        a.effects[2].binary[1].fileId = 0xFFFFFFFF;
        break;
    default:
        break;
    }
    ContentAmetWrite(a, out, &layout);
    switch (fault) {
    case CONTENT_AMET_TWELVE_BYTES:
        // Ends right after the size field, which is set to 0 because fewer bytes remain than the
        // header has.
        out->resize(12);
        ContentPatch32(out, 8, 0);
        break;
    case CONTENT_AMET_BAD_SIGNATURE:
        (*out)[3] = 'X';
        break;
    case CONTENT_AMET_VERSION_2:
        ContentPatch32(out, 4, 2);
        break;
    case CONTENT_AMET_SIZE_IS_LENGTH:
        ContentPatch32(out, 8, uint32_t(out->size()));
        break;
    case CONTENT_AMET_HEADER_CUT:
        // 40 bytes is 0x28, so the cut falls just before the field that locates the binary tables.
        out->resize(40);
        ContentPatch32(out, 8, 0);
        break;
    case CONTENT_AMET_KEY_LIST_PAST_END:
        // The offset counts from the field, so the list would start 0x14 bytes past the end.
        ContentPatch32(out, 0x14, uint32_t(out->size()));
        break;
    case CONTENT_AMET_LAYERED_BEFORE_FILE: {
        // Follows the header's offset to the list of layered records. The second slot, at list +
        // 4, then gets -(list + 8), which leads to -4: four bytes before the file begins.
        uint32_t list = uint32_t(0x1C + int32_t((*out)[0x1C] | (*out)[0x1D] << 8 | (*out)[0x1E] << 16 |
                                                (*out)[0x1F] << 24));
        ContentPatch32(out, list + 4, uint32_t(-int32_t(list + 8)));
        break;
    }
    case CONTENT_AMET_LAYER_COUNT_HUGE:
        // At four bytes a layer, this count's size wraps to 4 in 32-bit arithmetic, so a bounds
        // check on the wrapped product would pass.
        ContentPatch32(out, layout.layeredRecords[1] + 4, 0x40000001);
        break;
    case CONTENT_AMET_BINARY_TABLE_PAST_END:
        // This is the material count: at 32 bytes a record, each table would span 0x20000000
        // bytes.
        ContentPatch32(out, 0x20, 0x01000000);
        break;
    case CONTENT_AMET_PATH_UNTERMINATED:
        out->resize(out->size() - 2);
        // The size is brought back in line with the shorter file, so the missing terminator is the
        // only fault.
        ContentPatch32(out, 8, uint32_t(out->size() - kHeaderBytes));
        break;
    default:
        break;
    }
}
