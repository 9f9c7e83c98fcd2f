/*
 * Builds starting inputs for the program's fuzz targets and saves them, one folder per target and
 * one file per input. A static table pairs a target and a seed name with a plain function that
 * fills a byte buffer; many of these functions are thin templates, so a variant or fault is fixed
 * at compile time and the function needs no arguments of its own. ContentWriteSeedTable walks such
 * a table, hands each function a fresh empty buffer and saves what it leaves there. Many writers
 * append, so they count on that buffer being empty. Random generators start from fixed numbers
 * inside the function that uses them, so seeds don't depend on one another's order.
 */
#include "content/ContentSeeds.h"

#include <bit>
#include <cmath>
#include <filesystem>
#include <span>
#include <initializer_list>

#include "Base/Rtl/File.h"
#include "Engine/Gr/Dx9/Dx9Fvf.h"
#include "Engine/Gr/Dx9/Dx9ShaderCache.h"
#include "Engine/Gr/Dx9/Dx9ShaderGen.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Sight/Sight.h"
#include "Engine/Model/ModelFile.h"

#include "content/Content.h"
#include "content/ContentCharSummary.h"
#include "content/ContentMapBits.h"
#include "content/ContentPrefBlob.h"
#include "content/ContentChatFilter.h"
#include "content/ContentMotd.h"
#include "content/ContentDepend.h"
#include "content/ContentDx9s.h"
#include "content/ContentFont.h"
#include "content/ContentItems.h"
#include "content/ContentForms.h"
#include "content/ContentGadget.h"
#include "content/ContentCineScript.h"
#include "content/ContentCompositeData.h"
#include "content/ContentMap.h"
#include "content/ContentEnv.h"
#include "content/ContentOccluders.h"
#include "content/ContentWater.h"
#include "content/ContentProps.h"
#include "content/ContentZones.h"
#include "content/ContentSight.h"
#include "content/ContentStrings.h"
#include "content/ContentMapSound.h"
#include "content/ContentModel.h"
#include "content/ContentModelExpanded.h"
#include "content/ContentModelSide.h"
#include "content/ContentPlayerParts.h"
#include "content/ContentMaterial.h"
#include "content/ContentPregame.h"
#include "content/ContentMission.h"
#include "content/ContentItemBags.h"
#include "content/ContentGuild.h"
#include "content/ContentMissionDisplay.h"
#include "content/ContentTrade.h"
#include "content/ContentParty.h"
#include "content/ContentPath.h"
#include "content/ContentPathWorld.h"
#include "content/ContentPicture.h"
#include "content/ContentTerrain.h"
#include "content/ContentTerrainTile.h"
#include "content/ContentPlain.h"
#include "content/ContentSndCategory.h"
#include "content/ContentSndEnvironment.h"
#include "content/ContentSndScript.h"
#include "content/ContentTemplateCode.h"
#include "content/ContentStrings.h"
#include "content/ContentTexture.h"
// Model effect files.
#include "content/ContentAccount.h"
#include "content/ContentAmet.h"

namespace {

// Id of the content set's file that PlainChunks writes. ContentFind's result is dereferenced
// without a check, so this id has to stay in the set.
constexpr uint32_t BASE_PLAIN_CHUNKS = 0x2001;

// Takes the whole file from the content set, not a shape made for one target. That is why the
// table can list it under both Riff and DnBloat.
void PlainChunks(ContentBytes* out) {
    ContentWriteFile(*ContentFind(BASE_PLAIN_CHUNKS), CONTENT_DEFAULT_SEED, out);
}

void Dx9sSample(ContentBytes* out) {
    // The writer reports text errors through this string. It is dropped here, so a sample text
    // that no longer assembles shows up only in the bytes of the seed, not as a failure of the
    // run.
    std::string error;
    ContentWriteDx9s(ContentDx9sSampleText(), out, &error);
}

// The fault is a template argument because a table row holds a bare function pointer: each fault
// named in the table becomes a function of its own with the signature the row needs. The other
// malformed writers below follow the same pattern.
template <ContentDx9sFault Fault>
void Dx9sMalformed(ContentBytes* out) {
    ContentWriteDx9sMalformed(Fault, out);
}

// Same route as Dx9sSample but from the fixture text; the table gives it to GlslTranslate alone,
// while the sample goes to Dx9s as well.
void Dx9sFixtures(ContentBytes* out) {
    std::string error;
    ContentWriteDx9s(ContentDx9sFixtureText(), out, &error);
}

// A generated vertex program as a shader record, its constants named as the
// shader cache names them.
template <uint32_t Key, uint32_t GrFvf, uint32_t Word>
void Dx9sGenerated(ContentBytes* out) {
    // The generator fills both containers: the program's tokens, and the pairs of constant id and
    // register that the text below turns into names.
    std::vector<uint32_t> tokens;
    DxConstMap            map;
    // An array of one, since the generator takes a pointer and a count. A Word of 0xFFFFFFFF
    // stands for no words at all: the count passed is then 0 and the array's content isn't meant
    // to be read.
    const uint32_t        words[] = {Word};
    // GrFvf is translated to the Direct3D vertex format first, so the table can state the engine's
    // own format bits. For example, the row with Word 0x2228 passes a count of 1, the row with
    // 0xFFFFFFFF a count of 0.
    IDxShaderGenerate(&tokens, &map, Key, IDxFvfFromGrFvf(GrFvf), Word == 0xFFFFFFFF ? 0 : 1, words, 20);
    // The record is built as source text and then assembled, so it passes through the same writer
    // as the hand-written samples. Tokens 7 and 9 with one constant at register 4 would give
    // "shader 7 9 : name 4", the tokens in decimal.
    std::string text = "shader";
    for (uint32_t t : tokens)
        text.append(" ").append(std::to_string(t));
    // The colon opens the list of constants and is left out when there are none, so the text
    // doesn't end in an empty list.
    if (!map.empty())
        text += " :";
    // Each constant adds its built-in name and then its register, separated by spaces. The order
    // is the one the generator left in the map.
    for (const DxConstPair& pair : map)
        text.append(" ").append(IDxShaderBuiltinConstName(pair.id)).append(" ").append(std::to_string(pair.reg));
    std::string error;
    // The line break is added last, closing the single record line. As in Dx9sSample, the error
    // text is not looked at.
    ContentWriteDx9s(text + "\n", out, &error);
}

// A range file after the font range target's header: characters, cell,
// threshold 128, the effect bits, 40 characters of text at stride 7,
// spacing 1, space width 5, shown at the cell's height, with or without a clip.
void FntSeed(const ContentBytes& range, uint32_t first, uint32_t term, uint32_t cellX, uint32_t cellY,
              uint8_t effects, uint8_t clip, ContentBytes* out) {
    // Clearing first puts the header at offset 0 whatever the buffer held. The range file is a
    // separate argument for the same reason: it can only follow once the header is in place.
    out->clear();
    // The two character bounds go in as 16-bit values, so a bound above 0xFFFF would lose its
    // upper bits here.
    ContentPut16(out, uint16_t(first));
    ContentPut16(out, uint16_t(term));
    // Twelve bytes which, with the two 16-bit values before them, make a header of 16 bytes; the
    // two zeros at the end fill it up. The cell's height appears twice, as the cell's own and as
    // the height to show the text at. Sizes are narrowed to a byte, so a cell must stay below 256
    // either way.
    const uint8_t rest[] = {uint8_t(cellX), uint8_t(cellY), 128, effects, 40, 7, 1, 5, uint8_t(cellY), clip, 0, 0};
    ContentPutBytes(out, rest, sizeof(rest));
    ContentPutBytes(out, range.data(), range.size());
}

// The bounds and cell size in the header come from the same range that is written behind it, so
// header and file agree. Effects and Clip are free choices: the glow row passes 0x40 and 0x93, the
// plain one zeros.
template <uint32_t Which, uint8_t Effects, uint8_t Clip>
void FntRangeSeed(ContentBytes* out) {
    const ContentFontRange& r = ContentFontGetRange(Which);
    ContentBytes            range;
    ContentFontWriteRange(r, &range);
    FntSeed(range, r.first, r.term, r.cellX, r.cellY, Effects, Clip, out);
}

// Like FntRangeSeed for the built-in range, which has its own accessor instead of an index.
// Effects are fixed at 0x10 and the clip at 0.
void FntBuiltinSeed(ContentBytes* out) {
    const ContentFontRange& r = ContentFontBuiltin();
    ContentBytes            range;
    ContentFontWriteRange(r, &range);
    FntSeed(range, r.first, r.term, r.cellX, r.cellY, 0x10, 0, out);
}

template <ContentFontFault Fault>
void FntMalformedSeed(ContentBytes* out) {
    ContentBytes range;
    uint32_t     first, term;
    // The writer hands back the character bounds along with the damaged file, so the header can
    // match the file it leads. That leaves the damage in the range file as the one thing wrong.
    ContentWriteFontRangeMalformed(Fault, &range, &first, &term);
    // The malformed writer gives no cell size, so every such seed uses 8 by 12, with no effects
    // and no clip.
    FntSeed(range, first, term, 8, 12, 0, 0, out);
}

template <uint32_t Arg>
void SndCategories(ContentBytes* out) {
    // The generator is made anew from the default seed on each call. Sharing one between seeds
    // would make the bytes depend on which rows ran before, and adding a table row would change
    // the files after it.
    ContentRng rng(CONTENT_DEFAULT_SEED);
    ContentWriteSndCategories(rng, Arg, out);
}

// Passes on the server's own file as it is. The damaged forms come from ChatFilterMalformed and go
// to the same target.
void ChatFilterSeed(ContentBytes* out) {
    ContentChatFilterServerFile(out);
}

// The message file as the server would have it; MotdMalformed supplies the broken ones for the
// same target.
void MotdSeed(ContentBytes* out) {
    ContentMotdServerFile(out);
}

template <ContentMotdFault Fault>
void MotdMalformed(ContentBytes* out) {
    ContentWriteMotdMalformed(Fault, out);
}

// Writes the sections of the complete form table. The FormsMalformed rows start from faults the
// forms writer knows, so a new fault needs an enumerator there and a row in the table here.
void FormsSeed(ContentBytes* out) {
    ContentWriteFormSections(ContentFormTable(), out);
}

template <ContentFormsFault Fault>
void FormsMalformed(ContentBytes* out) {
    ContentWriteFormsMalformed(Fault, out);
}

template <ContentChatFilterFault Fault>
void ChatFilterMalformed(ContentBytes* out) {
    ContentWriteChatFilterMalformed(Fault, out);
}

template <ContentSndCategoryFault Fault>
void SndCategoriesMalformed(ContentBytes* out) {
    ContentWriteSndCategoryMalformed(Fault, out);
}

// Arg can hold more than a plain variant number. The scene music row passes 3 | 0x2071 << 8; the
// shift binds tighter than the or, so Arg is 0x207103, with 3 in the low byte and 0x2071 above it.
template <uint32_t Arg>
void SndScripts(ContentBytes* out) {
    ContentRng rng(CONTENT_DEFAULT_SEED);
    ContentWriteSndScript(rng, Arg, out);
}

template <ContentSndScriptFault Fault>
void SndScriptsMalformed(ContentBytes* out) {
    ContentWriteSndScriptMalformed(Fault, out);
}

// No variant argument here: one sound file is enough for this target, and the rest of its rows
// come from the malformed writer.
void SndEnvironments(ContentBytes* out) {
    ContentRng rng(CONTENT_DEFAULT_SEED);
    ContentWriteSndEnvironments(rng, out);
}

template <ContentSndEnvironmentFault Fault>
void SndEnvironmentsMalformed(ContentBytes* out) {
    ContentWriteSndEnvironmentMalformed(Fault, out);
}

// Variant numbers are the writer's own, and the table's names record what they mean: 0 is p8, 1
// rle8, 2 is 555 and so on up to 6. Renumbering them in the writer would leave the seed names
// wrong without any compile error.
template <uint32_t Variant>
void Bmp(ContentBytes* out) {
    // The writer wants somewhere to put the picture that belongs to the file. A seed is only
    // bytes, so the picture is dropped on return; the Tga, Pcx, Dcx and Psd seeds do the same.
    ContentPicture picture;
    ContentWriteBmpVariant(Variant, &picture, out);
}

template <ContentBmpFault Fault>
void BmpMalformed(ContentBytes* out) {
    ContentWriteBmpMalformed(Fault, out);
}

// Works as Bmp does, with variants 0 to 7 in the table. Some of them are listed again under
// GrImageLoad, so one function serves two targets with the same bytes.
template <uint32_t Variant>
void Tga(ContentBytes* out) {
    ContentPicture picture;
    ContentWriteTgaVariant(Variant, &picture, out);
}

template <ContentTgaFault Fault>
void TgaMalformed(ContentBytes* out) {
    ContentWriteTgaMalformed(Fault, out);
}

// The PCX target reads a PCX file after a 0 byte and a DCX file after a 1.
template <uint32_t Variant>
void Pcx(ContentBytes* out) {
    ContentPicture picture;
    // The file gets a buffer of its own because a selector byte must stand before it, and the file
    // writer is given a whole buffer to fill.
    ContentBytes   file;
    ContentWritePcxVariant(Variant, &picture, &file);
    // assign replaces whatever out held by the single byte 0, and the file is then added behind
    // it. Without that byte the target would take the file's first byte as its selector.
    out->assign(1, 0);
    out->insert(out->end(), file.begin(), file.end());
}

// Same framing as Pcx with the selector 1, so both kinds of file share the ImgPcx target. Swapping
// the two numbers would send each file to the other reader.
template <uint32_t Variant>
void Dcx(ContentBytes* out) {
    ContentPicture picture;
    ContentBytes   file;
    ContentWriteDcxVariant(Variant, &picture, &file);
    out->assign(1, 1);
    out->insert(out->end(), file.begin(), file.end());
}

// The fault lies in the file alone; the selector byte in front is the proper 1, so the input still
// reaches the DCX reader.
template <ContentDcxFault Fault>
void DcxMalformed(ContentBytes* out) {
    ContentBytes file;
    ContentWriteDcxMalformed(Fault, &file);
    out->assign(1, 1);
    out->insert(out->end(), file.begin(), file.end());
}

// The PSD target takes the bare file with no selector, so the writer can fill out directly.
template <uint32_t Variant>
void Psd(ContentBytes* out) {
    ContentPicture picture;
    ContentWritePsdVariant(Variant, &picture, out);
}

template <ContentPsdFault Fault>
void PsdMalformed(ContentBytes* out) {
    ContentWritePsdMalformed(Fault, out);
}

// The container type is fixed to the plain one, and only the fault varies. These seeds go to the
// Riff target alone.
template <ContentRiffFault Fault>
void MalformedContainer(ContentBytes* out) {
    ContentWriteRiffMalformed(CONTENT_RIFF_TYPE_PLAIN, Fault, out);
}

// The default set, built once for the six depend-table seeds.
const std::vector<ContentEntry>& DefaultSet() {
    // A static local is set up on the first call and kept until the program ends, so later calls
    // return the same vector. C++ guarantees that this happens once even if threads race here. The
    // lambda lets the vector stay const although ContentBuildSet fills it through a pointer.
    static const std::vector<ContentEntry> s_set = [] {
        std::vector<ContentEntry> set;
        ContentBuildSet(CONTENT_DEFAULT_SEED, &set);
        return set;
    }();
    return s_set;
}

// The depend-table target reads its tables after one byte of its own.
template <int Fault>
void DependTable(ContentBytes* out) {
    // Held by reference: copying the complete set for each of these seeds would be wasted work,
    // and none of them changes it.
    const std::vector<ContentEntry>& set = DefaultSet();
    ContentBytes table;
    // Fault is an int and not the enumeration, so that -1 can stand for the undamaged table. The
    // other rows pass enumerators, which convert to int and are cast back for the call.
    if (Fault < 0)
        ContentWriteDependTable(set, &table);
    else
        ContentWriteDependTableMalformed(set, ContentDependFault(Fault), &table);
    // The target's own byte is 0 for all of these seeds. The table was written to its own buffer,
    // so it follows at offset 1 unchanged.
    out->assign(1, 0);
    out->insert(out->end(), table.begin(), table.end());
}

// The path file the content set itself would hold, made from the default seed. PathSmall is the
// smaller counterpart for the same target.
void PathBloated(ContentBytes* out) {
    ContentRng rng(CONTENT_DEFAULT_SEED);
    ContentWritePath(rng, 0, out);
}

// Builds the small map and writes the bloated form that PathImport reads. PathObstacles starts
// from the same map but writes its obstacles alone.
void PathSmall(ContentBytes* out) {
    ContentPathMap map;
    ContentPathSmallMap(&map);
    ContentPathWriteBloated(map, out);
}

template <ContentPathFault Fault>
void PathMalformed(ContentBytes* out) {
    ContentWritePathMalformed(Fault, out);
}

// The fuzz world's start points in a Stripped chunk, whole or without its end.
template <bool Cut>
void PathStripped(ContentBytes* out) {
    // Only the rectangle and the start points are carried over from the world. Everything else in
    // the map keeps its default values.
    ContentPathWorld world;
    ContentPathWorldSmall(&world);
    ContentPathMap map;
    map.x0 = world.x0, map.y0 = world.y0, map.x1 = world.x1, map.y1 = world.y1;
    // The world keeps its starts as Vec2 while the map has a point type of its own, so they are
    // copied coordinate by coordinate.
    for (Vec2 p : world.starts)
        map.startPoints.push_back({p.x, p.y});
    // Set to one fixed value, so the whole chunk and the cut one carry the same checksum.
    map.expectedChecksum = 0x5A5A1234;
    ContentPathWriteStripped(map, out);
    // One byte comes off the very end; the bytes before it are those of the whole seed. The two
    // rows therefore differ in nothing but their length.
    if (Cut)
        out->pop_back();
}

// Terrain elements: 0 the content set's, 1 the small one, 2 the small one
// without shadows, 3 random block coefficients (escapes, full-range DC values,
// single-symbol chunks).
ContentTerrain TerrainOf(uint32_t kind) {
    ContentTerrain t;
    ContentTerrainSmall(&t);
    // Kind 0 is not handled here: Terrain sends it to ContentWriteTerrain before this function is
    // called. Of the kinds that do arrive, 2 is the one that loses its shadows.
    t.hasShadows = kind != 2;
    if (kind == 3) {
        // The fixed start value 3 gives the same random heights on every call. The height chunk
        // seeds, the Huffman seeds and the stripped terrain of kind 3 thus all draw on one
        // terrain.
        ContentRng rng(3);
        ContentTerrainRandomHeights(rng, &t);
    }
    return t;
}

// Kind picks the terrain and Stripped the form: the table gives stripped ones to TrnBloat and
// bloated ones to TrnImport. Kind 3 appears only in the stripped form, where its random
// coefficients pass through the height coding.
template <uint32_t Kind, bool Stripped>
void Terrain(ContentBytes* out) {
    if (Kind == 0) {
        ContentRng rng(CONTENT_DEFAULT_SEED);
        // For the set's own terrain the form is chosen by a number, 1 for stripped and 0 for
        // bloated.
        ContentWriteTerrain(rng, Stripped ? 1 : 0, out);
    } else if (Stripped)
        ContentTerrainWriteStripped(TerrainOf(Kind), out);
    else
        ContentTerrainWriteBloated(TerrainOf(Kind), out);
}

// Finite heights whose neighbours' differences overflow to infinity: the
// import takes them, and the light of the tiles around must still be a byte.
void TerrainExtremeHeights(ContentBytes* out) {
    // The writer also reports where each part of the file begins. Patching through these offsets
    // keeps the seed right if an earlier part changes its length.
    ContentTerrainLayout at;
    ContentTerrainWriteBloated(TerrainOf(1), out, &at);
    // Replaces heights 1500 to 1503 by 3e38, -3e38, 3e38 and -3e38. Each value alone fits a float,
    // whose largest is about 3.4e38, but two neighbours differ by 6e38, which does not. The + 5
    // passes the bytes between the recorded offset and the first height, so the patch begins 5 +
    // 6000 bytes in. The terrain must have at least 1504 heights.
    for (size_t k = 0; k < 4; ++k)
        ContentPatch32(out, at.heights + 5 + 4 * (1500 + k), std::bit_cast<uint32_t>(k % 2 ? -3e38f : 3e38f));
}

template <ContentTerrainFault Fault>
void TerrainMalformed(ContentBytes* out) {
    ContentWriteTerrainMalformed(Fault, out);
}

// The small terrain's shadow entries after their chunk count less one.
template <bool Shadows>
void TerrainShadowStore(ContentBytes* out) {
    // Shadows chooses between terrain kinds 1 and 2, which differ in hasShadows and nothing else.
    ContentTerrain t = TerrainOf(Shadows ? 1 : 2);
    ContentBytes   bloated;
    ContentTerrainLayout at;
    ContentTerrainWriteBloated(t, &bloated, &at);
    // Storing the count less one lets a byte cover 1 to 256 chunks: a single chunk is 0 and 256
    // chunks are 255. A count of 0 would wrap to 255, so the terrain needs at least one chunk.
    out->assign(1, uint8_t(t.Chunks() - 1));
    // Copies from five bytes past the shadow offset up to the next part. The shine part is
    // optional and an offset of 0 means it is absent; the range then runs to the end of the file
    // instead.
    out->insert(out->end(), bloated.begin() + ptrdiff_t(at.shadows + 5), bloated.begin() + ptrdiff_t(at.shine ? at.shine : at.end));
}

// The dims byte of 64 x 64 tiles, then the stored variants.
void TerrainVariants(ContentBytes* out) {
    ContentTerrain t = TerrainOf(1);
    ContentBytes   bloated;
    ContentTerrainLayout at;
    ContentTerrainWriteBloated(t, &bloated, &at);
    // The shift comes first, so the byte is 9: a 1 in the low bits for one side and a 1 from bit 3
    // up for the other. It is fixed to the small terrain's size and must be changed along with it.
    out->assign(1, 1 | 1 << 3);
    // The variants end where the intensity part begins, so that offset serves as the end of the
    // range. As with the shadows, five bytes are passed over at the front.
    out->insert(out->end(), bloated.begin() + ptrdiff_t(at.variants + 5), bloated.begin() + ptrdiff_t(at.intensity));
}

template <bool Shine>
void TerrainDeps(ContentBytes* out) {
    // The target reads the dependency text by itself, so no terrain file is written; the text is
    // taken straight from the terrain's names.
    ContentTerrain t = TerrainOf(1);
    // Naming a shine texture is the only difference between the two seeds of this target.
    if (Shine)
        t.shineName = u"Terrain\\Shine.tex";
    // Each character goes out as one 16-bit unit, including any zero units the text holds between
    // names, since the loop goes by length and not by a terminator.
    for (char16_t c : ContentTerrainDeps(t))
        ContentPut16(out, uint16_t(c));
}

// One coded chunk of a terrain (the chunk's header left off for the table reader).
template <uint32_t Kind, uint32_t Chunk, bool TableOnly>
void TerrainHeightChunk(ContentBytes* out) {
    ContentTerrain t = TerrainOf(Kind);
    // 1024 is 32 by 32, the tiles of one chunk. The array is filled completely below before the
    // encoder sees it.
    int32_t        heights[1024];
    // Chunks are numbered row by row. With 64 tiles across there are two in a row, so chunk 1 is
    // column 1 of row 0 and chunk 2 is column 0 of row 1.
    uint32_t       cx = Chunk % (t.tilesX / 32), cy = Chunk / (t.tilesX / 32);
    // Lifts one square out of heights stored in rows across the whole terrain. For chunk 1 with 64
    // tiles across, the tile at x 0, y 1 comes from index 1 * 64 + 32 = 96 and goes to index 32 of
    // the chunk.
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x)
            heights[y * 32 + x] = t.heights[size_t(cy * 32 + y) * t.tilesX + cx * 32 + x];
    ContentTerrainEncodeChunk(heights, out);
    // The Huffman target starts at the code table, so the five bytes before it are removed. The
    // TrnHeight rows keep them, which lets each chunk serve both targets.
    if (TableOnly)
        out->erase(out->begin(), out->begin() + 5);
}

