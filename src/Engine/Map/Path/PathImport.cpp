// The import of the Path chunk at the Bloated stage. Only the build writes
// these records, but a map file may still be cut or damaged on disk: every
// count is checked against its record's bytes before anything is allocated,
// and every number that becomes a pointer is range-checked, so that broken
// data fails the element (the loader then bloats the map again) instead of
// reaching an assertion.
#include <cmath>
#include <cstring>
#include <new>

#include "Base/Rtl/Log.h"
#include "Engine/Map/Path/Path.h"

namespace {

constexpr MapStage STAGE = MAP_STAGE_BLOAT;

// Bytes of one plane's records without their entries: ten record headers,
// the header's counts and the root's kind.
constexpr uint64_t PLANE_MIN_BYTES = 10 * 5 + PATHMAP_HEADER_BYTES + 1;

using Reader = MsChunkCursor;

// Returns false so that a failed check can log and leave its reader in one statement.
bool Fail(const char what[]) {
    LogMsg(LOG_ERROR, "Path: corrupt chunk (%s)", what);
    return false;
}

// A record whose payload holds at least `need` bytes inside the reader's end.
// The points record's size word is twice its payload; only the payload must fit.
bool ReadRecord(Reader* r, uint32_t tag, uint64_t need, const char what[]) {
    // Five bytes are the tag and the 32-bit size. The length test comes first, so a short tail is
    // not read.
    if (r->Left() < 5 || r->U8() != tag)
        return Fail(what);
    uint64_t size = r->U32();
    // Three points need 24 bytes and carry the size 48, which is brought down to 24 here. The
    // 64-bit size keeps the doubling from wrapping.
    if (tag == PATHMAP_REC_POINTS && size == 2 * need)
        size = need;
    // On success the cursor stands at the first payload byte, and at least `need` bytes can be
    // read without further checks.
    if (size > r->Left() || size < need)
        return Fail(what);
    return true;
}

// Turns a stored node number into a pointer. The number ranges are tested from the highest start
// downward, sink, then Y, then X, so each branch can subtract its own start. The target may not
// have been read yet: the node arrays exist since the plane header, so its address is already
// final.
bool ResolveNode(const PathMap& m, uint32_t ref, PathQueryNode** out) {
    if (ref == PATH_NO_INDEX) {
        *out = nullptr;
        return true;
    }
    if (ref >= FIRST_SINK_NODE_INDEX) {
        if (ref - FIRST_SINK_NODE_INDEX >= m.sinkNodeCount)
            return Fail("sink node reference");
        *out = &m.sinkNodes[ref - FIRST_SINK_NODE_INDEX];
    } else if (ref >= FIRST_Y_NODE_INDEX) {
        if (ref - FIRST_Y_NODE_INDEX >= m.yNodeCount)
            return Fail("Y node reference");
        *out = &m.yNodes[ref - FIRST_Y_NODE_INDEX];
    } else {
        if (ref - FIRST_X_NODE_INDEX >= m.xNodeCount)
            return Fail("X node reference");
        *out = &m.xNodes[ref - FIRST_X_NODE_INDEX];
    }
    return true;
}

// Neighbours may be none; sinks and portal lists always name a trapezoid.
bool ResolveTrapezoid(const PathMap& m, uint32_t number, PathTrapezoid** out, const char what[],
                      bool noneAllowed = true) {
    // Where none is not allowed, the marker falls through to the range test and is refused there
    // like any number too large.
    if (number == PATH_NO_INDEX && noneAllowed) {
        *out = nullptr;
        return true;
    }
    if (number >= m.trapezoidCount)
        return Fail(what);
    *out = &m.trapezoids[number];
    return true;
}

// Sets the length and then resets each element, so no entry depends on what SetCount leaves in new
// or reused storage.
template <class T>
void ZeroCount(TArray<T>* array, uint32_t count) {
    array->SetCount(count);
    for (T& value : *array)
        value = T();
}

// Rounds up to a multiple of 8, so 20 becomes 24 and 24 stays.
size_t AlignUp(size_t n) {
    return (n + 7) & ~size_t(7);
}

// State carried across all planes of one import. The counters are not reset per plane, so node ids
// and trapezoid indices are unique in the whole path. `pairing` maps plane << 16 | pair id to a
// portal already read.
struct ImportContext {
    PathState*                                 path;
    uint32_t                                   nodeCounter = 0;
    uint32_t                                   trapezoidCounter = 0;
    std::unordered_map<uint32_t, PathPortal*> pairing;
};

// Reads the plane's counts, checks them against the remaining bytes and allocates one block for
// its arrays. It must run first for each plane, because the other readers store into that block
// and resolve pointers within it.
bool ReadPlaneHeader(Reader* r, PathMap* m) {
    if (!ReadRecord(r, PATHMAP_REC_HEADER, PATHMAP_HEADER_BYTES, "plane header"))
        return false;
    m->pointCount            = r->U32();
    uint32_t vertexCount     = r->U32();
    m->trapezoidCount        = r->U32();
    m->xNodeCount            = r->U32();
    m->yNodeCount            = r->U32();
    m->sinkNodeCount         = r->U32();
    m->portalCount           = r->U32();
    m->portalTrapezoidCount  = r->U32();
    // Starts from what remains of the fixed part once the header record is consumed: nine record
    // headers and the root's kind, 46 bytes. Widening each count to 64 bits keeps huge counts from
    // wrapping to a small sum.
    uint64_t need = PLANE_MIN_BYTES - PATHMAP_HEADER_BYTES - 5 + uint64_t(m->pointCount) * 8 +
                    uint64_t(vertexCount) * 8 + uint64_t(m->trapezoidCount) * PATH_TRAPEZOID_BYTES +
                    uint64_t(m->xNodeCount) * PATH_X_NODE_BYTES +
                    uint64_t(m->yNodeCount) * PATH_Y_NODE_BYTES + uint64_t(m->sinkNodeCount) * 4 +
                    uint64_t(m->portalTrapezoidCount) * 4 + uint64_t(m->portalCount) * PATH_PORTAL_BYTES;
    if (need > r->Left())
        return Fail("plane counts beyond the data");
    // Trapezoids store portal numbers in 16 bits with PATH_NO_PORTAL as the marker, so a real
    // number must stay below it.
    if (m->portalCount > PATH_NO_PORTAL)
        return Fail("portal count");

    // Lays the seven arrays out one after another, each offset rounded up to 8 bytes for the
    // pointers inside the records. The order here must match the pointer assignments below.
    size_t offsets[7];
    size_t bytes = 0;
    const size_t sizes[7] = {
        size_t(m->pointCount) * sizeof(Vec2),           size_t(m->trapezoidCount) * sizeof(PathTrapezoid),
        size_t(m->xNodeCount) * sizeof(PathXNode),      size_t(m->yNodeCount) * sizeof(PathYNode),
        size_t(m->sinkNodeCount) * sizeof(PathSinkNode),
        size_t(m->portalTrapezoidCount) * sizeof(PathTrapezoid*),
        size_t(m->portalCount) * sizeof(PathPortal)};
    for (int i = 0; i < 7; ++i) {
        offsets[i] = bytes;
        bytes      = AlignUp(bytes + sizes[i]);
    }
    // Raw memory: no constructors run, so a field holds nothing defined until its reader assigns
    // it. The block is released by the PathStaticData destructor, also after a failed import.
    m->block            = static_cast<uint8_t*>(::operator new(bytes ? bytes : 1));
    m->points           = reinterpret_cast<Vec2*>(m->block + offsets[0]);
    m->trapezoids       = reinterpret_cast<PathTrapezoid*>(m->block + offsets[1]);
    m->xNodes           = reinterpret_cast<PathXNode*>(m->block + offsets[2]);
    m->yNodes           = reinterpret_cast<PathYNode*>(m->block + offsets[3]);
    m->sinkNodes        = reinterpret_cast<PathSinkNode*>(m->block + offsets[4]);
    m->portalTrapezoids = reinterpret_cast<PathTrapezoid**>(m->block + offsets[5]);
    m->portals          = reinterpret_cast<PathPortal*>(m->block + offsets[6]);
    // Vertices are needed just while the nodes are read, so they live outside the block and
    // ReadMaps clears them after each plane.
    m->vertices.SetCount(vertexCount);
    return true;
}

bool ReadPoints(Reader* r, PathMap* m) {
    if (!ReadRecord(r, PATHMAP_REC_POINTS, uint64_t(m->pointCount) * 8, "points"))
        return false;
    // Braces evaluate their entries from left to right, so x is read before y; passing the two
    // reads as function arguments would not promise that order.
    for (uint32_t i = 0; i < m->pointCount; ++i)
        m->points[i] = {r->F32(), r->F32()};
    return true;
}

bool ReadVertices(Reader* r, PathMap* m) {
    if (!ReadRecord(r, PATHMAP_REC_VERTICES, uint64_t(m->vertices.Count()) * 8, "vertices"))
        return false;
    for (Vec2& v : m->vertices)
        v = {r->F32(), r->F32()};
    return true;
}

bool ReadTrapezoids(Reader* r, PathMap* m, ImportContext* ctx) {
    if (!ReadRecord(r, PATHMAP_REC_TRAPEZOIDS, uint64_t(m->trapezoidCount) * PATH_TRAPEZOID_BYTES,
                    "trapezoids"))
        return false;
    for (uint32_t i = 0; i < m->trapezoidCount; ++i) {
        PathTrapezoid& t = m->trapezoids[i];
        // Numbered across planes, whereas the neighbour references below are numbers within this
        // plane.
        t.index          = ctx->trapezoidCounter++;
        // The slots are filled in stored order. A neighbour may come later in the array; its
        // address is valid before its contents are.
        for (PathTrapezoid** slot : {&t.above[0], &t.above[1], &t.below[0], &t.below[1]})
            if (!ResolveTrapezoid(*m, r->U32(), slot, "trapezoid neighbour"))
                return false;
        t.portalLeft   = r->U16();
        t.portalRight  = r->U16();
        t.yTop         = r->F32();
        t.yBottom      = r->F32();
        t.xTopLeft     = r->F32();
        t.xTopRight    = r->F32();
        t.xBottomLeft  = r->F32();
        t.xBottomRight = r->F32();
        // Portals are read later, so the number is checked against the header's count.
        for (uint16_t portal : {t.portalLeft, t.portalRight})
            if (portal != PATH_NO_PORTAL && portal >= m->portalCount)
                return Fail("trapezoid portal");
        // Locating and snapping rely on finite, ordered corners.
        bool finite = std::isfinite(t.yTop) && std::isfinite(t.yBottom) &&
                      std::isfinite(t.xTopLeft) && std::isfinite(t.xTopRight) &&
                      std::isfinite(t.xBottomLeft) && std::isfinite(t.xBottomRight);
        // Zero width and zero height pass, since the comparisons allow equality; crossed sides or
        // a bottom above the top do not.
        if (!finite || !(t.xTopLeft <= t.xTopRight) || !(t.xBottomLeft <= t.xBottomRight) ||
            !(t.yBottom <= t.yTop))
            return Fail("trapezoid corners");
    }
    return true;
}

// The record names just the kind of the root; the node itself is the first of that kind.
bool ReadRoot(Reader* r, PathMap* m) {
    if (!ReadRecord(r, PATHMAP_REC_ROOT, 1, "root"))
        return false;
    // A kind without nodes leaves the plane empty, as the build writes pruned planes.
    switch (r->U8()) {
        case X_NODE: m->root = m->xNodeCount ? &m->xNodes[0] : nullptr; return true;
        case Y_NODE: m->root = m->yNodeCount ? &m->yNodes[0] : nullptr; return true;
        case SINK_NODE: m->root = m->sinkNodeCount ? &m->sinkNodes[0] : nullptr; return true;
        default: return Fail("root kind");
    }
}

// Vertex numbers are replaced by coordinates here, so the nodes do not depend on the vertex list
// after loading.
bool ReadXNodes(Reader* r, PathMap* m, ImportContext* ctx) {
    if (!ReadRecord(r, PATHMAP_REC_X_NODES, uint64_t(m->xNodeCount) * PATH_X_NODE_BYTES, "X nodes"))
        return false;
    for (uint32_t i = 0; i < m->xNodeCount; ++i) {
        PathXNode& n = m->xNodes[i];
        n.type       = X_NODE;
        // Counts up before use, so the first node of the path gets id 1 and 0 stays unused.
        n.id         = ++ctx->nodeCounter;
        uint32_t a = r->U32(), b = r->U32();
        if (a >= m->vertices.Count() || b >= m->vertices.Count())
            return Fail("X node vertex");
        n.a = m->vertices[a];
        // The line is kept as a point and a direction: vertices (10, 20) and (40, 60) give a =
        // (10, 20) and d = (30, 40).
        n.d = {m->vertices[b].x - n.a.x, m->vertices[b].y - n.a.y};
        // The right child is stored before the left. Each call advances the cursor, so the two
        // must not be swapped.
        if (!ResolveNode(*m, r->U32(), &n.right) || !ResolveNode(*m, r->U32(), &n.left))
            return false;
    }
    return true;
}

bool ReadYNodes(Reader* r, PathMap* m, ImportContext* ctx) {
    if (!ReadRecord(r, PATHMAP_REC_Y_NODES, uint64_t(m->yNodeCount) * PATH_Y_NODE_BYTES, "Y nodes"))
        return false;
    for (uint32_t i = 0; i < m->yNodeCount; ++i) {
        PathYNode& n = m->yNodes[i];
        n.type       = Y_NODE;
        n.id         = ++ctx->nodeCounter;
        uint32_t v   = r->U32();
        if (v >= m->vertices.Count())
            return Fail("Y node vertex");
        n.vertex = m->vertices[v];
        // Here the child above comes first, then the one below.
        if (!ResolveNode(*m, r->U32(), &n.above) || !ResolveNode(*m, r->U32(), &n.below))
            return false;
    }
    return true;
}

bool ReadSinkNodes(Reader* r, PathMap* m, ImportContext* ctx) {
    if (!ReadRecord(r, PATHMAP_REC_SINK_NODES, uint64_t(m->sinkNodeCount) * 4, "sink nodes"))
        return false;
    for (uint32_t i = 0; i < m->sinkNodeCount; ++i) {
        PathSinkNode& n = m->sinkNodes[i];
        n.type          = SINK_NODE;
        n.id            = ++ctx->nodeCounter;
        uint32_t number = r->U32();
        // A sink node is where a search through the tree ends, so it must name a trapezoid.
        if (!ResolveTrapezoid(*m, number, &n.trapezoid, "sink node trapezoid", false))
            return false;
    }
    return true;
}

bool ReadPortalTrapezoids(Reader* r, PathMap* m) {
    if (!ReadRecord(r, PATHMAP_REC_PORTAL_TRAPEZOIDS, uint64_t(m->portalTrapezoidCount) * 4,
                    "portal trapezoids"))
        return false;
    for (uint32_t i = 0; i < m->portalTrapezoidCount; ++i) {
        uint32_t number = r->U32();
        if (!ResolveTrapezoid(*m, number, &m->portalTrapezoids[i], "portal trapezoid", false))
            return false;
    }
    return true;
}

// Fills the portals of one plane and links each to its partner if that one has been read already.
// The pointers kept in `pairing` stay valid because the block does not move.
bool ReadPortals(Reader* r, PathMap* m, uint32_t plane, ImportContext* ctx) {
    if (!ReadRecord(r, PATHMAP_REC_PORTALS, uint64_t(m->portalCount) * PATH_PORTAL_BYTES, "portals"))
        return false;
    uint32_t mapCount = ctx->path->staticData->map.Count();
    for (uint32_t i = 0; i < m->portalCount; ++i) {
        PathPortal& p  = m->portals[i];
        uint32_t count = r->U16(), first = r->U16(), otherMap = r->U16(), pairId = r->U16();
        p.flags        = r->U8();
        // Both values come from 16 bits, so their 32-bit sum cannot wrap.
        if (count >= PATH_PORTAL_MAX_TRAPEZOIDS || first + count > m->portalTrapezoidCount)
            return Fail("portal trapezoid list");
        if (otherMap >= mapCount)
            return Fail("portal plane");
        p.map            = uint16_t(plane);
        p.otherMap       = uint16_t(otherMap);
        p.trapezoidCount = count;
        p.trapezoidList  = m->portalTrapezoids + first;
        p.pair           = nullptr;
        // Both ends carry the same pair id and name each other's plane; the
        // second one read links the two.
        auto found = ctx->pairing.find(otherMap << 16 | pairId);
        // Plane 0's portal with pair id 7 and other plane 2 is entered under 0 << 16 | 7. When
        // plane 2 is read, its portal looks up other plane 0 with id 7 and finds that entry.
        if (found != ctx->pairing.end()) {
            // A portal that already has a partner would be shared by two others, leaving one link
            // pointing one way.
            if (found->second->pair)
                return Fail("portal pair already taken");
            found->second->pair = &p;
            p.pair              = found->second;
        }
        // Entered after the lookup, so a portal naming its own plane cannot find itself.
        ctx->pairing.emplace(plane << 16 | pairId, &p);
    }
    return true;
}

bool ReadMaps(Reader* r, ImportContext* ctx) {
    uint32_t size;
    if (!MsChunkReadTag(STAGE, &r->p, r->end, PATH_REC_MAPS, &size) || size < 4)
        return Fail("path maps record");
    // The planes get their own cursor ending at the record, so a wrong count inside cannot read
    // into the records that follow.
    Reader   rec{r->p, r->p + size};
    uint32_t mapCount = rec.U32();
    // Plane 0 always exists, and portals name planes in 16 bits.
    if (mapCount < 1 || mapCount > PATH_MAX_MAPS || mapCount * PLANE_MIN_BYTES > rec.Left())
        return Fail("plane count");
    PathStaticData* s = ctx->path->staticData;
    // Sized once before the loop, since portals keep checking against the final plane count while
    // planes are read.
    s->map.SetCount(mapCount);
    for (uint32_t i = 0; i < mapCount; ++i) {
        PathMap* m = &s->map[i];
        // The order is that of the file, and the first failure stops the chain. Header before
        // everything and vertices before nodes are also needed by the readers themselves.
        bool ok = ReadPlaneHeader(&rec, m) && ReadPoints(&rec, m) && ReadVertices(&rec, m) &&
                  ReadTrapezoids(&rec, m, ctx) && ReadRoot(&rec, m) && ReadXNodes(&rec, m, ctx) &&
                  ReadYNodes(&rec, m, ctx) && ReadSinkNodes(&rec, m, ctx) &&
                  ReadPortalTrapezoids(&rec, m) && ReadPortals(&rec, m, i, ctx);
        // Done before the result is looked at, so the temporary vertices are dropped on failure as
        // well.
        m->vertices.Clear();
        if (!ok)
            return false;
    }
    // PathImport sizes its arrays per trapezoid from this total.
    s->trapezoidCount = ctx->trapezoidCounter;
    r->p              = rec.p;
    return true;
}

// Assigns each plane after the first a prop index and a layer. It needs the planes from ReadMaps,
// including plane 0, which is written without a check.
bool ReadProps(Reader* r, ImportContext* ctx) {
    uint32_t size;
    if (!MsChunkReadTag(STAGE, &r->p, r->end, PATH_REC_PROPS, &size) || size < 2)
        return Fail("props record");
    PathStaticData* s         = ctx->path->staticData;
    uint32_t        propCount = r->U16();
    if (propCount > s->map.Count() || uint64_t(size) < 2 + 2 * uint64_t(propCount))
        return Fail("prop count");
    // Plane 0 gets all ones in both fields and no entry in `props`; its stored value is read and
    // then ignored.
    s->map[0].propIndex = s->map[0].propLayer = 0xFFFFFFFF;
    uint32_t previous = 0;
    for (uint32_t i = 0; i < propCount; ++i) {
        uint32_t value = r->U16();
        if (i > 0) {
            PathMap& m  = s->map[i];
            m.propIndex = value;
            // Equal neighbouring values count up as layers: 5, 5, 7 for planes 1 to 3 give (5, 0),
            // (5, 1) and (7, 0). Plane 1 starts at 0 without comparing, since the value before it
            // belongs to plane 0.
            m.propLayer = (i == 1 || value != previous) ? 0 : s->map[i - 1].propLayer + 1;
            s->props.emplace(m.propIndex << 16 | m.propLayer, i);
        }
        previous = value;
    }
    return true;
}

bool ReadObstacles(Reader* r, ImportContext* ctx) {
    uint32_t size;
    if (!MsChunkReadTag(STAGE, &r->p, r->end, PATH_REC_OBSTACLES, &size))
        return Fail("obstacles record");
    const uint8_t* end = r->p + size;
    // The limit is the end of this record, not of the chunk, so a damaged obstacle list is bounded
    // by its own size.
    if (!PathObstacleRead(&r->p, end, &ctx->path->staticData->obstacles))
        return Fail("obstacles");
    return true;
}

bool ReadChecksum(Reader* r, ImportContext* ctx) {
    uint32_t size;
    if (!MsChunkReadTag(STAGE, &r->p, r->end, PATH_REC_CHECKSUM, &size) || size < 5)
        return Fail("checksum record");
    // The first word is passed over. A nonzero byte after it records a mismatch for later use but
    // does not fail the import.
    r->U32();
    if (r->U8())
        ctx->path->staticData->checksumMismatch = 1;
    return true;
}

bool ReadEnd(Reader* r, ImportContext*) {
    uint32_t size;
    if (!MsChunkReadTag(STAGE, &r->p, r->end, PATH_REC_END, &size))
        return Fail("end record");
    return true;
}

bool ReadHeader(Reader* r, ImportContext*) {
    // Checked once for the whole header, so the reads below need no tests of their own.
    if (r->Left() < PATH_HEADER_BYTES)
        return Fail("short header");
    uint32_t magic = r->U32(), version = r->U32(), sequence = r->U32();
    // A fast save's chunk is never loaded, whatever else it says.
    if (sequence == PATH_SEQUENCE_FAST_SAVE)
        return Fail("fast-save sequence");
    if (magic != PATH_MAGIC || version != PATH_VERSION)
        return Fail("header");
    return true;
}

bool SkipStartPoints(Reader* r, ImportContext*) {
    if (!MsChunkSkip(STAGE, &r->p, r->end))
        return Fail("start points record");
    return true;
}

// One part of the chunk: its reader and the share of the progress it stands for.
struct ImportStep {
    bool (*read)(Reader* r, ImportContext* ctx);
    float weight;
};

// Listed in file order, because each reader starts where the previous one left the cursor. The
// planes take 0.9 of the progress and the props 0.1; the rest count as instant.
const ImportStep s_steps[] = {
    {ReadHeader, 0},    {SkipStartPoints, 0}, {ReadMaps, 0.9f}, {ReadProps, 0.1f},
    {ReadObstacles, 0}, {ReadChecksum, 0},    {ReadEnd, 0},
};

}  // namespace