// Run codes of shadow images: 0 empty, 1 a chunk's discs, 2 alternating bits.
template <uint32_t Kind>
void TerrainShadowRuns(ContentBytes* out) {
    // Kind 1 uses run codes the terrain already holds, those of its first chunk, and so skips the
    // coding below. It needs the small terrain to have shadows, which kind 1 of TerrainOf does.
    if (Kind == 1) {
        *out = TerrainOf(1).shadows[0].runs;
        return;
    }
    // A square image of 272 by 272 pixels at one bit each: 272 / 8 gives 34 bytes a row, and 272
    // rows of them 9248 bytes. The byte 0x55 is 01010101, so no two neighbouring bits are equal,
    // even across byte borders, and the runs are as short as they can be. The zero image is the
    // opposite case, one value throughout.
    std::vector<uint8_t> image(272 * 34, Kind == 2 ? 0x55 : 0);
    // The arguments repeat the sizes used for the buffer above. Changing one of them means
    // changing the buffer too, or the coder would read past its end.
    ContentTerrainRunCode(image.data(), 272, 34, 272, out);
}

// Queries for the path query target: the map (0 slab, 1 built), then
// records of kind, planes, closed planes, room, two points and a limit; the
// last records carry the odd values (no direction, infinite and negative
// limits, a goal on the start).
template <uint8_t Map>
void PathQueries(ContentBytes* out) {
    // Adding Map to the seed gives the two maps different series of queries, while each series
    // stays the same from run to run.
    ContentRng rng(CONTENT_DEFAULT_SEED + Map);
    ContentPut8(out, Map);
    // The area the points are drawn from: -2000 up to 2000 on the built map, -200 up to 3200 on
    // the slab. The limits are picked to go with each map, so a third map would need its own.
    float lo = Map ? -2000.0f : -200.0f, span = Map ? 4000.0f : 3400.0f;
    // Writes one record of 24 bytes: four single bytes and five floats. It draws random numbers
    // itself, so the calls below have to keep their order for the bytes to stay the same.
    auto  record = [&](uint8_t kind, ContentPathXY a, ContentPathXY b, float limit) {
        ContentPut8(out, kind);
        ContentPut8(out, uint8_t(rng.Below(256)));
        // Three times in four the closed planes are 0 and the room below is 19; otherwise each is
        // a random byte. Most queries are thus ordinary ones, and the odd values still turn up.
        ContentPut8(out, uint8_t(rng.Below(4) ? 0 : rng.Below(256)));
        ContentPut8(out, uint8_t(rng.Below(4) ? 19 : rng.Below(256)));
        for (float f : {a.x, a.y, b.x, b.y, limit})
            ContentPutF32(out, f);
    };
    // Forty random records, with the four fixed ones below, make 44. At 24 bytes each and one map
    // byte in front, the seed is 1057 bytes long.
    for (int i = 0; i < 40; ++i) {
        // Braces make the compiler evaluate the two draws from left to right. Function arguments
        // have no such rule, so passing the draws directly to a call could swap x and y between
        // compilers.
        ContentPathXY a = {lo + span * rng.Unit(), lo + span * rng.Unit()};
        ContentPathXY b = {lo + span * rng.Unit(), lo + span * rng.Unit()};
        // Odd records have kind 1 or 3, and for these the second pair is a direction and not a
        // goal. Subtracting the start turns the drawn point into one: from (100, 50) to (400, 90)
        // becomes (300, 40).
        if (i % 2)
            b = {b.x - a.x, b.y - a.y};
        record(uint8_t(i % 4), a, b, 500 + 5000 * rng.Unit());
    }
    // The middle of the area: (1500, 1500) on the slab and (0, 0) on the built map. The fixed
    // records start here, so the start lies well away from the borders.
    ContentPathXY a = {lo + span / 2, lo + span / 2};
    record(1, a, {0, 0}, 300);
    record(0, a, a, 1e30f);
    record(3, a, {1, 0}, -50);
    // Mirrors the start's x under an infinite limit. On the slab the goal is (-1500, 1500),
    // outside the area used above; on the built map x is 0, so the goal falls on the start again.
    record(0, a, {-a.x, a.y}, HUGE_VALF);
}

void PathObstacles(ContentBytes* out) {
    ContentPathMap map;
    ContentPathSmallMap(&map);
    ContentPathWriteObstacles(map, out);
}

// The model expansion's input: u32 length of the model file, the model file,
// then the animation file it may merge (file id 0x5002).
void ModelInput(const ContentModelFile& model, const ContentModelFile* anim, ContentBytes* out) {
    // Each file is written to this buffer first, because the length must stand before the model
    // and is known only once the model is complete.
    ContentBytes bytes;
    ContentModelWrite(model, &bytes);
    ContentPut32(out, uint32_t(bytes.size()));
    ContentPutBytes(out, bytes.data(), bytes.size());
    // The animation carries no length: it simply takes the rest of the input. A null anim leaves
    // the input ending with the model, which is how a seed without an animation file is expressed.
    if (anim) {
        // The buffer is used again, so the model's bytes must go first or they would be repeated
        // in front of the animation.
        bytes.clear();
        ContentModelWrite(*anim, &bytes);
        ContentPutBytes(out, bytes.data(), bytes.size());
    }
}

// Gives the file name a model uses to refer to another file by id. The default must match the id
// under which the target offers the animation, 0x5002, or the model would name a file the target
// doesn't have; ModelFileLoad passes 0x5102 for its own target.
std::u16string AnimName(uint32_t id = 0x5002) {
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(id, name);
    return name;
}

template <int Variant>
void ModelFile(ContentBytes* out) {
    ContentModelFile model, anim;
    // Built for every variant, though the last line passes it on only for 0, 4 and up. That keeps
    // the cases below to the model alone.
    ContentModelAnimation(&anim);
    switch (Variant) {
        case 0: ContentModelFigure(&model, AnimName()); break;
        case 1:
            // An empty animation name, since this variant is written without an animation file
            // behind it.
            ContentModelFigure(&model, u"");
            model.type    = 5;
            // Plain filler of fixed size: 32 bytes of 1 for the picture and 8 bytes of 2 for the
            // mask. The parentheses matter, as braces would make a list holding the two numbers.
            model.picture = ContentBytes(32, 1);
            model.mask    = ContentBytes(8, 2);
            break;
        case 2: ContentModelBanner(&model); break;
        case 3: ContentModelCloud(&model); break;
        case 4:
            ContentModelFigure(&model, AnimName());
            // Damages the first geoset's run data by a shortfall of 2 while the rest of the figure
            // stays as in variant 0, so the two seeds can be compared directly.
            model.geometry.geosets[0].runShortfall = 2;
            break;
        default:
            // The table reaches this with variant 5, but any number without a case lands here as
            // well. A new variant needs a case of its own and a look at the condition at the end.
            ContentModelFigure(&model, AnimName());
            model.skeleton.sequences[0].id = 0;
            break;
    }
    // Variants 0, 4 and 5 name the animation file and therefore bring it along; 1, 2 and 3 stand
    // alone and pass null.
    ModelInput(model, Variant == 0 || Variant >= 4 ? &anim : nullptr, out);
}

// The set's composite skeleton and a part of it with its blit slot.
template <bool Part>
void ModelComposite(ContentBytes* out) {
    ContentBytes bytes;
    ContentRng   rng(1);
    // Part selects which of two id ranges the file comes from, the geometry's or the skeleton's,
    // each at its first id. The generator starts at 1 here and not at the default seed.
    ContentWritePlayerPart(rng, Part ? CONTENT_PLAYER_GEOMETRY_BASE : CONTENT_PLAYER_SKELETON_BASE, &bytes);
    // The same framing as ModelInput with no animation: a length, then a model that fills the rest
    // of the input.
    ContentPut32(out, uint32_t(bytes.size()));
    ContentPutBytes(out, bytes.data(), bytes.size());
}

void ModelGeoset(ContentBytes* out) {
    ContentModelFile model;
    ContentModelFigure(&model, u"");
    // Twelve bytes lead the geoset: a zero and the geometry's two reduce values, which sit outside
    // the geoset itself. They are taken from the same figure so that they belong to the data that
    // follows.
    ContentPut32(out, 0);
    ContentPutF32(out, model.geometry.reduce1);
    ContentPutF32(out, model.geometry.reduce2);
    ContentModelWriteGeoset(model.geometry.geosets[0], out);
}

// Both model files hold a skeleton, and the seed writes that part alone without the file around
// it. The animation's skeleton and the figure's take the same path from there.
template <bool Animation>
void ModelSkeleton(ContentBytes* out) {
    ContentModelFile model;
    if (Animation)
        ContentModelAnimation(&model);
    else
        ContentModelFigure(&model, u"");
    ContentModelWriteSkeleton(model.skeleton, out);
}

// Uses the banner because its geometry has a cloth to write; the first one is taken, so
// ContentModelBanner must keep providing at least one.
void ModelCloth(ContentBytes* out) {
    ContentModelFile model;
    ContentModelBanner(&model);
    ContentModelWriteCloth(model.geometry.cloths[0], out);
}

// The expanded model readers' inputs: the names a chunk may use, then the chunk.
template <int Variant>
void ModelGeomLoad(ContentBytes* out) {
    ContentExpFile file;
    ContentExpFigure(&file, u"");
    // Variant 1 changes only the geometry. The textures and materials stay those of the figure, so
    // both variants write the same two counts below.
    if (Variant == 1) {
        file.geometry.block400  = 2;
        file.geometry.blitSlots = 6;
        file.geometry.layered[0].stages[0].blitSlot = 0x23;
    }
    // The reader gets counts instead of the names themselves, and they bound the indices inside
    // the chunk. They come from the same file as the geometry; a mismatch would make a good chunk
    // look like a bad one. As single bytes they hold up to 255 names.
    ContentPut8(out, uint8_t(file.textures.size()));
    ContentPut8(out, uint8_t(file.materials.size()));
    ContentExpWriteGeometry(file.geometry, out);
}

// The combine's input: the names the part's chunk may use, then its chunk.
void ModelCombine(ContentBytes* out) {
    // Same layout as ModelGeomLoad, but made from a part and not from the whole figure, since the
    // combine takes parts.
    ContentExpFile file;
    ContentExpPart(&file);
    ContentPut8(out, uint8_t(file.textures.size()));
    ContentPut8(out, uint8_t(file.materials.size()));
    ContentExpWriteGeometry(file.geometry, out);
}

template <int Variant>
void ModelSkelLoad(ContentBytes* out) {
    ContentExpFile file;
    // Variant 1 is the animation set; otherwise it is the figure, here given the set name u"set"
    // where ModelGeomLoad leaves it empty.
    if (Variant == 1)
        ContentExpAnimSet(&file);
    else
        ContentExpFigure(&file, u"set");
    // A skeleton can refer to three kinds of names, so three counts lead the chunk, in the order
    // sounds, spawn models, animation sets. The order is part of the input format: swapping two
    // would still parse, with the wrong limits.
    ContentPut8(out, uint8_t(file.sounds.size()));
    ContentPut8(out, uint8_t(file.spawnModels.size()));
    ContentPut8(out, uint8_t(file.animSets.size()));
    ContentExpWriteSkeleton(file.skeleton, out);
}

// u32 length of the model file (id 0x5101), the model file, its animation set (0x5102).
template <int Variant>
void ModelFileLoad(ContentBytes* out) {
    ContentExpFile model, set;
    // The figure is told the name of file 0x5102, which is the id its set is offered under. That
    // link is what leads the loader from the first file to the second.
    ContentExpFigure(&model, AnimName(0x5102));
    ContentExpAnimSet(&set);
    // Leaves a well-formed set that has nothing to play. The model still names it, so the loader
    // goes through the link and finds no sequences.
    if (Variant == 1)
        set.skeleton.sequences.clear();
    ContentBytes bytes;
    ContentExpWrite(model, &bytes);
    ContentPut32(out, uint32_t(bytes.size()));
    ContentPutBytes(out, bytes.data(), bytes.size());
    // Written straight into out behind the model, which relies on ContentExpWrite appending. No
    // length is needed, as the set runs to the end of the input.
    ContentExpWrite(set, out);
}

// Three names of different kinds and lengths, one of them with a folder in it, written as a list
// and nothing else.
void ModelNameList(ContentBytes* out) {
    ContentExpWriteNames({u"skin.dds", u"glow.dds", u"sets/walk.mdl"}, out);
}

template <uint32_t Variant>
void ModelSide(ContentBytes* out) {
    ContentWriteModelSide(Variant, out);
}

// Width and Height vary by row, 8 by 16 and 6 by 6, while the colour value stays the same, so size
// is what tells these seeds apart.
template <uint32_t Width, uint32_t Height>
void ModelPicture(ContentBytes* out) {
    ContentSidePictureBmp(Width, Height, 0x336699, out);
}

// A mask chunk: opaque on a diagonal band; Cut bytes taken off its end.
template <uint32_t Cut>
void ModelPictureMask(ContentBytes* out) {
    // The test repeats every eight steps of x + y. Pixel (0, 0) gives 0 and is opaque, (1, 2)
    // gives 3 and is clear, (7, 1) gives 8, which wraps to 0 and is opaque again. Each row has
    // three opaque pixels, 24 of the 64 in all.
    ContentSideMaskBmp(8, 8, [](uint32_t x, uint32_t y) { return (x + y) % 8 < 3 ? 0xFF000000u : 0u; }, out);
    // A Cut of 0 leaves the size as it was. Cut must not exceed the chunk's size, because the
    // unsigned subtraction would wrap to a huge length; the table uses 0 and 5.
    out->resize(out->size() - Cut);
}

void ModelCameras(ContentBytes* out) {
    // Two cameras, one with its defaults and one with its own values, so a reader has to step over
    // a whole entry to get to the second.
    ContentExpWriteCameras({ContentExpCamera{}, ContentExpCamera{101, {0, 0.5f, 0.75f}}}, out);
}

// The reduction's input: u16 vertex count, u8 texture sets, u8 lock count,
// u16 target triangles, f32 threshold, the vertices, the indices.
template <uint32_t Arg>
void Amet(ContentBytes* out) {
    ContentRng rng(CONTENT_DEFAULT_SEED);
    ContentWriteAmet(rng, Arg, out);
}

template <ContentAmetFault Fault>
void AmetMalformed(ContentBytes* out) {
    ContentWriteAmetMalformed(Fault, out);
}

// Follows the reduction layout spelled out before Amet. The mesh is a generated tube, so all
// counts can be taken from it and stay right if its arguments are changed.
void MeshTube(ContentBytes* out) {
    ContentModelGeoset tube;
    ContentModelTube(9, 8, 20, 120, &tube);
    // Written as the count less one: 100 vertices would go in as 99. The tube must therefore not
    // be empty, and 65536 vertices would still fit.
    ContentPut16(out, uint16_t(tube.positions.size() - 1));
    ContentPut8(out, 1);
    ContentPut8(out, 3);
    // Three indices make a triangle, so dividing by 12 asks for a quarter of them: 1200 indices
    // are 400 triangles and the target becomes 100.
    ContentPut16(out, uint16_t(tube.indices.size() / 12));
    ContentPutF32(out, 8.0f);
    // A vertex is its position followed by the two coordinates of texture set 0, which matches the
    // single texture set declared in the header. Declaring more would need more coordinates here.
    for (size_t i = 0; i < tube.positions.size(); ++i) {
        for (float f : tube.positions[i])
            ContentPutF32(out, f);
        ContentPutF32(out, tube.coords[0][i][0]);
        ContentPutF32(out, tube.coords[0][i][1]);
    }
    // The indices have no count of their own; they run to the end of the input. Nothing can be
    // added behind them.
    for (uint16_t i : tube.indices)
        ContentPut16(out, i);
}

// Arg packs two numbers, which the seed names spell out: 0x100 is the file named 1-0, and 0x30A
// the one named 3-10, with 0x0A in the low byte and 3 above it.
template <uint32_t Arg>
void Strings(ContentBytes* out) {
    ContentRng rng(CONTENT_DEFAULT_SEED);
    ContentWriteStrings(rng, Arg, out);
}

template <ContentStringFault Fault>
void StringsMalformed(ContentBytes* out) {
    ContentWriteStringsMalformed(Fault, out);
}

// The decode target's input: choices, a key value, the records of ids 0 .. 3.
template <uint8_t Choices, uint32_t Form>
void StringRecords(ContentBytes* out) {
    // One fixed key goes both to the front of the input and into the secured record, so the target
    // is given the value that opens it.
    constexpr uint64_t key = 0x1122334455667788ull;
    ContentPut8(out, Choices);
    ContentPut64(out, key);
    // The ids are the positions in this array. The texts cover an empty string, bracketed forms
    // with a string placeholder, a number placeholder beside a string one, and letters outside
    // ASCII.
    const char16_t* texts[4] = {u"", u"[the] sword of %str1%", u"%num1% coin[s] for [an] %str2%", u"\u00e9p\u00e9e"};
    // Only record 1 can be secured, and only if bit 0 of Choices is set; the rest are written with
    // 0 in place of a key. Choices 0x01 and 0x17 have that bit, 0x02 and 0x1C don't, so half of
    // the table's rows have no secured record.
    for (uint32_t id = 0; id < 4; ++id)
        ContentStringRecord(texts[id], Form, (Choices & 1) && id == 1 ? key : 0, out);
}

// These files are used under three targets, ImgAtex, GrImageLoad and DnBloat. A change to one kind
// in the writer changes the seeds of each target that lists it.
template <uint32_t Kind>
void Atex(ContentBytes* out) {
    ContentRng rng(CONTENT_DEFAULT_SEED);
    ContentWriteAtex(rng, Kind, out);
}

template <ContentAtexFault Fault>
void AtexMalformed(ContentBytes* out) {
    ContentWriteAtexMalformed(Fault, out);
}