// One release per plane frees all its arrays, since they share the block; portal and neighbour
// pointers lead into such blocks and own nothing.
PathStaticData::~PathStaticData() {
    for (PathMap& m : map)
        ::operator delete(m.block);
}

// Returns a path that the caller releases with PathDestroy, or null after logging if a step fails.
// The data is not needed as a whole beforehand: each step checks what it consumes.
PathState* PathImport(const GridRect& rect, const uint8_t* data, uint32_t bytes,
                      MsProgress* progress) {
    ASSERTMSG(data || !bytes, "bloatData || !bloatDataLength");
    PathState* path        = new PathState;
    path->staticData       = new PathStaticData;
    path->staticData->rect = rect;
    ImportContext ctx;
    ctx.path = path;
    Reader r{data, data + bytes};
    for (const ImportStep& step : s_steps) {
        if (progress)
            progress->Push(step.weight);
        // The progress entry is popped before the result is tested, so a failure leaves no open
        // entry behind.
        bool ok = step.read(&r, &ctx);
        if (progress)
            progress->Pop();
        if (!ok) {
            // Works on a half-read path, because the static data was attached before the first
            // step.
            PathDestroy(path);
            return nullptr;
        }
    }
    // The working arrays come last, when the number of planes and trapezoids is known: one flag
    // entry per plane, and one node and one mark entry per trapezoid of the whole path.
    uint32_t planes = path->staticData->map.Count();
    uint32_t total  = path->staticData->trapezoidCount;
    ZeroCount(&path->mapFlags, planes);
    ZeroCount(&path->nodeByTrapezoid, total);
    ZeroCount(&path->trapezoidMarks, total);
    IdCacheReserve(&path->nodeCache, 512);
    ASSERTMSG(path->perturbCounter == 0, "pathState.perturbCounter == 0");
    return path;
}

// Accepts null. The debug model is held by a handle and has to be closed, while deleting the
// static data also frees the plane blocks.
void PathDestroy(PathState* path) {
    if (!path)
        return;
    if (path->debugModel)
        HandleClose(HandleRecOf(path->debugModel));
    delete path->staticData;
    delete path;
}