// The claims are files made by one writer for several image formats, so Claim selects format and
// size together. They go to GrImageLoad, and the ATEX one to ImgAtex too.
template <ContentHugeClaim Claim>
void HugeClaim(ContentBytes* out) {
    ContentWriteHugeClaim(Claim, out);
}

// Appends nothing of its own around the file, which lets CubeDds call it after writing a byte of
// its own.
template <uint32_t Kind>
void Dds(ContentBytes* out) {
    ContentRng rng(CONTENT_DEFAULT_SEED);
    ContentWriteDds(rng, Kind, out);
}

template <ContentDdsFault Fault>
void DdsMalformed(ContentBytes* out) {
    ContentWriteDdsMalformed(Fault, out);
}

template <uint32_t Kind>
void Material(ContentBytes* out) {
    ContentRng rng(CONTENT_DEFAULT_SEED);
    ContentWriteMaterial(rng, Kind, out);
}

// The pre-game glow ring (a binary material with a blit slot) and its material file.
void GlowRing(ContentBytes* out) {
    // The writer picks the model by its id within the pre-game set. The result is a model file and
    // is listed under ModelFileExpand, while GlowMaterial goes to GrMaterial.
    ContentRng rng(CONTENT_DEFAULT_SEED);
    ContentWritePregameModel(rng, CONTENT_PREGAME_MODEL_GLOW_A, out);
}

void GlowMaterial(ContentBytes* out) {
    ContentRng rng(CONTENT_DEFAULT_SEED);
    ContentWritePregameGlowMaterial(rng, 0, out);
}

template <ContentMatFault Fault>
void MaterialMalformed(ContentBytes* out) {
    ContentWriteMaterialMalformed(Fault, out);
}

// The cube texture's target reads a flags byte before the file.
template <uint8_t Flags>
void CubeDds(ContentBytes* out) {
    // The flags byte must be pushed before the call below, because Dds adds its file behind
    // whatever out holds. The file is the same as in the plain cube seed, so only this byte
    // separates the rows with 0 and 1.
    out->push_back(Flags);
    Dds<CONTENT_DDS_CUBE>(out);
}

template <ContentDdsFault Fault>
void CubeDdsMalformed(ContentBytes* out) {
    // The damaged file is written to its own buffer and copied, so the flags byte is sure to stay
    // in front whatever the malformed writer does with the buffer it gets.
    ContentBytes file;
    ContentWriteDdsMalformed(Fault, &file);
    out->push_back(0);
    out->insert(out->end(), file.begin(), file.end());
}

// The font target reads the range's first character (u16), the text flags
// (u16) and an automatic-metrics byte before the range file.
void FontHeader(uint32_t first, uint16_t flags, uint8_t allAuto, ContentBytes* out) {
    // Five bytes in all: two 16-bit values and one single byte. This is a different and shorter
    // header than the one FntSeed writes for the FntRange target, so the two aren't
    // interchangeable.
    ContentPut16(out, uint16_t(first));
    ContentPut16(out, flags);
    out->push_back(allAuto);
}

template <uint16_t Flags, uint8_t Auto>
void FontRange(ContentBytes* out) {
    // Both rows use the same range, the sans ASCII one; only the flags and the metrics byte
    // change. Differences in how the target behaves then come from the header alone.
    const ContentFontRange& range = ContentFontGetRange(CONTENT_FONT_SANS_ASCII);
    ContentBytes            file;
    ContentFontWriteRange(range, &file);
    FontHeader(range.first, Flags, Auto, out);
    out->insert(out->end(), file.begin(), file.end());
}

template <ContentFontFault Fault>
void FontRangeMalformed(ContentBytes* out) {
    ContentBytes file;
    // The writer returns both bounds, but this target's header has room only for the first, so
    // term is left unused.
    uint32_t     first = 0, term = 0;
    ContentWriteFontRangeMalformed(Fault, &file, &first, &term);
    // No text flags and automatic metrics on, for each of the faults, so the rows differ by the
    // damage in the file.
    FontHeader(first, 0, 1, out);
    out->insert(out->end(), file.begin(), file.end());
}

// The plain tile serves two targets, TrnTileLoad and TrnTileBloat, while the bloated one is used
// for loading only.
template <uint32_t Kind>
void TerrainTile(ContentBytes* out) {
    ContentRng rng(CONTENT_DEFAULT_SEED);
    ContentWriteTerrainTile(rng, Kind, out);
}

template <ContentTileFault Fault>
void TerrainTileMalformed(ContentBytes* out) {
    ContentWriteTerrainTileMalformed(Fault, out);
}

// A plain tile picture in a "dds" file: the bloat takes any image file.
void TerrainTileDds(ContentBytes* out) {
    ContentRng rng(CONTENT_DEFAULT_SEED);
    // A single DXT3 picture of 256 by 256 from the general image writer, not the tile writer.
    ContentWriteDdsImage({256, 256, 1, "DXT3", false}, rng, out);
}

// Map files and their elements: the set's map, its malformed variants, and
// each small element after the selector byte of the elements' target.
ContentMap SeedMap() {
    // The fixed start value 5 makes each call return the same map. The map seeds below call this
    // separately, yet they agree on names, chunks and rectangle because of it.
    ContentRng rng(5);
    ContentMap m;
    ContentMapMake(rng, &m);
    return m;
}

// The undamaged map is written through here as well, with CONTENT_MAP_FAULT_NONE, so good and bad
// files share one path and differ by the fault alone.
template <ContentMapFault Fault>
void MapFileSeed(ContentBytes* out) {
    ContentMapWrite(SeedMap(), Fault, out);
}

// The Sound chunk round the set map's middle with four names; bad: a
// default name index one past the names.
template <bool bad>
void MapSoundSeed(ContentBytes* out) {
    ContentMapSound sound;
    // (4608, 3072) is half of 9216 by 6144, the size of the set's map as the zone seeds state it.
    // If the map changes size, these two numbers must follow.
    ContentMapSoundMake(4608, 3072, {u"amb\\wind.mp3", u"amb\\theme.mp3", u"amb\\brook.mp3", u"amb\\birds.mp3"},
                        &sound);
    // Indices start at 0, so the size itself is the first one that names nothing: with four names
    // 0 to 3 are good and 4 is stored.
    if (bad)
        sound.default1 = uint16_t(sound.names.size());
    ContentMapSoundWriteFuzz(sound, out);
}

template <bool EmptyName>
void MapDepsSeed(ContentBytes* out) {
    // A copy of the map's tile names, so adding to it below affects this seed only. The empty name
    // goes last, and the good names before it are read as usual.
    std::vector<std::u16string> names = SeedMap().terrain.tileNames;
    if (EmptyName)
        names.push_back(u"");
    ContentMapWriteNames(names, out);
}

template <uint8_t Selector>
void MapElementSeed(ContentBytes* out) {
    const ContentMap m = SeedMap();
    // The selector must be the first byte, since it tells the target which reader gets the rest.
    // The cases below append the matching element.
    out->push_back(Selector);
    switch (Selector) {
        case 0: ContentMapWriteParams(m, out); break;
        case 1: ContentMapWriteMission(m, out); break;
        case 2: ContentMapWriteLights(m, out); break;
        // The visibility data depends on how many chunks the map has, and on its own it doesn't
        // come with a map, so the sizes go in front. They are stored less one, like the other
        // sizes here: 1 chunk is 0, 256 chunks are 255.
        case 3:
            out->push_back(uint8_t(m.ChunksX() - 1));
            out->push_back(uint8_t(m.ChunksY() - 1));
            ContentMapWriteVisData(m, out);
            break;
        case 4: ContentMapWriteCollision(m, out); break;
        case 5: ContentMapWriteLocations(m, out); break;
        // The target takes the selector modulo 7, so 12 reaches the same reader as 5 while still
        // being a different byte. That leaves room to choose the bloated form of the locations.
        case 12: ContentMapWriteLocationsBloated(m, out); break;  // 12 % 7: the locations again
        // Selector 6 ends up here. So would any number without a case, which means that a new
        // element needs its case before it gets a table row.
        default: ContentMapWriteCubes(m, out); break;
    }
}

// The set's occluder walls; variant 1 gives the second wall three corners,
// variant 2 has no planes.
template <uint32_t Variant>
void MapOccludersSeed(ContentBytes* out) {
    const ContentMap                  m      = SeedMap();
    // A copy again, as the map is const and the variants change the walls. Variant 0 writes them
    // untouched.
    std::vector<ContentOccluderPlane> planes = m.occluders;
    // Takes one corner from the second wall only; the first stays good, so the reader gets past a
    // complete wall before it meets the short one. The map must hold at least two walls for this.
    if (Variant == 1)
        planes[1].corners.pop_back();
    if (Variant == 2)
        planes.clear();
    ContentOccludersWrite(planes, out);
}

// The water and shore chunks behind the two-byte name prefix of their fuzz
// targets (the name count, then the one left empty: 255 for none).
void PutNamesPrefix(uint8_t count, uint8_t empty, ContentBytes* out) {
    // Clears whatever was there, so this has to run before the chunk is added. The callers
    // therefore write the chunk to a buffer of their own and append it afterwards.
    out->clear();
    ContentPut8(out, count);
    ContentPut8(out, empty);
}

// Form is the chunk and the other two describe the names the target should offer. The table plays
// them against each other: good water with 31 names instead of 32, or with all 32 but name 5
// empty.
template <ContentWaterForm Form, uint8_t Names, uint8_t Empty>
void MapWaterSeed(ContentBytes* out) {
    ContentBytes c;
    ContentWaterWrite(Form, &c);
    PutNamesPrefix(Names, Empty, out);
    ContentPutBytes(out, c.data(), c.size());
}

// The set's environment behind the name prefix (its ten names), in the wide
// and the narrow sky form, stopped after the tables, and two refused forms.
template <uint32_t Variant>
void MapEnvironmentSeed(ContentBytes* out) {
    const ContentMap m = SeedMap();
    ContentEnv       e;
    // The rectangle comes from the set's map, so the environment fits the map it would be used
    // with.
    ContentEnvMake(m.x0, m.y0, m.x1, m.y1, &e);
    // The narrow sky is variant 1 alone. Variants 2, 3 and 4 keep the wide one, so each of them
    // departs from variant 0 in a single respect.
    e.wideSky = Variant != 1;
    if (Variant == 2)
        e.stopAfter = 7;
    const ContentEnvFault fault = Variant == 3   ? CONTENT_ENV_POLYGON_TWO_CORNERS
                                  : Variant == 4 ? CONTENT_ENV_TAG_INDEX_BEYOND
                                                 : CONTENT_ENV_FAULT_NONE;
    // One count is used three ways: taken from the real list of names, given to the writer, and
    // put in the prefix. Writing the number out by hand could let the chunk and the prefix drift
    // apart, and the index fault is meaningful only against the true count.
    const uint32_t names = uint32_t(ContentEnvNames().size());
    ContentBytes   c;
    ContentEnvWrite(e, fault, names, &c);
    PutNamesPrefix(uint8_t(names), 255, out);
    ContentPutBytes(out, c.data(), c.size());
}

template <ContentShoreFault Fault>
void MapShoreSeed(ContentBytes* out) {
    const ContentMap               m = SeedMap();
    std::vector<ContentShoreChain> chains;
    // The 2 appears here, in the write call and in the prefix, and stands for the number of names
    // each time. All three must change together; otherwise even the undamaged chains could point
    // past the names on offer.
    ContentShoreMake(m.x0, m.y0, m.x1, m.y1, 2, &chains);
    ContentBytes c;
    ContentShoreWrite(chains, 2, Fault, &c);
    PutNamesPrefix(2, 255, out);
    ContentPutBytes(out, c.data(), c.size());
}

// Props of the three names the fuzz targets hold (two models, one texture):
// a rotated, scaled prop with extra points and an id, an always-drawn one,
// and a texture record; variant 1 is version 18 without record 6.
ContentPropsStripped PropsSeedChunk(uint32_t variant) {
    ContentPropsStripped s;
    // Prop a has turned angles, a scale and three extra points, and keeps the default name; b
    // below sets its name to 1, the second model. Between them they cover the fields a plain prop
    // would leave untouched.
    ContentPropStripped  a;
    a.position = {100.5f, 200.25f, -12};
    a.angles   = {3, 40, 200};
    a.scale    = 140;
    a.extra    = {{-3, 7}, {40, 0}, {0, 40}};
    ContentPropStripped b;
    b.name     = 1;
    b.position = {-300, 40, 0};
    b.flags    = 0x02 | 0x04;
    s.props    = {a, b};
    s.ids      = {{7, 0}, {9, 1}};
    // Variant 1 sets the older version and leaves the texture flag off. The other branch turns it
    // on and refers to name 2, which is the third of the names and the texture, after models 0 and
    // 1.
    if (variant == 1) {
        s.version = 18;
    } else {
        s.textures     = true;
        s.textureNames = {{0, 2}};
    }
    return s;
}

// Writes the chunk as it is. PropsImportSeed starts from the same chunk, so the two targets get
// the same props in their two forms.
template <uint32_t Variant>
void PropsBloatSeed(ContentBytes* out) {
    ContentPropsWriteStripped(PropsSeedChunk(Variant), out);
}

// The Bloated form as the writer gives it, with outline vertices, owners
// and a portal pair.
template <uint32_t Variant>
void PropsImportSeed(ContentBytes* out) {
    const ContentPropsStripped s = PropsSeedChunk(Variant);
    ContentPropsBloated        b;
    // Version, ids and texture records carry over unchanged, so the variant chosen in
    // PropsSeedChunk decides them here too.
    b.version      = s.version;
    b.ids          = s.ids;
    b.textures     = s.textures;
    b.textureNames = s.textureNames;
    for (const ContentPropStripped& p : s.props) {
        ContentPropBloated q;
        q.name     = p.name;
        q.position = p.position;
        q.flags    = p.flags;
        // Variant 1 stores a radius of 0 for its props, the other 150.
        q.radius   = Variant == 1 ? 0.0f : 150.0f;
        // The stripped form holds extra points relative to the prop, the bloated form holds them
        // as map positions. The prop at (100.5, 200.25) with the offset (-3, 7) gives the point
        // (97.5, 207.25).
        for (const auto& e : p.extra)
            q.extra.push_back({p.position[0] + e[0], p.position[1] + e[1]});
        b.props.push_back(q);
    }
    // Three corners placed about 40 units around the first prop, which stands near (100, 200). The
    // portal pair below repeats the first two of them, so moving the outline means moving the
    // portal as well.
    b.outline = {{60, 160, 0, 1, 0x04, 0, 0}, {140, 160, 0, 1, 0, 0, 0}, {140, 240, 0, 1, 0, 0, 0}};
    b.owners  = {0, 0};
    b.portals = {{60, 160}, {140, 160}};
    ContentPropsWriteBloated(b, out);
}

// The zones sample over the set's map rectangle, and variants of it.
template <ContentZonesFault Fault>
void ZonesBloatSeed(ContentBytes* out) {
    // The rectangle of the set's map, written out as numbers. ZonesImportSeed has the same four,
    // and both must follow if the map's size changes.
    const float rect[4] = {0, 0, 9216, 6144};
    ContentZonesWriteStripped(ContentZonesSample(rect), Fault, out);
}

template <ContentZonesFault Fault>
void ZonesImportSeed(ContentBytes* out) {
    const float rect[4] = {0, 0, 9216, 6144};
    // The bloated writer takes the rectangle a second time, besides the sample made from it, so
    // both calls have to be given the same one.
    ContentZonesWriteBloated(ContentZonesSample(rect), rect, Fault, out);
}

// Mode 2 cuts the script inside its last statement.
template <uint32_t Sample, uint32_t Mode>
void CineScriptSeed(ContentBytes* out) {
    *out = ContentCineScript(Mode == 1 ? 1 : 0, ContentCineSampleStatements(Sample));
    // Modes 0 and 2 write the same script; mode 2 then drops its last two bytes. The script must
    // be at least two bytes long. In the table the cut seed is sample 1, the scene, so it can be
    // held against the whole scene next to it.
    if (Mode == 2)
        out->erase(out->end() - 2, out->end());
}

// A template code of the writer's, by its name, as the fuzz target's UTF-16 text.
template <const char* Name>
void TemplateCodeSeed(ContentBytes* out) {
    // Searches the writer's list by name. string_view makes the comparison go by characters;
    // comparing the bare pointers would test addresses and fail. A name that isn't in the list
    // leaves the seed empty and raises no error.
    for (const ContentTemplateCode& c : ContentTemplateCodes())
        if (std::string_view(c.name) == Name)
            for (char16_t ch : c.code)
                ContentPut16(out, uint16_t(ch));
}
// These arrays exist because a string literal can't be a template argument, while an object with
// static storage can. Each text has to match a name in ContentTemplateCodes exactly, and the seed
// names in the table repeat it behind "content-".
constexpr char kTplSkillFull[]    = "skill-full";
constexpr char kTplSkillWidths[]  = "skill-widths-max";
constexpr char kTplSkillOld[]     = "skill-old";
constexpr char kTplSkillCut[]     = "skill-cut";
constexpr char kTplSkillVersion[] = "skill-version-1";
constexpr char kTplEquipThree[]   = "equip-three";
constexpr char kTplEquipWidths[]  = "equip-widths";
constexpr char kTplEquipOld[]     = "equip-old";
constexpr char kTplEquipColor[]   = "equip-color-1";
// One sample is written in the layout of each version from 1 to 8, so the rows show the same
// settings as the format grew.
template <uint32_t Version>
void PrefAccountSeed(ContentBytes* out) {
    ContentPrefBlobAccount(Version, ContentPrefBlobAccountSample(), out);
}
// Character preferences have their own sample and writer, and the table covers versions 2 to 5.
template <uint32_t Version>
void PrefCharacterSeed(ContentBytes* out) {
    ContentPrefBlobCharacter(Version, ContentPrefBlobCharacterSample(), out);
}
// These faults go to the PrefBlobAccount target only; the character target has no malformed rows.
template <ContentPrefBlobFault Fault>
void PrefMalformedSeed(ContentBytes* out) {
    ContentPrefBlobMalformed(Fault, out);
}

// The writer's sample, and what the sight bloat writes for the set's map
// (which places nothing yet) and for a scene of the writer's models.
template <uint32_t Fault>
void SightImportSeed(ContentBytes* out) {
    // The table passes enumerators, which become uint32_t for the template and are cast back here.
    // The undamaged sample takes the same path with CONTENT_SIGHT_FAULT_NONE.
    ContentSightWriteBloated(ContentSightSample(), ContentSightFault(Fault), out);
}

void SightSetMapSeed(ContentBytes* out) {
    ContentBytes stripped;
    ContentSightWriteStripped(&stripped);
    TArray<uint8_t> bloated(256);
    // Here the seed is the output of the program's own conversion and not of a content writer.
    // Both pointers are null because no props are passed in; the rectangle is that of the set's
    // map.
    SightBloat(nullptr, nullptr, Rect{0, 0, 9216, 6144}, uint32_t(stripped.size()), stripped.data(), &bloated);
    // The conversion fills the engine's own array type, so the bytes are copied over at the end.
    out->assign(bloated.begin(), bloated.end());
}

// Lets SightSideRead find the side files, as the reader callbacks are plain functions with no
// argument for it. It points at a local of SightSceneSeed and is valid only while that function
// runs; outside it is null, and SightSideRead doesn't check. Two scenes can't be built at the same
// time.
std::vector<ContentSightSide>* s_sightSides = nullptr;

// Stands in for reading a side file from disk: looks the path up by its exact name and writes that
// file to out. Returns false for an unknown path and then leaves out alone.
bool SightSideRead(const char16_t path[], std::vector<uint8_t>* out) {
    for (const ContentSightSide& side : *s_sightSides) {
        if (side.name == path) {
            out->clear();
            ContentSideWrite(side.file, out);
            return true;
        }
    }
    return false;
}
// This and the next two refuse whatever they are asked, so the scene can't write files or be fed
// by real ones; the side files in memory are the one source that answers.
bool SightSideNoWrite(uint32_t, uint8_t, const void*, uint32_t) { return false; }
bool SightSideNoRead(uint32_t, uint8_t, std::vector<uint8_t>*) { return false; }
bool SightSideNoStream(uint32_t, uint8_t) { return false; }

// Forty props of the writer's models over a small map, as the bloat files them.
void SightSceneSeed(ContentBytes* out) {
    std::vector<ContentSightSide> sides = ContentSightSideFiles();
    // Set before the callbacks are installed, since SightSideRead dereferences it on the first
    // request.
    s_sightSides                        = &sides;
    // The order of these four follows the order of ModelFileIo's members. The table is a local
    // too, so it has to be uninstalled before the function returns.
    const ModelFileIo io = {SightSideNoWrite, SightSideNoRead, SightSideNoStream, SightSideRead};
    ModelFileSetIo(&io);
    const float                 rect[4] = {0, 0, 3072, 3072};
    ContentPropsBloated         chunk;
    std::vector<std::u16string> names;
    // Makes forty props in the rectangle along with the names they use. The rectangle is repeated
    // as a Rect in the calls below and must be the same in all three places.
    ContentSightScene(5, 40, rect, &chunk, &names);
    ContentBytes propBytes;
    ContentPropsWriteBloated(chunk, &propBytes);
    // Packs the names into one block: each ends in a zero and one more zero closes the list. The
    // names "a" and "bc" become a, 0, b, c, 0, 0, six units. The size passed on counts the zeros,
    // so it is the string's length and not the distance to the first zero.
    std::u16string list;
    for (const std::u16string& n : names)
        list += n + u'\0';
    list += u'\0';
    // Runs the import on the bytes just written, while the callbacks are in place so that models
    // can be looked up by name.
    CProps* props = PropsImport(Rect{0, 0, 3072, 3072}, uint32_t(propBytes.size()), propBytes.data(), list.c_str(),
                                uint32_t(list.size()), false);
    ContentBytes stripped;
    ContentSightWriteStripped(&stripped);
    TArray<uint8_t> bloated(1024);
    // The import can come back with null, in which case there is nothing to convert and the step
    // is skipped.
    if (props)
        SightBloat(props, nullptr, Rect{0, 0, 3072, 3072}, uint32_t(stripped.size()), stripped.data(), &bloated);
    PropsDestroy(props);
    // The callback table and the side files are locals, so both pointers to them are taken back
    // before they go out of scope. The props are destroyed first, while the callbacks are still
    // installed.
    ModelFileSetIo(nullptr);
    s_sightSides = nullptr;
    out->assign(bloated.begin(), bloated.end());
}

// The variant numbers include the undamaged file, CONTENT_COMPOSITE_WHOLE, so there is no separate
// malformed function for this format.
template <uint32_t Variant>
void CompositeDataSeed(ContentBytes* out) {
    ContentWriteCompositeData(Variant, out);
}

// A marked-up string of the set in English as the marked-up text's fuzz
// input: no style bits, then the text in UTF-16.
template <uint32_t Id>
void MarkupStringSeed(ContentBytes* out) {
    uint32_t               count = 0;
    const ContentUiString* rows  = ContentUiStrings(&count);
    // The style byte goes first and once, before the search. If no row has this id, the seed is
    // this single byte.
    out->push_back(0);
    // Compares ids row by row and writes each character low byte first: 'A', 0x0041, becomes 41
    // 00. The bytes are split by hand, so the result doesn't depend on the machine's byte order.
    for (uint32_t i = 0; i < count; ++i)
        if (rows[i].id == Id)
            for (char16_t c : ContentUtf16(rows[i].english))
                out->insert(out->end(), {uint8_t(c), uint8_t(c >> 8)});
}

// The selection's saved slot order: an entry count, the number of named
// entries, then the preference text as UTF-16 little-endian units, whose
// bytes are 1 + each place.
template <uint8_t Count, uint8_t... Places>
void SlotOrderSeed(ContentBytes* out) {
    // The row with 4 and the bytes 3, 1, 2 comes out as 04 03, then 03 01 02, a zero to fill the
    // unit, and two zero bytes at the end: eight bytes in all. The entry count and the number of
    // places are independent, which is how a list longer than its entries can be written.
    ContentPut8(out, Count);
    ContentPut8(out, uint8_t(sizeof...(Places)));
    // The loop runs over a braced list, which needs at least one place; an instantiation without
    // places wouldn't compile.
    for (uint8_t place : {Places...})
        ContentPut8(out, place);
    // Two places share one 16-bit unit. With an odd number the last unit is half full, so a zero
    // completes it; otherwise the terminator would begin in the middle of a unit.
    if (sizeof...(Places) % 2)
        ContentPut8(out, 0);
    // A zero unit ends the text.
    ContentPut16(out, 0);
}

// Each row is the target's folder, the file's name and the function that makes the bytes. A name
// may appear again under another target, but within one target it must be unique, because a later
// row would overwrite the earlier file. Rows with the same function give identical bytes to
// different targets. The functions are named without being called, so building the table runs none
// of them.
const ContentSeed s_seeds[] = {
    {"CtlTextMl", "content-markup-panel", MarkupStringSeed<CONTENT_STRING_MARKUP_PANEL>},
    {"CtlTextMl", "content-markup-styles", MarkupStringSeed<100331>},
    {"CtlTextMl", "content-markup-chat-player", MarkupStringSeed<100335>},
    {"CtlTextMl", "content-markup-image-file", MarkupStringSeed<100336>},
    {"CtlTextMl", "content-markup-cut-short", MarkupStringSeed<100339>},
    {"CompositeData", "content-composite", CompositeDataSeed<CONTENT_COMPOSITE_WHOLE>},
    {"CompositeData", "content-composite-partial-header", CompositeDataSeed<CONTENT_COMPOSITE_PARTIAL_HEADER>},
    {"CompositeData", "content-composite-inside-file-id", CompositeDataSeed<CONTENT_COMPOSITE_INSIDE_FILE_ID>},
    {"CompositeData", "content-composite-inside-type-list", CompositeDataSeed<CONTENT_COMPOSITE_INSIDE_TYPE_LIST>},
    {"CompositeData", "content-composite-type-id-beyond", CompositeDataSeed<CONTENT_COMPOSITE_TYPE_ID_BEYOND>},
    {"PrefBlobAccount", "content-pref-v1", PrefAccountSeed<1>},
    {"PrefBlobAccount", "content-pref-v2", PrefAccountSeed<2>},
    {"PrefBlobAccount", "content-pref-v3", PrefAccountSeed<3>},
    {"PrefBlobAccount", "content-pref-v4", PrefAccountSeed<4>},
    {"PrefBlobAccount", "content-pref-v5", PrefAccountSeed<5>},
    {"PrefBlobAccount", "content-pref-v6", PrefAccountSeed<6>},
    {"PrefBlobAccount", "content-pref-v7", PrefAccountSeed<7>},
    {"PrefBlobAccount", "content-pref-v8", PrefAccountSeed<8>},
    {"PrefBlobAccount", "content-pref-flags-short", PrefMalformedSeed<CONTENT_PREF_FLAGS_SHORT>},
    {"PrefBlobAccount", "content-pref-string-short", PrefMalformedSeed<CONTENT_PREF_STRING_SHORT>},
    {"PrefBlobAccount", "content-pref-string-unended", PrefMalformedSeed<CONTENT_PREF_STRING_UNENDED>},
    {"PrefBlobAccount", "content-pref-values-short", PrefMalformedSeed<CONTENT_PREF_VALUES_SHORT>},
    {"PrefBlobAccount", "content-pref-windows-short", PrefMalformedSeed<CONTENT_PREF_WINDOWS_SHORT>},
    {"PrefBlobAccount", "content-pref-key-index", PrefMalformedSeed<CONTENT_PREF_KEY_INDEX>},
    {"PrefBlobAccount", "content-pref-key-action", PrefMalformedSeed<CONTENT_PREF_KEY_ACTION>},
    {"PrefBlobAccount", "content-pref-upgrade-short", PrefMalformedSeed<CONTENT_PREF_UPGRADE_SHORT>},
    {"PrefBlobCharacter", "content-pref-v2", PrefCharacterSeed<2>},
    {"PrefBlobCharacter", "content-pref-v3", PrefCharacterSeed<3>},
    {"PrefBlobCharacter", "content-pref-v4", PrefCharacterSeed<4>},
    {"PrefBlobCharacter", "content-pref-v5", PrefCharacterSeed<5>},
    {"PrefProfile", "content-pref-profile", ContentPrefProfile},
    {"CharSummary", "content-summary-v3", ContentCharSummarySeedV3},
    {"CharSummary", "content-summary-v5-empty", ContentCharSummarySeedV5},
    {"CharSummary", "content-summary-v8", ContentCharSummarySeedV8},
    {"CharSummary", "content-summary-count-6", ContentCharSummarySeedCount6},
    {"UiChSummary", "content-summary-v3", ContentCharSummarySeedV3},
    {"UiChSummary", "content-summary-v8", ContentCharSummarySeedV8},
    {"UiChSummary", "content-summary-count-6", ContentCharSummarySeedCount6},
    {"UiChSummary", "content-summary-version-9", ContentCharSummarySeedVersion9},
    {"UiChSummary", "content-summary-appearance", ContentCharSummarySeedAppearance},
    {"UiChSummary", "content-summary-zero-byte", ContentCharSummarySeedZeroByte},
    {"CharMapDecode", "content-map-bits", ContentMapBitsSeed},
    {"CharMapDecode", "content-map-bits-overflow", ContentMapBitsSeedOverflow},
    {"CharMapDecode", "content-map-bits-truncated", ContentMapBitsSeedTruncated},
    {"GameStateMessages", "content-map-entry", ContentGameStateSeedMapEntry},
    {"ItemName", "content-items-malformed", ContentItemNameSeedMalformed},
    {"GameStateMessages", "content-travel", ContentGameStateSeedTravel},
    {"GameStateMessages", "content-party-malformed", ContentGameStateSeedPartyMalformed},
    {"GameStateMessages", "content-gadgets", ContentGameStateSeedGadgets},
    {"GameStateMessages", "content-cinematic", ContentGameStateSeedCinematic},
    {"CineScript", "content-cine-statements", CineScriptSeed<0, 0>},
    {"CineScript", "content-cine-scene", CineScriptSeed<1, 0>},
    {"CineScript", "content-cine-scene-extension", CineScriptSeed<2, 1>},
    {"CineScript", "content-cine-cut", CineScriptSeed<1, 2>},
    {"GameStateMessages", "content-item-bags", ContentGameStateSeedItems},
    {"GameStateMessages", "content-item-bags-malformed", ContentGameStateSeedItemsMalformed},
    {"GameStateMessages", "content-guild", ContentGameStateSeedGuild},
    {"GameStateMessages", "content-guild-malformed", ContentGameStateSeedGuildMalformed},
    {"GameStateMessages", "content-trade", ContentGameStateSeedTrade},
    {"GameStateMessages", "content-trade-malformed", ContentGameStateSeedTradeMalformed},
    {"GameStateMessages", "content-account", ContentGameStateSeedAccount},
    {"GameStateMessages", "content-account-malformed", ContentGameStateSeedAccountMalformed},
    {"TemplateCode", "content-skill-full", TemplateCodeSeed<kTplSkillFull>},
    {"TemplateCode", "content-skill-widths-max", TemplateCodeSeed<kTplSkillWidths>},
    {"TemplateCode", "content-skill-old", TemplateCodeSeed<kTplSkillOld>},
    {"TemplateCode", "content-skill-cut", TemplateCodeSeed<kTplSkillCut>},
    {"TemplateCode", "content-skill-version-1", TemplateCodeSeed<kTplSkillVersion>},
    {"TemplateCode", "content-equip-three", TemplateCodeSeed<kTplEquipThree>},
    {"TemplateCode", "content-equip-widths", TemplateCodeSeed<kTplEquipWidths>},
    {"TemplateCode", "content-equip-old", TemplateCodeSeed<kTplEquipOld>},
    {"TemplateCode", "content-equip-color-1", TemplateCodeSeed<kTplEquipColor>},
    {"GameStateMessages", "content-mission-display", ContentGameStateSeedMissionDisplay},
    {"GameStateMessages", "content-mission-display-malformed", ContentGameStateSeedMissionDisplayMalformed},
    {"ManifestPhase", "content-manifest-map", ContentMissionSeedPhase},
    {"ManifestPhase", "content-manifest-codes", ContentMissionSeedPhaseCodes},
    {"ResumeRecord", "content-resume", ContentMissionSeedResume},
    {"MissionMaskCache", "content-mask-cache", ContentMissionSeedMaskCache},
    {"TrnTileLoad", "content-tile-plain", TerrainTile<CONTENT_TILE_PLAIN>},
    {"TrnTileLoad", "content-tile-bloated", TerrainTile<CONTENT_TILE_BLOATED>},
    {"TrnTileLoad", "content-tile-short", TerrainTileMalformed<CONTENT_TILE_SHORT>},
    {"TrnTileLoad", "content-tile-trailer-past-end", TerrainTileMalformed<CONTENT_TILE_TRAILER_PAST_END>},
    {"TrnTileLoad", "content-tile-low-dxt1", TerrainTileMalformed<CONTENT_TILE_LOW_DXT1>},
    {"TrnTileLoad", "content-tile-low-small", TerrainTileMalformed<CONTENT_TILE_LOW_SMALL>},
    {"TrnTileLoad", "content-tile-low-one-level", TerrainTileMalformed<CONTENT_TILE_LOW_ONE_LEVEL>},
    {"TrnTileLoad", "content-tile-high-small", TerrainTileMalformed<CONTENT_TILE_HIGH_SMALL>},
    {"TrnTileLoad", "content-tile-no-color", TerrainTileMalformed<CONTENT_TILE_NO_COLOR>},
    {"TrnTileLoad", "content-tile-color-three-bytes", TerrainTileMalformed<CONTENT_TILE_COLOR_THREE_BYTES>},
    {"TrnTileLoad", "content-tile-bad-container", TerrainTileMalformed<CONTENT_TILE_BAD_CONTAINER>},
    {"TrnTileBloat", "content-tile-plain", TerrainTile<CONTENT_TILE_PLAIN>},
    {"TrnTileBloat", "content-tile-plain-dxt5", TerrainTileMalformed<CONTENT_TILE_PLAIN_DXT5>},
    {"TrnTileBloat", "content-tile-plain-small", TerrainTileMalformed<CONTENT_TILE_PLAIN_SMALL>},
    {"TrnTileBloat", "content-tile-dds-dxt3", TerrainTileDds},
    {"GrFont", "content-font-sans-ascii", FontRange<0, 0>},
    {"GrFont", "content-font-sans-ascii-auto-effects", FontRange<0x1FB, 1>},
    {"GrFont", "content-font-bad-type", FontRangeMalformed<CONTENT_FONT_BAD_TYPE>},
    {"GrFont", "content-font-truncated", FontRangeMalformed<CONTENT_FONT_TRUNCATED>},
    {"GrFont", "content-font-surplus", FontRangeMalformed<CONTENT_FONT_SURPLUS>},
    {"GrFont", "content-font-runaway-count", FontRangeMalformed<CONTENT_FONT_RUNAWAY_COUNT>},
    {"GrFont", "content-font-span-past-end", FontRangeMalformed<CONTENT_FONT_SPAN_PAST_END>},
    {"FntRange", "content-font-sans-ascii", FntRangeSeed<CONTENT_FONT_SANS_ASCII, 0x00, 0>},
    {"FntRange", "content-font-sans-latin1-glow-clipped", FntRangeSeed<CONTENT_FONT_SANS_LATIN1, 0x40, 0x93>},
    {"FntRange", "content-font-mono-outline", FntRangeSeed<CONTENT_FONT_MONO_ASCII, 0x08, 0>},
    {"FntRange", "content-font-builtin-shadow", FntBuiltinSeed},
    {"FntRange", "content-font-sound", FntMalformedSeed<CONTENT_FONT_FAULTS>},
    {"FntRange", "content-font-bad-type", FntMalformedSeed<CONTENT_FONT_BAD_TYPE>},
    {"FntRange", "content-font-truncated", FntMalformedSeed<CONTENT_FONT_TRUNCATED>},
    {"FntRange", "content-font-surplus", FntMalformedSeed<CONTENT_FONT_SURPLUS>},
    {"FntRange", "content-font-runaway-count", FntMalformedSeed<CONTENT_FONT_RUNAWAY_COUNT>},
    {"FntRange", "content-font-span-past-end", FntMalformedSeed<CONTENT_FONT_SPAN_PAST_END>},
    {"FrameForms", "content-forms", FormsSeed},
    {"FrameForms", "content-forms-contain-no-defsize", FormsMalformed<CONTENT_FORMS_CONTAIN_NO_DEFSIZE>},
    {"FrameForms", "content-forms-out-of-range", FormsMalformed<CONTENT_FORMS_OUT_OF_RANGE>},
    {"FrameForms", "content-forms-duplicate-hash", FormsMalformed<CONTENT_FORMS_DUPLICATE_HASH>},
    {"FrameForms", "content-forms-truncated", FormsMalformed<CONTENT_FORMS_TRUNCATED>},
    {"ChatFilterIni", "content-chat-filter", ChatFilterSeed},
    {"Motd", "content-motd", MotdSeed},
    {"Motd", "content-motd-cut", MotdMalformed<CONTENT_MOTD_CUT>},
    {"Motd", "content-motd-no-sections", MotdMalformed<CONTENT_MOTD_NO_SECTIONS>},
    {"Motd", "content-motd-unknown-token", MotdMalformed<CONTENT_MOTD_UNKNOWN_TOKEN>},
    {"ChatFilterIni", "content-chat-filter-empty-key", ChatFilterMalformed<CONTENT_CHAT_FILTER_EMPTY_KEY>},
    {"ChatFilterIni", "content-chat-filter-odd-actions", ChatFilterMalformed<CONTENT_CHAT_FILTER_ODD_ACTIONS>},
    {"ChatFilterIni", "content-chat-filter-cut", ChatFilterMalformed<CONTENT_CHAT_FILTER_CUT>},
    {"ChatFilterIni", "content-chat-filter-eight-bit", ChatFilterMalformed<CONTENT_CHAT_FILTER_EIGHT_BIT>},
    {"SndCategory", "content-categories", SndCategories<0>},
    {"SndCategory", "content-categories-solo", SndCategories<1>},
    {"SndCategory", "content-categories-long-name", SndCategoriesMalformed<CONTENT_SND_CATEGORY_LONG_NAME>},
    {"SndCategory", "content-categories-bad-numbers", SndCategoriesMalformed<CONTENT_SND_CATEGORY_BAD_NUMBERS>},
    {"SndCategory", "content-categories-type-range", SndCategoriesMalformed<CONTENT_SND_CATEGORY_TYPE_RANGE>},
    {"SndCategory", "content-categories-mode-range", SndCategoriesMalformed<CONTENT_SND_CATEGORY_MODE_RANGE>},
    {"SndCategory", "content-categories-huge", SndCategoriesMalformed<CONTENT_SND_CATEGORY_HUGE_VALUES>},
    {"SndCategory", "content-categories-cut", SndCategoriesMalformed<CONTENT_SND_CATEGORY_CUT>},
    {"SndScript", "content-script-steps", SndScripts<0>},
    {"SndScript", "content-script-ambience", SndScripts<1>},
    {"SndScript", "content-script-music", SndScripts<2>},
    {"SndScript", "content-script-scene-music", SndScripts<3 | 0x2071 << 8>},
    {"SndScript", "content-script-odd-names", SndScriptsMalformed<CONTENT_SND_SCRIPT_ODD_NAMES>},
    {"SndScript", "content-script-unterminated", SndScriptsMalformed<CONTENT_SND_SCRIPT_UNTERMINATED>},
    {"SndScript", "content-script-operand-cut", SndScriptsMalformed<CONTENT_SND_SCRIPT_OPERAND_CUT>},
    {"SndScript", "content-script-bad-opcode", SndScriptsMalformed<CONTENT_SND_SCRIPT_BAD_OPCODE>},
    {"SndScript", "content-script-jump-beyond", SndScriptsMalformed<CONTENT_SND_SCRIPT_JUMP_BEYOND>},
    {"SndScript", "content-script-no-code", SndScriptsMalformed<CONTENT_SND_SCRIPT_NO_CODE>},
    {"SndScript", "content-script-underflow", SndScriptsMalformed<CONTENT_SND_SCRIPT_UNDERFLOW>},
    {"SndEnvironment", "content-environments", SndEnvironments},
    {"SndEnvironment", "content-environments-out-of-range", SndEnvironmentsMalformed<CONTENT_SND_ENV_OUT_OF_RANGE>},
    {"SndEnvironment", "content-environments-not-finite", SndEnvironmentsMalformed<CONTENT_SND_ENV_NOT_FINITE>},
    {"SndEnvironment", "content-environments-bad-numbers", SndEnvironmentsMalformed<CONTENT_SND_ENV_BAD_NUMBERS>},
    {"SndEnvironment", "content-environments-short-pans", SndEnvironmentsMalformed<CONTENT_SND_ENV_SHORT_PANS>},
    {"SndEnvironment", "content-environments-no-sections", SndEnvironmentsMalformed<CONTENT_SND_ENV_NO_SECTIONS>},
    {"SndEnvironment", "content-environments-cut", SndEnvironmentsMalformed<CONTENT_SND_ENV_CUT>},
    {"Riff", "content-plain-chunks", PlainChunks},
    {"Riff", "content-cut-chunk", MalformedContainer<CONTENT_RIFF_CUT_CHUNK>},
    {"Riff", "content-size-past-end", MalformedContainer<CONTENT_RIFF_SIZE_PAST_END>},
    {"Riff", "content-empty-chunk", MalformedContainer<CONTENT_RIFF_EMPTY_CHUNK>},
    {"DnBloat", "content-plain-chunks", PlainChunks},
    {"ImgBmp", "content-bmp-p8", Bmp<0>},
    {"ImgBmp", "content-bmp-rle8", Bmp<1>},
    {"ImgBmp", "content-bmp-555", Bmp<2>},
    {"ImgBmp", "content-bmp-565", Bmp<3>},
    {"ImgBmp", "content-bmp-24", Bmp<4>},
    {"ImgBmp", "content-bmp-argb", Bmp<5>},
    {"ImgBmp", "content-bmp-32", Bmp<6>},
    {"ImgBmp", "content-bmp-32-565-masks", BmpMalformed<CONTENT_BMP_32_BITS_565_MASKS>},
    {"ImgBmp", "content-bmp-rows-cut", BmpMalformed<CONTENT_BMP_ROWS_CUT>},
    {"ImgBmp", "content-bmp-palette-short", BmpMalformed<CONTENT_BMP_PALETTE_SHORT>},
    {"ImgTga", "content-tga-mapped", Tga<0>},
    {"ImgTga", "content-tga-mapped-rle", Tga<1>},
    {"ImgTga", "content-tga-24", Tga<2>},
    {"ImgTga", "content-tga-32-rle-footer", Tga<3>},
    {"ImgTga", "content-tga-1555", Tga<4>},
    {"ImgTga", "content-tga-grey", Tga<5>},
    {"ImgTga", "content-tga-grey-rle", Tga<6>},
    {"ImgTga", "content-tga-24-with-map", Tga<7>},
    {"ImgTga", "content-tga-extension-in-pixels", TgaMalformed<CONTENT_TGA_EXTENSION_IN_PIXELS>},
    {"ImgTga", "content-tga-map-past-256", TgaMalformed<CONTENT_TGA_MAP_PAST_256>},
    {"ImgPcx", "content-pcx-rgb", Pcx<0>},
    {"ImgPcx", "content-pcx-p8", Pcx<1>},
    {"ImgPcx", "content-pcx-grey", Pcx<2>},
    {"ImgPcx", "content-pcx-window", Pcx<3>},
    {"ImgPcx", "content-dcx-p8", Dcx<0>},
    {"ImgPcx", "content-dcx-rgb", Dcx<1>},
    {"ImgPcx", "content-dcx-past-chain", Dcx<2>},
    {"ImgPcx", "content-dcx-not-halved", DcxMalformed<CONTENT_DCX_PAGE_NOT_HALVED>},
    {"ImgPcx", "content-dcx-last-page-past-end", DcxMalformed<CONTENT_DCX_LAST_PAGE_PAST_END>},
    {"ImgPsd", "content-psd-grey", Psd<0>},
    {"ImgPsd", "content-psd-indexed", Psd<1>},
    {"ImgPsd", "content-psd-rgb", Psd<2>},
    {"ImgPsd", "content-psd-rgba-packbits", Psd<3>},
    {"ImgPsd", "content-psd-five-channels", Psd<4>},
    {"ImgPsd", "content-psd-grey-packbits", Psd<5>},
    {"ImgPsd", "content-psd-row-not-at-count", PsdMalformed<CONTENT_PSD_ROW_NOT_AT_COUNT>},
    {"ImgPsd", "content-psd-layers-past-end", PsdMalformed<CONTENT_PSD_LAYERS_PAST_END>},
    {"FcDep", "content-depend", DependTable<-1>},
    {"FcDep", "content-depend-truncated", DependTable<CONTENT_DEPEND_TRUNCATED>},
    {"FcDep", "content-depend-version", DependTable<CONTENT_DEPEND_VERSION>},
    {"FcDep", "content-depend-duplicate", DependTable<CONTENT_DEPEND_DUPLICATE>},
    {"FcDep", "content-depend-file-below", DependTable<CONTENT_DEPEND_FILE_BELOW>},
    {"FcDep", "content-depend-no-end", DependTable<CONTENT_DEPEND_NO_END>},
    {"TrnBloat", "content-terrain", Terrain<0, true>},
    {"TrnBloat", "content-terrain-small", Terrain<1, true>},
    {"TrnBloat", "content-terrain-no-shadows", Terrain<2, true>},
    {"TrnBloat", "content-terrain-random-heights", Terrain<3, true>},
    {"TrnBloat", "content-terrain-list-width-0", TerrainMalformed<CONTENT_TERRAIN_LIST_WIDTH_0>},
    {"TrnBloat", "content-terrain-tile-types-empty", TerrainMalformed<CONTENT_TERRAIN_TILE_TYPES_EMPTY>},
    {"TrnBloat", "content-terrain-variants-cut", TerrainMalformed<CONTENT_TERRAIN_VARIANTS_CUT>},
    {"TrnBloat", "content-terrain-table-kraft", TerrainMalformed<CONTENT_TERRAIN_TABLE_KRAFT>},
    {"TrnBloat", "content-terrain-heights-cut", TerrainMalformed<CONTENT_TERRAIN_HEIGHTS_CUT>},
    {"TrnBloat", "content-terrain-shadow-past-end", TerrainMalformed<CONTENT_TERRAIN_STRIPPED_SHADOW_PAST_END>},
    {"TrnImport", "content-terrain", Terrain<0, false>},
    {"TrnImport", "content-terrain-small", Terrain<1, false>},
    {"TrnImport", "content-terrain-no-shadows", Terrain<2, false>},
    {"TrnImport", "content-terrain-dims-65536", TerrainMalformed<CONTENT_TERRAIN_DIMS_65536>},
    {"TrnImport", "content-terrain-angle-255", TerrainMalformed<CONTENT_TERRAIN_ANGLE_255>},
    {"TrnImport", "content-terrain-height-nan", TerrainMalformed<CONTENT_TERRAIN_HEIGHT_NAN>},
    {"TrnImport", "content-terrain-heights-extreme", TerrainExtremeHeights},
    {"TrnImport", "content-terrain-tile-id-range", TerrainMalformed<CONTENT_TERRAIN_TILE_ID_RANGE>},
    {"TrnImport", "content-terrain-shadow-size-past-end", TerrainMalformed<CONTENT_TERRAIN_SHADOW_SIZE_PAST_END>},
    {"TrnImport", "content-terrain-shadow-short", TerrainMalformed<CONTENT_TERRAIN_SHADOW_SHORT>},
    {"TrnShadowStore", "content-terrain-small", TerrainShadowStore<true>},
    {"TrnShadowStore", "content-terrain-no-shadows", TerrainShadowStore<false>},
    {"TrnUnswizzle", "content-terrain-small", TerrainVariants},
    {"TrnDeps", "content-terrain-small", TerrainDeps<false>},
    {"TrnDeps", "content-terrain-small-shine", TerrainDeps<true>},
    {"TrnHeight", "content-terrain-hills", TerrainHeightChunk<1, 0, false>},
    {"TrnHeight", "content-terrain-random", TerrainHeightChunk<3, 1, false>},
    {"TrnHeight", "content-terrain-single-symbol", TerrainHeightChunk<3, 0, false>},
    {"TrnHuffman", "content-terrain-hills", TerrainHeightChunk<1, 0, true>},
    {"TrnHuffman", "content-terrain-random", TerrainHeightChunk<3, 1, true>},
    {"TrnHuffman", "content-terrain-single-symbol", TerrainHeightChunk<3, 0, true>},
    {"TrnShadow", "content-terrain-empty", TerrainShadowRuns<0>},
    {"TrnShadow", "content-terrain-discs", TerrainShadowRuns<1>},
    {"TrnShadow", "content-terrain-alternating", TerrainShadowRuns<2>},
    {"PathBloat", "content-path-stripped", PathStripped<false>},
    {"PathBloat", "content-path-stripped-cut", PathStripped<true>},
    {"PathImport", "content-path", PathBloated},
    {"PathImport", "content-path-small", PathSmall},
    {"PathImport", "content-path-cut", PathMalformed<CONTENT_PATH_CUT>},
    {"PathImport", "content-path-x-reference", PathMalformed<CONTENT_PATH_X_REFERENCE>},
    {"PathImport", "content-path-pair-taken", PathMalformed<CONTENT_PATH_PAIR_TAKEN>},
    {"PathImport", "content-path-obstacle-cell", PathMalformed<CONTENT_PATH_OBSTACLE_CELL_RANGE>},
    {"PathObstacles", "content-path-obstacles", PathObstacles},
    {"PathQuery", "content-path-queries-slab", PathQueries<0>},
    {"PathQuery", "content-path-queries-built", PathQueries<1>},
    {"ModelFileExpand", "content-model-figure", ModelFile<0>},
    {"ModelFileExpand", "content-model-figure-type5", ModelFile<1>},
    {"ModelFileExpand", "content-model-banner", ModelFile<2>},
    {"ModelFileExpand", "content-model-cloud", ModelFile<3>},
    {"ModelFileExpand", "content-model-runs-short", ModelFile<4>},
    {"ModelFileExpand", "content-model-sequence-0", ModelFile<5>},
    {"ModelFileExpand", "content-model-composite-skeleton", ModelComposite<false>},
    {"ModelFileExpand", "content-model-composite-part", ModelComposite<true>},
    {"ModelFileExpand", "content-model-glow-ring", GlowRing},
    {"ModelGeoset", "content-model-tube", ModelGeoset},
    {"ModelSkeleton", "content-model-figure", ModelSkeleton<false>},
    {"ModelSkeleton", "content-model-animation", ModelSkeleton<true>},
    {"ModelCloth", "content-model-banner", ModelCloth},
    {"Amet", "content-amet-by-id", Amet<0>},
    {"Amet", "content-amet-by-path", Amet<1>},
    {"Amet", "content-amet-keys-descending", AmetMalformed<CONTENT_AMET_KEYS_DESCENDING>},
    {"Amet", "content-amet-layered-before-file", AmetMalformed<CONTENT_AMET_LAYERED_BEFORE_FILE>},
    {"Amet", "content-amet-layer-count-huge", AmetMalformed<CONTENT_AMET_LAYER_COUNT_HUGE>},
    {"Amet", "content-amet-texarray-minus-4", AmetMalformed<CONTENT_AMET_TEXARRAY_MINUS_4>},
    {"Amet", "content-amet-const-name-past-end", AmetMalformed<CONTENT_AMET_CONST_NAME_PAST_END>},
    {"Amet", "content-amet-binary-table-past-end", AmetMalformed<CONTENT_AMET_BINARY_TABLE_PAST_END>},
    {"Amet", "content-amet-path-unterminated", AmetMalformed<CONTENT_AMET_PATH_UNTERMINATED>},
    {"Amet", "content-amet-replacement-id-huge", AmetMalformed<CONTENT_AMET_REPLACEMENT_ID_HUGE>},
    {"MdlMtlEffect", "content-amet-by-id", Amet<0>},
    {"MdlMtlEffect", "content-amet-by-path", Amet<1>},
    {"MeshReduce", "content-model-tube", MeshTube},
    {"ModelGeomLoad", "content-model-expanded-figure", ModelGeomLoad<0>},
    {"ModelGeomLoad", "content-model-expanded-blits-block400", ModelGeomLoad<1>},
    {"ModelCombine", "content-model-expanded-part", ModelCombine},
    {"ModelSkelLoad", "content-model-expanded-figure", ModelSkelLoad<0>},
    {"ModelSkelLoad", "content-model-expanded-set", ModelSkelLoad<1>},
    {"ModelFileLoad", "content-model-expanded-figure-with-set", ModelFileLoad<0>},
    {"ModelFileLoad", "content-model-expanded-set-without-sequences", ModelFileLoad<1>},
    {"ModelNameList", "content-model-names", ModelNameList},
    {"ModelCameras", "content-model-cameras", ModelCameras},
    {"ModelSide", "content-model-side", ModelSide<0>},
    {"ModelSide", "content-model-side-planes-past-end", ModelSide<1>},
    {"MdlUiPicture", "content-model-picture", ModelPicture<8, 16>},
    {"MdlUiPicture", "content-model-picture-6x6", ModelPicture<6, 6>},
    {"MdlUiPicture", "content-model-mask", ModelPictureMask<0>},
    {"MdlUiPicture", "content-model-mask-cut", ModelPictureMask<5>},
    {"TextStringFile", "content-strings-0-0", Strings<0x000>},
    {"TextStringFile", "content-strings-1-0", Strings<0x100>},
    {"TextStringFile", "content-strings-3-10-cut", Strings<0x30A>},
    {"TextStringFile", "content-strings-cut", StringsMalformed<CONTENT_STRING_CUT>},
    {"TextStringFile", "content-strings-zero-bits", StringsMalformed<CONTENT_STRING_ZERO_BITS>},
    {"TextStringFile", "content-strings-bits-17", StringsMalformed<CONTENT_STRING_BITS_17>},
    {"TextStringFile", "content-strings-short-record", StringsMalformed<CONTENT_STRING_SHORT_RECORD>},
    {"TextStringFile", "content-strings-past-end", StringsMalformed<CONTENT_STRING_PAST_END>},
    {"TextDecode", "content-strings-packed", StringRecords<0x02, CONTENT_STRING_PACKED>},
    {"TextDecode", "content-strings-raw-german", StringRecords<0x1C, CONTENT_STRING_RAW>},
    {"TextDecode", "content-strings-secured", StringRecords<0x01, CONTENT_STRING_PACKED>},
    {"TextDecode", "content-strings-secured-raw-french", StringRecords<0x17, CONTENT_STRING_RAW>},
    {"ImgAtex", "content-atex-leaf", Atex<CONTENT_ATEX_LEAF>},
    {"ImgAtex", "content-atex-pebble", Atex<CONTENT_ATEX_PEBBLE>},
    {"ImgAtex", "content-attx-grass", Atex<CONTENT_ATTX_GRASS>},
    {"ImgAtex", "content-atex-cut-level", AtexMalformed<CONTENT_ATEX_CUT_LEVEL>},
    {"ImgAtex", "content-atex-short-level", AtexMalformed<CONTENT_ATEX_SHORT_LEVEL>},
    {"ImgAtex", "content-atex-high-flags", AtexMalformed<CONTENT_ATEX_HIGH_FLAGS>},
    {"ImgAtex", "content-atex-bad-format", AtexMalformed<CONTENT_ATEX_BAD_FORMAT>},
    {"ImgAtex", "content-atex-no-side", AtexMalformed<CONTENT_ATEX_NO_SIDE>},
    {"ImgAtex", "content-atex-header-tail", AtexMalformed<CONTENT_ATEX_HEADER_TAIL>},
    {"ImgDds", "content-dds-argb-mips", Dds<CONTENT_DDS_ARGB_MIPS>},
    {"ImgDds", "content-dds-dxt1-mips", Dds<CONTENT_DDS_DXT1_MIPS>},
    {"ImgDds", "content-dds-dxt5", Dds<CONTENT_DDS_DXT5>},
    {"ImgDds", "content-dds-cube", Dds<CONTENT_DDS_CUBE>},
    {"GrTexCube", "content-dds-cube", CubeDds<0>},
    {"GrTexCube", "content-dds-cube-single-level", CubeDds<1>},
    {"GrTexCube", "content-dds-cube-five-faces", CubeDdsMalformed<CONTENT_DDS_CUBE_FIVE_FACES>},
    {"GrTexCube", "content-dds-cube-face-flag", CubeDdsMalformed<CONTENT_DDS_CUBE_FACE_FLAG>},
    {"ImgDds", "content-dds-header-past-end", DdsMalformed<CONTENT_DDS_HEADER_PAST_END>},
    {"ImgDds", "content-dds-cube-five-faces", DdsMalformed<CONTENT_DDS_CUBE_FIVE_FACES>},
    {"ImgDds", "content-dds-cube-face-flag", DdsMalformed<CONTENT_DDS_CUBE_FACE_FLAG>},
    {"ImgDds", "content-dds-volume", DdsMalformed<CONTENT_DDS_VOLUME>},
    {"ImgDds", "content-dds-count-past-data", DdsMalformed<CONTENT_DDS_COUNT_PAST_DATA>},
    {"GrImageLoad", "content-atex-pebble", Atex<CONTENT_ATEX_PEBBLE>},
    {"GrImageLoad", "content-huge-bmp-rle8", HugeClaim<CONTENT_HUGE_BMP_RLE8>},
    {"GrImageLoad", "content-huge-tga-rle", HugeClaim<CONTENT_HUGE_TGA_RLE>},
    {"GrImageLoad", "content-huge-pcx", HugeClaim<CONTENT_HUGE_PCX>},
    {"GrImageLoad", "content-huge-atex", HugeClaim<CONTENT_HUGE_ATEX>},
    {"ImgAtex", "content-huge-atex", HugeClaim<CONTENT_HUGE_ATEX>},
    {"GrImageLoad", "content-atex-sky", Atex<CONTENT_ATEX_SKY>},
    {"GrImageLoad", "content-atex-cut-level", AtexMalformed<CONTENT_ATEX_CUT_LEVEL>},
    {"GrImageLoad", "content-dds-argb-mips", Dds<CONTENT_DDS_ARGB_MIPS>},
    {"GrImageLoad", "content-dds-cube", Dds<CONTENT_DDS_CUBE>},
    {"GrImageLoad", "content-dds-volume", DdsMalformed<CONTENT_DDS_VOLUME>},
    {"GrImageLoad", "content-bmp-p8", Bmp<0>},
    {"GrImageLoad", "content-bmp-rle8", Bmp<1>},
    {"GrImageLoad", "content-bmp-32-565-masks", BmpMalformed<CONTENT_BMP_32_BITS_565_MASKS>},
    {"GrImageLoad", "content-tga-mapped-rle", Tga<1>},
    {"GrImageLoad", "content-tga-32-rle-footer", Tga<3>},
    {"GrImageLoad", "content-pcx-p8", Pcx<1>},
    {"GrImageLoad", "content-dcx-rgb", Dcx<1>},
    {"GrImageLoad", "content-psd-indexed", Psd<1>},
    {"GrImageLoad", "content-psd-rgba-packbits", Psd<3>},
    {"DnBloat", "content-atex-pebble", Atex<CONTENT_ATEX_PEBBLE>},
    {"GrMaterial", "content-material-record", Material<CONTENT_MAT_RECORD_ONLY>},
    {"GrMaterial", "content-material-three-layers", Material<CONTENT_MAT_THREE_LAYERS>},
    {"GrMaterial", "content-material-cube-sky", Material<CONTENT_MAT_CUBE_SKY>},
    {"GrMaterial", "content-material-pregame-glow", GlowMaterial},
    {"GrMaterial", "content-material-short-record", MaterialMalformed<CONTENT_MAT_SHORT_RECORD>},
    {"GrMaterial", "content-material-layers-past-chunk", MaterialMalformed<CONTENT_MAT_LAYERS_PAST_CHUNK>},
    {"GrMaterial", "content-material-layer-count-huge", MaterialMalformed<CONTENT_MAT_LAYER_COUNT_HUGE>},
    {"GrMaterial", "content-material-texture-index", MaterialMalformed<CONTENT_MAT_TEXTURE_INDEX>},
    {"GrMaterial", "content-material-transform-index", MaterialMalformed<CONTENT_MAT_TRANSFORM_INDEX>},
    {"GrMaterial", "content-material-size-near-4g", MaterialMalformed<CONTENT_MAT_SIZE_NEAR_4G>},
    {"Dx9s", "content-dx9s-sample", Dx9sSample},
    {"Dx9s", "content-dx9s-offset-before", Dx9sMalformed<CONTENT_DX9S_OFFSET_BEFORE>},
    {"Dx9s", "content-dx9s-offset-past-end", Dx9sMalformed<CONTENT_DX9S_OFFSET_PAST_END>},
    {"Dx9s", "content-dx9s-long-count", Dx9sMalformed<CONTENT_DX9S_LONG_COUNT>},
    {"Dx9s", "content-dx9s-unterminated", Dx9sMalformed<CONTENT_DX9S_UNTERMINATED>},
    {"GlslTranslate", "content-dx9s-sample", Dx9sSample},
    {"GlslTranslate", "content-dx9s-fixtures", Dx9sFixtures},
    {"GlslTranslate", "generated-bones-point-light", Dx9sGenerated<0x109, 0x303, 0x1002C>},
    {"GlslTranslate", "generated-dual-eye-four-lights", Dx9sGenerated<0x712, 0x10D, 0xFFFFFFFF>},
    {"GlslTranslate", "generated-frame-no-fog", Dx9sGenerated<0x80, 0x341, 0x2228>},
    {"MapFile", "content-map", MapFileSeed<CONTENT_MAP_FAULT_NONE>},
    {"MapFile", "content-map-header-version-2", MapFileSeed<CONTENT_MAP_HEADER_VERSION_2>},
    {"MapFile", "content-map-params-part-chunk", MapFileSeed<CONTENT_MAP_PARAMS_RECT_PART_CHUNK>},
    {"MapFile", "content-map-deps-empty-name", MapFileSeed<CONTENT_MAP_DEPS_EMPTY_NAME>},
    {"MapFile", "content-map-cube-bad-image", MapFileSeed<CONTENT_MAP_CUBE_BAD_IMAGE>},
    {"MapFile", "content-map-locations-tag-2", MapFileSeed<CONTENT_MAP_LOCATIONS_TAG_2>},
    {"MapSound", "content-map-sounds", MapSoundSeed<false>},
    {"MapSound", "content-map-sounds-bad-index", MapSoundSeed<true>},
    {"MapDeps", "content-map-tiles", MapDepsSeed<false>},
    {"MapDeps", "content-map-empty-name", MapDepsSeed<true>},
    {"MapElements", "content-map-params", MapElementSeed<0>},
    {"MapElements", "content-map-mission", MapElementSeed<1>},
    {"MapElements", "content-map-lights", MapElementSeed<2>},
    {"MapElements", "content-map-visdata", MapElementSeed<3>},
    {"MapElements", "content-map-collision", MapElementSeed<4>},
    {"MapElements", "content-map-locations", MapElementSeed<5>},
    {"MapElements", "content-map-cubes", MapElementSeed<6>},
    {"MapElements", "content-map-locations-bloated", MapElementSeed<12>},
    {"MapOccluders", "content-map-occluders", MapOccludersSeed<0>},
    {"MapOccluders", "content-map-occluders-three-corners", MapOccludersSeed<1>},
    {"MapOccluders", "content-map-occluders-none", MapOccludersSeed<2>},
    {"MapWater", "content-map-water-low", MapWaterSeed<CONTENT_WATER_LOW, 32, 255>},
    {"MapWater", "content-map-water-empty-high", MapWaterSeed<CONTENT_WATER_EMPTY, 32, 255>},
    {"MapWater", "content-map-water-version-2", MapWaterSeed<CONTENT_WATER_VERSION_2, 32, 255>},
    {"MapWater", "content-map-water-31-names", MapWaterSeed<CONTENT_WATER_HIGH, 31, 255>},
    {"MapWater", "content-map-water-empty-name", MapWaterSeed<CONTENT_WATER_HIGH, 32, 5>},
    {"MapEnvironment", "content-map-environment", MapEnvironmentSeed<0>},
    {"MapEnvironment", "content-map-environment-narrow-sky", MapEnvironmentSeed<1>},
    {"MapEnvironment", "content-map-environment-tables-only", MapEnvironmentSeed<2>},
    {"MapEnvironment", "content-map-environment-two-corners", MapEnvironmentSeed<3>},
    {"MapEnvironment", "content-map-environment-tag-beyond", MapEnvironmentSeed<4>},
    {"MapShore", "content-map-shore", MapShoreSeed<CONTENT_SHORE_FAULT_NONE>},
    {"MapShore", "content-map-shore-points-past-end", MapShoreSeed<CONTENT_SHORE_POINTS_PAST_END>},
    {"MapShore", "content-map-shore-texture-past-names", MapShoreSeed<CONTENT_SHORE_TEXTURE_PAST_NAMES>},
    {"MapShore", "content-map-shore-end-size-past-end", MapShoreSeed<CONTENT_SHORE_END_SIZE_PAST_END>},
    {"PropsBloat", "content-props-stripped", PropsBloatSeed<0>},
    {"PropsBloat", "content-props-stripped-v18", PropsBloatSeed<1>},
    {"PropsImport", "content-props-bloated", PropsImportSeed<0>},
    {"PropsImport", "content-props-bloated-v18", PropsImportSeed<1>},
    {"ZonesBloat", "content-zones-stripped", ZonesBloatSeed<CONTENT_ZONES_FAULT_NONE>},
    {"ZonesBloat", "content-zones-stripped-two-vertices", ZonesBloatSeed<CONTENT_ZONES_ZONE_TWO_VERTICES>},
    {"ZonesImport", "content-zones-bloated", ZonesImportSeed<CONTENT_ZONES_FAULT_NONE>},
    {"ZonesImport", "content-zones-bloated-no-def", ZonesImportSeed<CONTENT_ZONES_ZONE_NO_DEF>},
    {"ZonesImport", "content-zones-bloated-coverage-width", ZonesImportSeed<CONTENT_ZONES_COVERAGE_WIDTH>},
    {"SightImport", "content-sight-sample", SightImportSeed<CONTENT_SIGHT_FAULT_NONE>},
    {"SightImport", "content-sight-child-back", SightImportSeed<CONTENT_SIGHT_CHILD_BACK>},
    {"SightImport", "content-sight-planes-past-end", SightImportSeed<CONTENT_SIGHT_PLANES_PAST_END>},
    {"SightImport", "content-sight-set-map", SightSetMapSeed},
    {"SightImport", "content-sight-scene", SightSceneSeed},
    {"UiChSlotOrder", "content-slot-order-valid", SlotOrderSeed<4, 3, 1, 2>},
    {"UiChSlotOrder", "content-slot-order-repeated", SlotOrderSeed<4, 1, 1, 2>},
    {"UiChSlotOrder", "content-slot-order-out-of-range", SlotOrderSeed<4, 5, 1, 2>},
    {"UiChSlotOrder", "content-slot-order-longer", SlotOrderSeed<4, 2, 1, 3, 4, 9, 9>},
    {"UiChSlotOrder", "content-slot-order-255", SlotOrderSeed<255, 255>},
};

}  // namespace

// Hands out the built-in table without writing anything. The array is static: the pointer stays
// good for the program's life and isn't the caller's to free. count must point to a variable, as
// it is written without a check.
const ContentSeed* ContentGetSeeds(uint32_t* count) {
    *count = uint32_t(sizeof(s_seeds) / sizeof(s_seeds[0]));
    return s_seeds;
}

// Writes the built-in table; false means that a file couldn't be saved.
bool ContentWriteSeeds(const char dir[]) {
    return ContentWriteSeedTable(dir, s_seeds, uint32_t(std::size(s_seeds)));
}

// Works on any table of the same row type, so other seed tables can use it too. It stops at the
// first file that can't be saved and returns false; files written before that stay on disk. A
// count of 0 writes nothing and returns true.
bool ContentWriteSeedTable(const char dir[], const ContentSeed* seeds, uint32_t count) {
    for (const ContentSeed& seed : std::span(seeds, count)) {
        std::filesystem::path folder = std::filesystem::path(dir) / seed.target;
        // Passing an error code keeps create_directories from throwing on a file system error. The
        // code isn't looked at: a folder that exists already is no error, and if one is really
        // missing, saving the file below fails and reports it.
        std::error_code       error;
        std::filesystem::create_directories(folder, error);
        // Declared inside the loop so that each seed starts from an empty buffer. Moving it out
        // would leave the bytes of earlier seeds in front of those whose writers append.
        ContentBytes bytes;
        seed.write(&bytes);
        // The seed's name is used as the file name unchanged, with no extension added. An existing
        // file of that name is meant to be replaced by the new bytes.
        if (!ContentSaveFile(folder / seed.name, bytes.data(), bytes.size()))
            return false;
    }
    return true;
}
