/*
 * Plays a Direct3D 9 device, and the adapter, DXGI and DirectDraw objects around it, without any
 * graphics hardware. Device calls are turned into text and passed to Dx9Recorder::Log, which
 * stores the line and picks the result: first from a scripted queue, then from a standing answer,
 * else success. Created surfaces, textures and buffers have real memory behind their locks, so
 * written data can be read back. These objects point back to the recorder for logging, ids and the
 * live count, so it must outlive them. A small disassembler turns recorded shader tokens into
 * readable lines.
 */
#include "Dx9Recorder.h"

#include <cstdio>
#include <algorithm>
#include <cstring>

#include "Engine/Gr/Dx9/Dx9Dev.h"
#include "Engine/Gr/Dx9/Dx9ShaderData.h"

namespace {

// A shader that holds only the id shown in the log. Base is the pixel or the vertex interface, and
// the two instances are unrelated types, so casting back must name the right one.
template <class Base>
class RecordedShader final : public Base {
public:
    // The counter belongs to the recorder and goes up here and down in Release, so a count that
    // does not return to its earlier value means a shader was not released.
    RecordedShader(uint32_t id, uint32_t* live) : m_id(id), m_live(live) { ++*m_live; }
    // There is no reference count, so the first Release ends the shader. The counter is lowered
    // before the delete because m_live is a member and is gone afterwards.
    uint32_t Release() override {
        --*m_live;
        delete this;
        return 0;
    }
    uint32_t Id() const { return m_id; }

private:
    // Being private, the destructor can only be reached through Release, which keeps the live
    // counter right and rules out shaders on the stack.
    ~RecordedShader() override = default;
    uint32_t  m_id;
    uint32_t* m_live;
};

// Nine significant digits are enough to tell any two floats apart, so different values give
// different log text. The price is that 0.1f prints as 0.100000001, while 1.0f prints as 1. Values
// are parted by single spaces.
std::string Floats(const float* values, uint32_t count) {
    std::string text;
    char        buf[32];
    for (uint32_t i = 0; i < count; ++i) {
        std::snprintf(buf, sizeof(buf), "%s%.9g", i ? " " : "", double(values[i]));
        text += buf;
    }
    return text;
}

// Gives decimal numbers parted by a comma and a space, so {1, 2} becomes "1, 2". An empty list
// gives an empty string.
std::string Words(std::initializer_list<uint32_t> words) {
    std::string text;
    for (uint32_t w : words)
        text += (text.empty() ? "" : ", ") + std::to_string(w);
    return text;
}

// Lower case and without padding: 0 gives "0x0" and 256 gives "0x100". Expected log lines must be
// spelled the same way.
std::string Hex(uint32_t value) {
    char buf[16];
    std::snprintf(buf, sizeof(buf), "0x%x", value);
    return buf;
}

// Bytes per pixel. Formats without a case of their own count as 4 bytes, so a new format of
// another size needs a case here before its surfaces get the right amount of memory.
uint32_t FormatBytes(uint32_t format) {
    switch (format) {
        case D3DFMT_R5G6B5:
        case D3DFMT_D16: return 2;
        case D3DFMT_R8G8B8: return 3;
        default: return 4;
    }
}

// Bytes of a 4 x 4 block of a block-compressed format, else 0.
uint32_t BlockBytes(uint32_t format) {
    // The order matters to callers: they ask for the block size first and turn to FormatBytes only
    // when this gives 0.
    if (format == D3DFMT_DXT1)
        return 8;
    if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 || format == D3DFMT_DXT5)
        return 16;
    return 0;
}

// A row's bytes (of pixels, or of blocks) and the rows of a surface.
uint32_t Pitch(const Dx9SurfaceDesc& d) {
    // Widths are rounded up to whole blocks: a DXT1 row 10 pixels wide has (10 + 3) / 4 = 3 blocks
    // of 8 bytes, so 24. Other rows get no padding, so 5 pixels of D3DFMT_R8G8B8 take 15 bytes.
    const uint32_t block = BlockBytes(d.format);
    return block ? (d.width + 3) / 4 * block : d.width * FormatBytes(d.format);
}
// Goes with Pitch: the two multiplied give the size of the surface's memory. A block-compressed
// surface 10 pixels high has 3 rows, and one that is 1 pixel high still has one.
uint32_t Rows(const Dx9SurfaceDesc& d) {
    return BlockBytes(d.format) ? (d.height + 3) / 4 : d.height;
}

// A surface with memory behind its lock; numbered in the recorder's object order.
class RecordedSurface final : public Dx9Surface {
public:
    // The memory starts out filled with the recorder's fillByte, so bytes nobody has written can
    // be told from written ones. A 64 x 64 surface of a 4-byte format gets 256 * 64 = 16384 bytes.
    RecordedSurface(Dx9Recorder* owner, const Dx9SurfaceDesc& desc)
        : m_owner(owner), m_id(owner->NextObjectId()), m_desc(desc),
          m_bits(size_t(Pitch(desc)) * Rows(desc), owner->fillByte) {
        ++*m_owner->LiveObjectCounter();
    }
    uint32_t Release() override {
        // The creator holds the first reference and AddRef adds more. The surface leaves the live
        // count and is freed only when the last one is given back; until then the remaining number
        // is returned.
        if (--m_refs)
            return m_refs;
        --*m_owner->LiveObjectCounter();
        delete this;
        return 0;
    }
    Dx9Result GetDesc(Dx9SurfaceDesc* desc) override {
        *desc = m_desc;
        return DX9_OK;
    }
    Dx9Result LockRect(Dx9LockedRect* locked, const Dx9Rect* rect, uint32_t flags) override {
        // Surfaces are written with an s before the id and textures with a t, so the two kinds of
        // LockRect can be told apart in the log. Both draw on the same scripted results, as the
        // call name is the same.
        Dx9Result result = m_owner->Log("LockRect", "s" + std::to_string(m_id) + ", " + Hex(flags));
        // On a scripted failure the locked rectangle is left untouched, so callers must check the
        // result before they use its pointer.
        if (Dx9Failed(result))
            return result;
        Lock(locked, rect);
        return DX9_OK;
    }
    Dx9Result UnlockRect() override { return m_owner->Log("UnlockRect", "s" + std::to_string(m_id)); }
    uint32_t Id() const { return m_id; }
    void     AddRef() { ++m_refs; }
    // Block-compressed surfaces are locked a row of blocks at a time.
    void Lock(Dx9LockedRect* locked, const Dx9Rect* rect) {
        // Works out the pointer without logging, so that a texture can lock its level under its
        // own name. With DXT1 at width 16 the pitch is 32, and a rectangle at left 8, top 4 starts
        // at 1 * 32 + 2 * 8 = 48. Only left and top are read and neither is checked, so they must
        // lie inside the surface.
        const uint32_t block = BlockBytes(m_desc.format), pitch = Pitch(m_desc);
        locked->pitch        = int32_t(pitch);
        size_t offset        = 0;
        if (rect)
            offset = block ? size_t(rect->top / 4) * pitch + size_t(rect->left / 4) * block
                           : size_t(rect->top) * pitch + size_t(rect->left) * FormatBytes(m_desc.format);
        locked->bits = m_bits.data() + offset;
    }
    // Gives direct access to the memory, with no log line and no lock. The reference is good only
    // while the surface lives.
    std::vector<uint8_t>& Bits() { return m_bits; }

private:
    ~RecordedSurface() override = default;
    Dx9Recorder*         m_owner;
    uint32_t             m_id;
    uint32_t             m_refs = 1;
    Dx9SurfaceDesc       m_desc;
    std::vector<uint8_t> m_bits;
};

// A 2D texture (one face) or a cube (six); its levels are surfaces that
// GetSurfaceLevel hands out, so what a lock writes a surface shows.
class RecordedTexture final : public Dx9Texture {
public:
    // The surfaces are made here once and kept until the last Release. The texture takes its own
    // id before its levels, and each level asks for one too, so levels use up ids in the same
    // sequence.
    RecordedTexture(Dx9Recorder* owner, uint32_t width, uint32_t height, uint32_t levels,
                    uint32_t usage, uint32_t format, uint32_t pool, uint32_t faces)
        : m_owner(owner), m_id(owner->NextObjectId()), m_faces(faces) {
        // Zero levels asks for the full chain down to 1 x 1. For 8 x 2 the loop steps through 8 x
        // 2, 4 x 1 and 2 x 1, adding one each time, which gives 4 levels with the final 1 x 1.
        if (!levels) {
            levels = 1;
            for (uint32_t w = width, h = height; w > 1 || h > 1; w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1)
                ++levels;
        }
        m_levelCount = levels;
        // Faces are the outer loop, so level l of face f lies at f * m_levelCount + l.
        // LockFaceRect relies on this order.
        for (uint32_t f = 0; f < faces; ++f)
            for (uint32_t l = 0; l < levels; ++l) {
                // Each level halves the size, and the lower limit of 1 keeps the short side of a
                // long texture from reaching zero: a 8 x 2 texture has 2 x 1 at level 2.
                Dx9SurfaceDesc d{format, 1, usage, pool, 0, 0, std::max(width >> l, 1u),
                                 std::max(height >> l, 1u)};
                m_surfaces.push_back(new RecordedSurface(owner, d));
                // The levels are the texture's, not objects of their own.
                --*m_owner->LiveObjectCounter();
            }
        // The texture counts as one live object however many levels and faces it has, since the
        // loop above took back what the surfaces had added.
        ++*m_owner->LiveObjectCounter();
    }
    uint32_t Release() override {
        if (--m_refs)
            return m_refs;
        --*m_owner->LiveObjectCounter();
        // Each surface lowers the live count when it is freed, so the count is raised first to
        // balance that. If a caller still holds a level from GetSurfaceLevel, that surface
        // outlives the texture and the raised count stays, so the forgotten level shows up as a
        // live object.
        for (RecordedSurface* s : m_surfaces) {
            ++*m_owner->LiveObjectCounter();
            s->Release();
        }
        delete this;
        return 0;
    }
    uint32_t  GetLevelCount() override { return m_levelCount; }
    Dx9Result GetLevelDesc(uint32_t level, Dx9SurfaceDesc* desc) override {
        if (level >= m_levelCount)
            return D3DERR_INVALIDCALL;
        return m_surfaces[level]->GetDesc(desc);
    }
    Dx9Result GetSurfaceLevel(uint32_t level, Dx9Surface** surface) override {
        *surface = nullptr;
        if (level >= m_levelCount)
            return D3DERR_INVALIDCALL;
        // The caller gets a reference of its own and must Release it. The surface is the texture's
        // level itself and not a copy, so writes through either one are seen by both.
        m_surfaces[level]->AddRef();
        *surface = m_surfaces[level];
        return DX9_OK;
    }
    Dx9Result LockRect(uint32_t level, Dx9LockedRect* locked, const Dx9Rect* rect,
                       uint32_t flags) override {
        // The call is logged before any check, so a lock of a level that does not exist still
        // appears in the log and still uses up a scripted result.
        Dx9Result result = m_owner->Log(
            "LockRect", "t" + std::to_string(m_id) + ", " + std::to_string(level) + ", " + Hex(flags));
        // A scripted failure wins over the range check. A level out of range gives
        // D3DERR_INVALIDCALL even when the script said success.
        if (Dx9Failed(result) || level >= m_levelCount)
            return Dx9Failed(result) ? result : D3DERR_INVALIDCALL;
        m_surfaces[level]->Lock(locked, rect);
        return DX9_OK;
    }
    Dx9Result UnlockRect(uint32_t level) override {
        return m_owner->Log("UnlockRect", "t" + std::to_string(m_id) + ", " + std::to_string(level));
    }
    Dx9Result LockFaceRect(uint32_t face, uint32_t level, Dx9LockedRect* locked,
                           const Dx9Rect* rect, uint32_t flags) override {
        // Face 0 of a plain texture goes through LockRect, so its log line has no face part and
        // reads the same as a direct lock.
        if (m_faces == 1 && face == 0)
            return LockRect(level, locked, rect, flags);
        Dx9Result result = m_owner->Log("LockRect", "t" + std::to_string(m_id) + ", f" +
                                                        std::to_string(face) + ", " +
                                                        std::to_string(level) + ", " + Hex(flags));
        if (Dx9Failed(result) || face >= m_faces || level >= m_levelCount)
            return Dx9Failed(result) ? result : D3DERR_INVALIDCALL;
        // For a cube of 3 levels, face 2 at level 1 is surface 2 * 3 + 1 = 7.
        m_surfaces[face * m_levelCount + level]->Lock(locked, rect);
        return DX9_OK;
    }
    Dx9Result UnlockFaceRect(uint32_t face, uint32_t level) override {
        // Mirrors LockFaceRect, so a lock and its unlock are written in the same form. Face and
        // level are logged but not checked.
        if (m_faces == 1 && face == 0)
            return UnlockRect(level);
        return m_owner->Log("UnlockRect", "t" + std::to_string(m_id) + ", f" + std::to_string(face) +
                                              ", " + std::to_string(level));
    }
    // The rectangle goes into the log and nowhere else. UpdateTexture copies by whole level and
    // does not look at what was marked dirty. A null rectangle is written as "all".
    Dx9Result AddDirtyRect(const Dx9Rect* r) override {
        return m_owner->Log("AddDirtyRect", "t" + std::to_string(m_id) + ", " +
                                                (r ? std::to_string(r->left) + " " + std::to_string(r->top) +
                                                         " " + std::to_string(r->right) + " " +
                                                         std::to_string(r->bottom)
                                                   : std::string("all")));
    }
    // Returns the previous value, as Direct3D does, so the result of Log has no way out. A
    // scripted result for SetLOD is used up without effect.
    uint32_t SetLOD(uint32_t lod) override {
        m_owner->Log("SetLOD", "t" + std::to_string(m_id) + ", " + std::to_string(lod));
        uint32_t old = m_lod;
        m_lod        = lod;
        return old;
    }
    // Works like SetLOD: the old priority comes back, starting from 0, and the result of Log is
    // dropped.
    uint32_t SetPriority(uint32_t priority) override {
        m_owner->Log("SetPriority", "t" + std::to_string(m_id) + ", " + std::to_string(priority));
        uint32_t old = m_priority;
        m_priority   = priority;
        return old;
    }
    void     PreLoad() override { m_owner->Log("PreLoad", "t" + std::to_string(m_id)); }
    uint32_t Id() const { return m_id; }
    // The index runs over all surfaces, face after face, and is not checked. For a cube, plain
    // level numbers therefore reach the first face.
    const std::vector<uint8_t>& Bits(uint32_t level) const { return m_surfaces[level]->Bits(); }
    // Pairs surfaces by position and stops at the shorter list. A pair whose byte sizes differ is
    // passed over, so a surface keeps the memory size that its description and pitch call for.
    void CopyFrom(const RecordedTexture& other) {
        for (size_t i = 0; i < m_surfaces.size() && i < other.m_surfaces.size(); ++i)
            if (m_surfaces[i]->Bits().size() == other.m_surfaces[i]->Bits().size())
                m_surfaces[i]->Bits() = other.m_surfaces[i]->Bits();
    }

private:
    ~RecordedTexture() override = default;
    Dx9Recorder*                  m_owner;
    uint32_t                      m_id;
    uint32_t                      m_faces;
    uint32_t                      m_levelCount = 0;
    uint32_t                      m_refs       = 1;
    uint32_t                      m_lod = 0, m_priority = 0;
    // The texture holds one reference to each surface, given back in Release.
    std::vector<RecordedSurface*> m_surfaces;
};

// Holds only an id. The elements themselves are kept as text in the log by
// CreateVertexDeclaration, and the first Release frees the object.
class RecordedDeclaration final : public Dx9VertexDeclaration {
public:
    explicit RecordedDeclaration(Dx9Recorder* owner) : m_owner(owner), m_id(owner->NextObjectId()) {
        ++*m_owner->LiveObjectCounter();
    }
    uint32_t Release() override {
        --*m_owner->LiveObjectCounter();
        delete this;
        return 0;
    }
    uint32_t Id() const { return m_id; }

private:
    ~RecordedDeclaration() override = default;
    Dx9Recorder* m_owner;
    uint32_t     m_id;
};

// Answers adapter questions from the recorder's adapters list, which is read anew on each call, so
// changes to the list show at once. It is a member of RecordedPlatform, so Release only logs and
// frees nothing.
class RecordedD3d final : public Dx9Direct3D {
public:
    explicit RecordedD3d(Dx9Recorder* r) : m_r(r) {}
    uint32_t Release() override {
        m_r->Log("Direct3D.Release", "");
        return 0;
    }
    uint32_t GetAdapterCount() override {
        m_r->Log("GetAdapterCount", "");
        return uint32_t(m_r->adapters.size());
    }
    Dx9Result GetDeviceCaps(uint32_t adapter, uint32_t type, Dx9Caps* caps) override {
        // An adapter out of range is refused first, then a scripted failure applies, then the
        // adapter's own capsResult. The last lets one adapter fail while the others answer. The
        // caps are written only on success.
        Dx9Result result = m_r->Log("GetDeviceCaps", Words({adapter, type}));
        if (adapter >= m_r->adapters.size())
            return D3DERR_INVALIDCALL;
        if (Dx9Failed(result) || Dx9Failed(m_r->adapters[adapter].capsResult))
            return Dx9Failed(result) ? result : m_r->adapters[adapter].capsResult;
        *caps = m_r->adapters[adapter].caps;
        return DX9_OK;
    }
    Dx9Result GetAdapterIdentifier(uint32_t adapter, uint32_t flags,
                                   Dx9AdapterIdentifier* identifier) override {
        // The scripted result is taken from the queue even when the adapter is out of range,
        // because Log runs before the check.
        Dx9Result result = m_r->Log("GetAdapterIdentifier", Words({adapter, flags}));
        if (adapter >= m_r->adapters.size())
            return D3DERR_INVALIDCALL;
        if (!Dx9Failed(result))
            *identifier = m_r->adapters[adapter].identifier;
        return result;
    }
    Dx9Result GetAdapterDisplayMode(uint32_t adapter, Dx9DisplayMode* mode) override {
        Dx9Result result = m_r->Log("GetAdapterDisplayMode", std::to_string(adapter));
        if (adapter >= m_r->adapters.size())
            return D3DERR_INVALIDCALL;
        if (!Dx9Failed(result))
            *mode = m_r->adapters[adapter].desktop;
        return result;
    }
    // The format is logged but does not filter: the count covers all the adapter's modes.
    // EnumAdapterModes indexes the same unfiltered list, so the two agree.
    uint32_t GetAdapterModeCount(uint32_t adapter, uint32_t format) override {
        m_r->Log("GetAdapterModeCount", Words({adapter, format}));
        return adapter < m_r->adapters.size() ? uint32_t(m_r->adapters[adapter].modes.size()) : 0;
    }
    Dx9Result EnumAdapterModes(uint32_t adapter, uint32_t format, uint32_t mode,
                               Dx9DisplayMode* out) override {
        Dx9Result result = m_r->Log("EnumAdapterModes", Words({adapter, format, mode}));
        if (adapter >= m_r->adapters.size() || mode >= m_r->adapters[adapter].modes.size())
            return D3DERR_INVALIDCALL;
        if (!Dx9Failed(result))
            *out = m_r->adapters[adapter].modes[mode];
        return result;
    }
    // Type, format and windowed go into the log but do not affect the answer, which comes from the
    // adapter's two multisample fields.
    Dx9Result CheckDeviceMultiSampleType(uint32_t adapter, uint32_t type, uint32_t format,
                                         uint32_t windowed, uint32_t samples,
                                         uint32_t* qualityLevels) override {
        Dx9Result result =
            m_r->Log("CheckDeviceMultiSampleType", Words({adapter, type, format, windowed, samples}));
        if (Dx9Failed(result) || adapter >= m_r->adapters.size())
            return Dx9Failed(result) ? result : D3DERR_INVALIDCALL;
        const Dx9ScriptAdapter& a = m_r->adapters[adapter];
        // Here a negative nonMaskableLevels means the type is not on offer. Otherwise the field is
        // the number of quality levels reported, and zero still counts as success.
        if (samples == D3DMULTISAMPLE_NONMASKABLE) {
            if (a.nonMaskableLevels < 0)
                return D3DERR_NOTAVAILABLE;
            if (qualityLevels)
                *qualityLevels = uint32_t(a.nonMaskableLevels);
            return DX9_OK;
        }
        // Any other sample count must be listed in the adapter's multisample. With the default
        // list of 2 and 4, asking for 4 succeeds with one quality level and asking for 3 gives
        // D3DERR_NOTAVAILABLE.
        for (uint32_t s : a.multisample)
            if (s == samples) {
                if (qualityLevels)
                    *qualityLevels = 1;
                return DX9_OK;
            }
        return D3DERR_NOTAVAILABLE;
    }
    // Every format is accepted unless a result is scripted or a standing answer is set. The
    // adapter index is not checked here, nor in CheckDepthStencilMatch.
    Dx9Result CheckDeviceFormat(uint32_t adapter, uint32_t type, uint32_t adapterFormat,
                                uint32_t usage, uint32_t resourceType, uint32_t format) override {
        return m_r->Log("CheckDeviceFormat",
                        Words({adapter, type, adapterFormat}) + ", " + Hex(usage) + ", " +
                            Words({resourceType, format}));
    }
    Dx9Result CheckDepthStencilMatch(uint32_t adapter, uint32_t type, uint32_t adapterFormat,
                                     uint32_t targetFormat, uint32_t depthFormat) override {
        return m_r->Log("CheckDepthStencilMatch",
                        Words({adapter, type, adapterFormat, targetFormat, depthFormat}));
    }
    // The window handle is left out of the log, so the text does not vary with it.
    Dx9Result CreateDevice(uint32_t adapter, uint32_t type, uintptr_t, uint32_t flags,
                           Dx9PresentParameters* p, Dx9Device** device) override {
        *device          = nullptr;
        Dx9Result result = m_r->Log("CreateDevice", Words({adapter, type}) + ", " + Hex(flags) +
                                                        ", " + Dx9PresentText(*p));
        if (Dx9Failed(result))
            return result;
        // The parameters are kept because GetBackBuffer, GetDepthStencilSurface and GetDisplayMode
        // build their answers from them.
        m_r->presented = *p;
        // The device handed out is the recorder itself, so a second CreateDevice gives the same
        // object and only raises the count that Dx9Recorder::Release lowers.
        ++m_r->deviceRefs;
        *device = m_r;
        return DX9_OK;
    }

private:
    Dx9Recorder* m_r;
};

// Made anew by each EnumAdapters call and freed by its Release; it is not part of the live count.
// It holds an index and not a copy, so the adapters list must not shrink below that index while it
// is in use.
class RecordedDxgiAdapter final : public Dx9DxgiAdapter {
public:
    RecordedDxgiAdapter(Dx9Recorder* r, uint32_t index) : m_r(r), m_index(index) {}
    uint32_t Release() override {
        delete this;
        return 0;
    }
    Dx9Result GetDesc(Dx9DxgiAdapterDesc* desc) override {
        Dx9Result result = m_r->Log("DxgiAdapter.GetDesc", std::to_string(m_index));
        if (!Dx9Failed(result))
            *desc = m_r->adapters[m_index].dxgiDesc;
        return result;
    }

private:
    ~RecordedDxgiAdapter() override = default;
    Dx9Recorder* m_r;
    uint32_t     m_index;
};

class RecordedDxgi final : public Dx9DxgiFactory {
public:
    explicit RecordedDxgi(Dx9Recorder* r) : m_r(r) {}
    uint32_t Release() override {
        m_r->Log("Dxgi.Release", "");
        return 0;
    }
    Dx9Result EnumAdapters(uint32_t index, Dx9DxgiAdapter** adapter) override {
        *adapter         = nullptr;
        Dx9Result result = m_r->Log("EnumAdapters", std::to_string(index));
        if (Dx9Failed(result))
            return result;
        // An adapter without hasDxgi gives the same answer as an index past the end, so a caller
        // that stops at the first "not found" does not reach the adapters after it.
        if (index >= m_r->adapters.size() || !m_r->adapters[index].hasDxgi)
            return int32_t(0x887A0002);  // not found
        *adapter = new RecordedDxgiAdapter(m_r, index);
        return DX9_OK;
    }

private:
    Dx9Recorder* m_r;
};

class RecordedDirectDraw final : public Dx9DirectDraw {
public:
    explicit RecordedDirectDraw(Dx9Recorder* r) : m_r(r) {}
    uint32_t Release() override {
        m_r->Log("DirectDraw.Release", "");
        return 0;
    }
    Dx9Result GetAvailableVidMem(uint32_t caps, uint32_t* total, uint32_t* free) override {
        Dx9Result result = m_r->Log("GetAvailableVidMem", Hex(caps));
        if (Dx9Failed(result))
            return result;
        // A failure can come from the script or from directDrawResult. The second is a lasting
        // setting and is not used up by a call.
        if (Dx9Failed(m_r->directDrawResult))
            return m_r->directDrawResult;
        *total = m_r->directDrawMemory;
        // The caller may pass null for the free amount but not for the total. Both report the same
        // number, as if no memory were in use.
        if (free)
            *free = m_r->directDrawMemory;
        return DX9_OK;
    }

private:
    Dx9Recorder* m_r;
};

// Owns the three top-level objects as members and hands out their addresses, so those pointers
// stay good as long as the recorder, whatever is released in between.
class RecordedPlatform final : public Dx9Platform {
public:
    explicit RecordedPlatform(Dx9Recorder* r) : m_r(r), d3d(r), dxgi(r), ddraw(r) {}
    // This call returns a pointer and no result code, so a scripted failure has no effect here.
    // Clearing hasD3d is what makes it return null.
    Dx9Direct3D* Direct3DCreate9(uint32_t sdk) override {
        m_r->Log("Direct3DCreate9", std::to_string(sdk));
        return m_r->hasD3d ? &d3d : nullptr;
    }
    Dx9Result CreateDxgiFactory(Dx9DxgiFactory** factory) override {
        *factory = nullptr;
        Dx9Result result = m_r->Log("CreateDXGIFactory", "");
        // A scripted failure is passed on as it is, while a cleared hasDxgi gives plain DX9_FAIL.
        // DirectDrawCreate follows the same rule with hasDirectDraw.
        if (Dx9Failed(result) || !m_r->hasDxgi)
            return Dx9Failed(result) ? result : DX9_FAIL;
        *factory = &dxgi;
        return DX9_OK;
    }
    Dx9Result DirectDrawCreate(Dx9DirectDraw** directDraw) override {
        *directDraw = nullptr;
        Dx9Result result = m_r->Log("DirectDrawCreate", "");
        if (Dx9Failed(result) || !m_r->hasDirectDraw)
            return Dx9Failed(result) ? result : DX9_FAIL;
        *directDraw = &ddraw;
        return DX9_OK;
    }

private:
    Dx9Recorder* m_r;

public:
    RecordedD3d        d3d;
    RecordedDxgi       dxgi;
    RecordedDirectDraw ddraw;
};

// Time is the recorder's now field and does not run by itself, so timing in a test comes out the
// same on each run.
uint64_t RecorderNow(void* user) {
    return static_cast<Dx9Recorder*>(user)->now;
}

// Returns at once and does not move now. A caller that sleeps until some time has passed needs the
// clock moved by other means, such as an onCall hook.
void RecorderSleep(void* user, uint32_t ms) {
    static_cast<Dx9Recorder*>(user)->Log("Sleep", std::to_string(ms));
}

}  // namespace

// Holds the platform behind a pointer, since its type is local to this source file and cannot be
// named outside it.
struct Dx9Recorder::Parts {
    explicit Parts(Dx9Recorder* r) : platform(r) {}
    RecordedPlatform platform;
};

// The depth format is written as 0 when enableAutoDepthStencil is off, so a leftover format in an
// unused field does not change the text. The same text is used for CreateDevice and Reset, which
// lets the two be compared directly.
std::string Dx9PresentText(const Dx9PresentParameters& p) {
    return std::to_string(p.backBufferWidth) + "x" + std::to_string(p.backBufferHeight) + " fmt " +
           std::to_string(p.backBufferFormat) + " ms " + std::to_string(p.multiSampleType) + "/" +
           std::to_string(p.multiSampleQuality) + " win " + std::to_string(p.windowed) + " depth " +
           std::to_string(p.enableAutoDepthStencil ? p.autoDepthStencilFormat : 0) + " flags " +
           std::to_string(p.flags) + " hz " + std::to_string(p.fullScreenRefreshRate) + " int " +
           Hex(p.presentationInterval);
}

// Copies up to and including the end token. No length is passed in, so the program must contain
// DX9_END_TOKEN or the loop reads past its end.
std::vector<uint32_t> Dx9ProgramTokens(const uint32_t* tokens) {
    std::vector<uint32_t> out;
    for (const uint32_t* t = tokens;; ++t) {
        out.push_back(*t);
        if (*t == DX9_END_TOKEN)
            return out;
    }
}

// Null gives 0. The cast is unchecked, so the shader must have been made by a Dx9Recorder; one
// from another device would be read as the wrong type.
uint32_t Dx9RecorderShaderId(const Dx9PixelShader* shader) {
    return shader ? static_cast<const RecordedShader<Dx9PixelShader>*>(shader)->Id() : 0;
}

uint32_t Dx9RecorderShaderId(const Dx9VertexShader* shader) {
    return shader ? static_cast<const RecordedShader<Dx9VertexShader>*>(shader)->Id() : 0;
}

// The same rule holds for surfaces and textures: null gives 0, and anything else must be an object
// that a recorder made.
uint32_t Dx9RecorderObjectId(const Dx9Surface* surface) {
    return surface ? static_cast<const RecordedSurface*>(surface)->Id() : 0;
}

uint32_t Dx9RecorderObjectId(const Dx9Texture* texture) {
    return texture ? static_cast<const RecordedTexture*>(texture)->Id() : 0;
}

// Sets up one adapter that can do enough for ordinary device creation. A test may change or
// replace it through the adapters list before the code under test asks.
Dx9Recorder::Dx9Recorder() : m_parts(new Parts(this)) {
    Dx9ScriptAdapter a;
    a.caps.devCaps               = D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    a.caps.caps2                 = D3DCAPS2_FULLSCREENGAMMA;
    a.caps.textureFilterCaps     = D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MIPFLINEAR;
    a.caps.cubeTextureFilterCaps = D3DPTFILTERCAPS_MIPFPOINT;
    a.caps.maxTextureWidth = a.caps.maxTextureHeight = 4096;
    a.caps.maxAnisotropy         = 16;
    a.caps.maxTextureBlendStages = 8;
    a.caps.maxSimultaneousTextures = 8;
    a.caps.maxUserClipPlanes     = 6;
    a.caps.vertexShaderVersion   = 0xFFFE0101;
    a.caps.maxVertexShaderConst  = 256;
    a.caps.pixelShaderVersion    = 0xFFFF0104;
    a.identifier.vendorId        = 0x10DE;
    a.identifier.deviceId        = 0x0040;
    // Four 16-bit fields, highest first: 0x0006, 0x000E, 0x000A and 0x1770 are 6, 14, 10 and 6000.
    a.identifier.driverVersion   = 0x0006000E000A1770ull;  // 6.14.10.6000
    std::snprintf(a.identifier.description, sizeof(a.identifier.description), "Recorded Adapter");
    a.modes       = {{640, 480, 60, D3DFMT_X8R8G8B8}, {1024, 768, 75, D3DFMT_X8R8G8B8}};
    a.multisample = {2, 4};
    // The shift turns 256 megabytes into bytes, 268435456.
    a.dxgiDesc.dedicatedVideoMemory = 256u << 20;
    for (const char* c = "Recorded Adapter"; *c; ++c)
        a.dxgiDesc.description[c - "Recorded Adapter"] = char16_t(*c);
    adapters.push_back(a);
}

// Only the platform parts are freed. Surfaces, textures, buffers and shaders belong to whoever
// created them and must be released before this, as their Release writes to the recorder's
// counter.
Dx9Recorder::~Dx9Recorder() {
    delete m_parts;
}

Dx9Platform* Dx9Recorder::Platform() {
    return &m_parts->platform;
}

// The recorder goes along as the user pointer, which is how the two clock functions find it. It
// has to stay alive while the clock is in use.
void Dx9Recorder::UseClock() {
    Dx9DeviceClock clock{RecorderNow, RecorderSleep, this};
    IDxDeviceSetClock(&clock);
}

// Adds to the end of the queue, so several calls for one name build one sequence. The name is the
// bare call name without arguments, and it is shared by all objects that log it: "LockRect" serves
// surfaces, textures and cube faces in the order they call.
void Dx9Recorder::Script(const std::string& call, std::vector<Dx9Result> results) {
    auto& queue = m_scripts[call];
    for (Dx9Result r : results)
        queue.push_back(r);
}

// Each recorded call passes through here, and its result is decided in three steps: the next
// scripted result, then the standing answer for that name, then DX9_OK. With Script("Present",
// {DX9_FAIL, DX9_OK}), the first Present fails, the second succeeds and the third falls through to
// the standing answer.
Dx9Result Dx9Recorder::Log(const std::string& name, const std::string& args) {
    calls.push_back(name + "(" + args + ")");
    // The hook runs after the line is stored but before the result is looked up, so it can still
    // script the outcome of the very call it is told about.
    if (onCall)
        onCall(calls.back());
    auto script = m_scripts.find(name);
    // A used-up queue stays in the map, so finding the name is not enough and the queue must also
    // be checked for being empty.
    if (script != m_scripts.end() && !script->second.empty()) {
        Dx9Result result = script->second.front();
        script->second.pop_front();
        return result;
    }
    // Standing answers are not used up: they apply to each call of that name until they are
    // changed.
    auto it = m_answers.find(name);
    return it == m_answers.end() ? DX9_OK : it->second;
}

template <class T>
T* Dx9Recorder::MakeShader(uint32_t id) {
    return new RecordedShader<T>(id, &m_live);
}

// The recorder is its own device, so nothing is freed, and its log and objects can still be read
// afterwards. The check for zero keeps an extra Release from wrapping the unsigned count.
uint32_t Dx9Recorder::Release() {
    Log("Release", "device");
    return deviceRefs ? --deviceRefs : 0;
}

// State setters keep nothing but the log line, so setting the same value twice gives two lines and
// a test can see redundant calls.
Dx9Result Dx9Recorder::SetRenderState(uint32_t state, uint32_t value) {
    return Log("SetRenderState", Words({state, value}));
}

Dx9Result Dx9Recorder::SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) {
    return Log("SetSamplerState", Words({sampler, type, value}));
}

Dx9Result Dx9Recorder::SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) {
    return Log("SetTextureStageState", Words({stage, type, value}));
}

// The program is kept before the result is known, so pixelPrograms also holds programs whose
// creation failed and its positions need not match shader ids.
Dx9Result Dx9Recorder::CreatePixelShader(const uint32_t* tokens, Dx9PixelShader** shader) {
    pixelPrograms.push_back(Dx9ProgramTokens(tokens));
    uint32_t  id     = m_nextShader;
    Dx9Result result = Log("CreatePixelShader", std::to_string(id));
    *shader          = nullptr;
    if (Dx9Failed(result))
        return result;
    // The id moves on only after success. If creating shader 5 fails, the next attempt is logged
    // as 5 again. Pixel and vertex shaders share this counter.
    ++m_nextShader;
    *shader = MakeShader<Dx9PixelShader>(id);
    return result;
}

Dx9Result Dx9Recorder::CreateVertexShader(const uint32_t* tokens, Dx9VertexShader** shader) {
    vertexPrograms.push_back(Dx9ProgramTokens(tokens));
    *shader = nullptr;
    // A positive m_failVertexShaders fails that many calls and counts down to zero; a negative one
    // fails every call until it is changed. Such a call is logged with "failed" in place of an id,
    // and the result from Log is ignored.
    if (m_failVertexShaders) {
        if (m_failVertexShaders > 0)
            --m_failVertexShaders;
        Log("CreateVertexShader", "failed");
        return DX9_FAIL;
    }
    uint32_t  id     = m_nextShader;
    Dx9Result result = Log("CreateVertexShader", std::to_string(id));
    if (Dx9Failed(result))
        return result;
    ++m_nextShader;
    *shader = MakeShader<Dx9VertexShader>(id);
    return result;
}

// Passing null is allowed and is logged as 0, which stands for no shader.
Dx9Result Dx9Recorder::SetPixelShader(Dx9PixelShader* shader) {
    return Log("SetPixelShader", std::to_string(Dx9RecorderShaderId(shader)));
}

Dx9Result Dx9Recorder::SetVertexShader(Dx9VertexShader* shader) {
    return Log("SetVertexShader", std::to_string(Dx9RecorderShaderId(shader)));
}

// The count is in registers of four floats, so 4 * count values are read. Setting register 3 to 1,
// 0, 0, 1 is logged as "3, 1: 1 0 0 1".
Dx9Result Dx9Recorder::SetPixelShaderConstantF(uint32_t start, const float* values,
                                               uint32_t count) {
    return Log("SetPixelShaderConstantF",
               std::to_string(start) + ", " + std::to_string(count) + ": " + Floats(values, 4 * count));
}

Dx9Result Dx9Recorder::SetVertexShaderConstantF(uint32_t start, const float* values,
                                                uint32_t count) {
    // Keeps a copy of the registers next to the log, so the current value can be read without
    // parsing text. Registers from 256 on are not kept: with start 255 and count 3 only the first
    // is stored, though all three are logged. The copy is made even if the call is scripted to
    // fail.
    for (uint32_t i = 0; i < count && start + i < 256; ++i)
        std::memcpy(vertexConstants[start + i].data(), values + 4 * i, 16);
    return Log("SetVertexShaderConstantF",
               std::to_string(start) + ", " + std::to_string(count) + ": " + Floats(values, 4 * count));
}

Dx9Result Dx9Recorder::SetMaterial(const Dx9Material* m) {
    // Reads 16 floats starting at diffuse.r, so the material's four colours must lie back to back
    // in the structure with diffuse first. Moving a field there would change this text without any
    // compile error.
    return Log("SetMaterial", Floats(&m->diffuse.r, 16) + ", " + Floats(&m->power, 1));
}

Dx9Result Dx9Recorder::SetFVF(uint32_t fvf) {
    return Log("SetFVF", std::to_string(fvf));
}

Dx9Result Dx9Recorder::CreateVertexDeclaration(const Dx9VertexElement* elements,
                                               Dx9VertexDeclaration** declaration) {
    std::string text;
    // The list ends at an element whose stream is 0xFF, which must be present. Each element is
    // written as offset:type/usage.index, so two of them might read "0:2/0.0 12:2/3.0". The stream
    // number is not part of the text.
    for (const Dx9VertexElement* e = elements; e->stream != 0xFF; ++e)
        text += (text.empty() ? "" : " ") + std::to_string(e->offset) + ":" +
                std::to_string(e->type) + "/" + std::to_string(e->usage) + "." +
                std::to_string(e->usageIndex);
    *declaration     = nullptr;
    Dx9Result result = Log("CreateVertexDeclaration", text);
    if (!Dx9Failed(result))
        *declaration = new RecordedDeclaration(this);
    return result;
}

Dx9Result Dx9Recorder::SetVertexDeclaration(Dx9VertexDeclaration* declaration) {
    return Log("SetVertexDeclaration",
               std::to_string(declaration ? static_cast<RecordedDeclaration*>(declaration)->Id() : 0));
}

Dx9Result Dx9Recorder::TestCooperativeLevel() {
    return Log("TestCooperativeLevel", "");
}

// Only a successful reset replaces the stored parameters, so after a failed one the back buffer
// and display mode still report the old size. Existing objects are left alone and stay in the live
// count.
Dx9Result Dx9Recorder::Reset(Dx9PresentParameters* p) {
    Dx9Result result = Log("Reset", Dx9PresentText(*p));
    if (!Dx9Failed(result))
        presented = *p;
    return result;
}

Dx9Result Dx9Recorder::Present() {
    return Log("Present", "");
}

Dx9Result Dx9Recorder::BeginScene() {
    return Log("BeginScene", "");
}

Dx9Result Dx9Recorder::EndScene() {
    return Log("EndScene", "");
}

// Each call makes a new surface with its own id and memory, which the caller must Release. Two
// calls therefore do not share contents: what is written through one surface is not seen through
// the other.
Dx9Result Dx9Recorder::GetBackBuffer(uint32_t swapChain, uint32_t index, Dx9Surface** surface) {
    *surface         = nullptr;
    Dx9Result result = Log("GetBackBuffer", Words({swapChain, index}));
    if (Dx9Failed(result))
        return result;
    Dx9SurfaceDesc d{presented.backBufferFormat, 1, 1, D3DPOOL_DEFAULT, presented.multiSampleType,
                     presented.multiSampleQuality, presented.backBufferWidth,
                     presented.backBufferHeight};
    *surface = new RecordedSurface(this, d);
    return DX9_OK;
}

Dx9Result Dx9Recorder::GetDepthStencilSurface(Dx9Surface** surface) {
    *surface         = nullptr;
    Dx9Result result = Log("GetDepthStencilSurface", "");
    if (Dx9Failed(result))
        return result;
    // Takes its size and multisampling from the same parameters as the back buffer, so the two
    // match. Here too each call gives a separate surface.
    Dx9SurfaceDesc d{presented.autoDepthStencilFormat, 1, 2, D3DPOOL_DEFAULT,
                     presented.multiSampleType, presented.multiSampleQuality,
                     presented.backBufferWidth, presented.backBufferHeight};
    *surface = new RecordedSurface(this, d);
    return DX9_OK;
}

Dx9Result Dx9Recorder::GetDisplayMode(uint32_t swapChain, Dx9DisplayMode* mode) {
    Dx9Result result = Log("GetDisplayMode", std::to_string(swapChain));
    // The answer comes from the last successful CreateDevice or Reset and not from the adapter's
    // desktop mode.
    if (!Dx9Failed(result))
        *mode = {presented.backBufferWidth, presented.backBufferHeight,
                 presented.fullScreenRefreshRate, presented.backBufferFormat};
    return result;
}

Dx9Result Dx9Recorder::SetDialogBoxMode(uint32_t enable) {
    return Log("SetDialogBoxMode", std::to_string(enable));
}

Dx9Result Dx9Recorder::CreateTexture(uint32_t width, uint32_t height, uint32_t levels,
                                     uint32_t usage, uint32_t format, uint32_t pool,
                                     Dx9Texture** texture) {
    *texture         = nullptr;
    // The log shows the levels that were asked for, so a request for a full chain appears as 0
    // even though the texture then builds all its levels.
    Dx9Result result = Log("CreateTexture", Words({width, height, levels}) + ", " + Hex(usage) +
                                                ", " + Words({format, pool}));
    if (!Dx9Failed(result))
        *texture = new RecordedTexture(this, width, height, levels, usage, format, pool, 1);
    return result;
}

Dx9Result Dx9Recorder::SetTexture(uint32_t sampler, Dx9Texture* texture) {
    return Log("SetTexture", std::to_string(sampler) + ", t" +
                                 std::to_string(Dx9RecorderObjectId(texture)));
}

// Only the number of rectangles is logged, not their coordinates, and no surface memory is
// changed.
Dx9Result Dx9Recorder::Clear(uint32_t rectCount, const Dx9Rect*, uint32_t flags, uint32_t color,
                             float z, uint32_t stencil) {
    return Log("Clear", std::to_string(rectCount) + ", " + Hex(flags) + ", " + Hex(color) + ", " +
                            Floats(&z, 1) + ", " + std::to_string(stencil));
}

Dx9Result Dx9Recorder::DrawPrimitiveUP(uint32_t type, uint32_t count, const void* vertices,
                                       uint32_t stride) {
    // The data has no length of its own, so it is worked out from the primitive type. Two
    // triangles of a list need 2 * 3 = 6 vertices, and a strip of 4 lines needs 4 + 1 = 5.
    uint32_t perPrimitive = type == D3DPT_TRIANGLELIST ? 3 : type == D3DPT_LINELIST ? 2 : 1;
    uint32_t vertexCount  = type == D3DPT_LINESTRIP ? count + 1 : count * perPrimitive;
    // The vertices are copied because the caller's memory need only last for the call. Six
    // vertices with a stride of 24 bytes give 6 * 24 / 4 = 36 floats. The product is taken in
    // size_t so that it does not wrap at 32 bits on 64-bit builds.
    std::vector<float> floats(size_t(vertexCount) * stride / 4);
    if (!floats.empty())
        std::memcpy(floats.data(), vertices, floats.size() * 4);
    // Raw bytes are kept as floats, so a packed colour in a vertex has to be copied back to an
    // integer before it is compared.
    drawnVertices.push_back(std::move(floats));
    return Log("DrawPrimitiveUP", Words({type, count, stride}));
}

// Swapping empties the log as it is handed over, so the next Take returns only what was called
// since. Programs, drawn vertices and constants are not cleared.
std::vector<std::string> Dx9Recorder::Take() {
    std::vector<std::string> out;
    out.swap(calls);
    return out;
}

// Compares the start of the whole line, so "SetTexture" also finds SetTextureStageState. Adding
// the bracket, as in "SetTexture(", limits it to the one call. The log itself is left in place.
std::vector<std::string> Dx9Recorder::Matching(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& call : calls)
        if (call.compare(0, prefix.size(), prefix) == 0)
            out.push_back(call);
    return out;
}

// Unlike Matching, this compares the full call name up to the bracket. Lines keep the order in
// which they were called, not the order of names.
std::vector<std::string> Dx9Recorder::Only(std::initializer_list<const char*> names) const {
    std::vector<std::string> out;
    for (const std::string& call : calls) {
        std::string name = call.substr(0, call.find('('));
        for (const char* n : names)
            if (name == n) {
                out.push_back(call);
                // Leaving the loop at the first hit keeps a line from being added twice when a
                // name is listed twice.
                break;
            }
    }
    return out;
}

namespace {

// Splits a register token into its type, in bits 28 to 30, and its number, in the low 11 bits, and
// writes the names vertex shaders use. The token 0x90E40001 has type 1 and number 1 and gives
// "v1".
std::string RegName(uint32_t token) {
    uint32_t type = (token >> 28) & 7, num = token & 0x7FF;
    switch (type) {
    case 0:
        return "r" + std::to_string(num);
    case 1:
        return "v" + std::to_string(num);
    case 2:
        // Bit 13 marks a constant addressed through a0.x; the number is then an offset added to
        // that register.
        return (token & 0x2000) ? "c[a0.x+" + std::to_string(num) + "]" : "c" + std::to_string(num);
    case 3:
        return "a" + std::to_string(num);
    case 4:
        return num == 0 ? "oPos" : num == 1 ? "oFog" : "oPts";
    case 5:
        return "oD" + std::to_string(num);
    case 6:
        return "oT" + std::to_string(num);
    default:
        return "?" + std::to_string(num);
    }
}

std::string DstText(uint32_t token) {
    // Bits 16 to 19 are the write mask, x lowest. A full mask is left out, as in assembly text, so
    // 0x800F0000 gives "r0" and 0x80070000 gives "r0.xyz".
    uint32_t    mask = (token >> 16) & 0xF;
    std::string text = RegName(token);
    if (mask != 0xF) {
        text += ".";
        for (uint32_t c = 0; c < 4; ++c)
            if (mask & (1u << c))
                text += "xyzw"[c];
    }
    return text;
}

std::string SrcText(uint32_t token) {
    // The swizzle has two bits for each component, the first component lowest. 0xE4 is the plain
    // x, y, z, w order and is left out.
    uint32_t    swz  = (token >> 16) & 0xFF;
    std::string text = ((token & 0x01000000) ? "-" : "") + RegName(token);
    if (swz != 0xE4) {
        text += ".";
        // These four values repeat one component, so a single letter is enough: 0xAA & 3 = 2 gives
        // ".z". Others are written in full, so 0x1B gives ".wzyx".
        if (swz == 0x00 || swz == 0x55 || swz == 0xAA || swz == 0xFF)
            text += "xyzw"[swz & 3];
        else
            for (uint32_t c = 0; c < 4; ++c)
                text += "xyzw"[(swz >> (2 * c)) & 3];
    }
    return text;
}

}  // namespace

// Walks the tokens one instruction at a time and gives one line for each. Operands are read
// without a length check, so the vector must hold whole instructions, such as a program stored by
// Dx9ProgramTokens.
std::vector<std::string> Dx9Disassemble(const std::vector<uint32_t>& tokens) {
    // Maps an opcode to its name and its number of source operands. The number decides how far the
    // walk moves, so a wrong one would shift all the lines after it.
    static const std::map<uint32_t, std::pair<const char*, uint32_t>> kOps = {
        {1, {"mov", 1}},  {2, {"add", 2}},  {4, {"mad", 3}},  {5, {"mul", 2}},
        {6, {"rcp", 1}},  {7, {"rsq", 1}},  {8, {"dp3", 2}},  {9, {"dp4", 2}},
        {10, {"min", 2}}, {11, {"max", 2}}, {12, {"slt", 2}}, {20, {"m4x4", 2}},
        {21, {"m4x3", 2}}, {23, {"m3x3", 2}},
    };
    static const std::map<uint32_t, const char*> kUsage = {
        {0, "position"}, {2, "blendindices"}, {3, "normal"}, {5, "texcoord"},
        {6, "tangent"},  {7, "binormal"},     {10, "color"},
    };
    std::vector<std::string> out;
    // Starts at 1 because the first token is the version and not an instruction. It stops at the
    // end token or, if there is none, at the end of the vector.
    for (size_t i = 1; i < tokens.size() && tokens[i] != 0x0000FFFF;) {
        uint32_t op = tokens[i++] & 0xFFFF;
        // A declaration has a usage word and then the register. The usage is in the low 5 bits and
        // its index in bits 16 to 19, so usage 5 with index 1 on v3 reads "dcl_texcoord1 v3";
        // index 0 is left out.
        if (op == 31) {
            uint32_t usage = tokens[i] & 0x1F, index = (tokens[i] >> 16) & 0xF;
            auto     name  = kUsage.find(usage);
            out.push_back(std::string("dcl_") + (name == kUsage.end() ? "?" : name->second) +
                          (index ? std::to_string(index) : "") + " " + DstText(tokens[i + 1]));
            i += 2;
        } else if (op == 81) {
            // A constant definition has a register followed by four values.
            std::string text = "def " + RegName(tokens[i++]);
            for (uint32_t c = 0; c < 4; ++c) {
                float v;
                // The token holds the float's bits, so they are copied over and not converted as a
                // number.
                std::memcpy(&v, &tokens[i++], 4);
                char buf[32];
                std::snprintf(buf, sizeof(buf), ", %g", double(v));
                text += buf;
            }
            out.push_back(text);
        } else {
            auto it = kOps.find(op);
            // Without a row in kOps the number of operands is not known, so only the opcode word
            // is passed over and the next word is read as an opcode.
            if (it == kOps.end()) {
                out.push_back("op" + std::to_string(op));
                continue;
            }
            // The destination comes first and then the sources, in the order of assembly text, for
            // example "mad r0.xyz, v0, c4, r1".
            std::string text = std::string(it->second.first) + " " + DstText(tokens[i++]);
            for (uint32_t s = 0; s < it->second.second; ++s)
                text += ", " + SrcText(tokens[i++]);
            out.push_back(text);
        }
    }
    return out;
}

// ---- Buffers, cube textures, surfaces and frames ----------------------------------------------

namespace {

// A vertex or index buffer with memory behind its lock.
template <class Base>
class RecordedBuffer final : public Base {
public:
    // The name joins the kind and the id, as in "vb3", and is what the log shows. The memory
    // starts as zeros, whereas surfaces start with the recorder's fillByte.
    RecordedBuffer(Dx9Recorder* owner, const char* kind, uint32_t length)
        : m_owner(owner), m_name(kind + std::to_string(owner->NextObjectId())), m_bits(length) {
        ++*m_owner->LiveObjectCounter();
    }
    uint32_t Release() override {
        // Buffers log their release, which surfaces and textures do not. The name is shared with
        // the device's Release, so both take from the same scripted queue. The first Release frees
        // the buffer.
        m_owner->Log("Release", m_name);
        --*m_owner->LiveObjectCounter();
        delete this;
        return 0;
    }
    Dx9Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override {
        *data = nullptr;
        Dx9Result result =
            m_owner->Log("Lock", m_name + ", " + Words({offset, size}) + ", " + Hex(flags));
        if (Dx9Failed(result))
            return result;
        // The sum is taken in 64 bits so that it cannot wrap: offset 0xFFFFFFFF with size 2 would
        // come out as 1 in 32 bits and pass. A size of 0 is accepted, so offset 0 with size 0
        // gives the start of the buffer.
        if (uint64_t(offset) + size > m_bits.size())
            return D3DERR_INVALIDCALL;
        *data = m_bits.data() + offset;
        return result;
    }
    Dx9Result Unlock() override { return m_owner->Log("Unlock", m_name); }
    const std::string& Name() const { return m_name; }
    const std::vector<uint8_t>& Bits() const { return m_bits; }

private:
    ~RecordedBuffer() override = default;
    Dx9Recorder*         m_owner;
    std::string          m_name;
    std::vector<uint8_t> m_bits;
};

// Null gives "s0". SetRenderTarget and SetDepthStencilSurface test for null themselves and write
// "-" instead.
std::string SurfaceName(const Dx9Surface* s) {
    return "s" + std::to_string(Dx9RecorderObjectId(s));
}

// Order is left, top, right, bottom. Coordinates are converted to unsigned, so a negative one
// appears as a very large number.
std::string RectText(const Dx9Rect* r) {
    return r ? Words({uint32_t(r->left), uint32_t(r->top), uint32_t(r->right), uint32_t(r->bottom)})
             : "all";
}

}  // namespace

// Null is written as "-", so unbinding a buffer is easy to see in the log. As with the id
// functions, the buffer must come from a recorder.
std::string Dx9RecorderBufferName(const Dx9VertexBuffer* buffer) {
    return buffer ? static_cast<const RecordedBuffer<Dx9VertexBuffer>*>(buffer)->Name() : "-";
}

std::string Dx9RecorderBufferName(const Dx9IndexBuffer* buffer) {
    return buffer ? static_cast<const RecordedBuffer<Dx9IndexBuffer>*>(buffer)->Name() : "-";
}

// Shows the buffer's present contents without a lock or a log line. Null is not accepted, and the
// reference ends with the buffer.
const std::vector<uint8_t>& Dx9RecorderBufferBits(const Dx9VertexBuffer* buffer) {
    return static_cast<const RecordedBuffer<Dx9VertexBuffer>*>(buffer)->Bits();
}

const std::vector<uint8_t>& Dx9RecorderBufferBits(const Dx9IndexBuffer* buffer) {
    return static_cast<const RecordedBuffer<Dx9IndexBuffer>*>(buffer)->Bits();
}

// The memory can be written as well as read, so a test can put pixels into a render target and
// then see them arrive through GetRenderTargetData.
std::vector<uint8_t>& Dx9RecorderSurfaceBits(Dx9Surface* surface) {
    return static_cast<RecordedSurface*>(surface)->Bits();
}

// The level is not checked against the texture's count, so the caller must keep it in range.
const std::vector<uint8_t>& Dx9RecorderTextureBits(const Dx9Texture* texture, uint32_t level) {
    return static_cast<const RecordedTexture*>(texture)->Bits(level);
}

Dx9Result Dx9Recorder::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage,
                                         uint32_t format, uint32_t pool, Dx9Texture** texture) {
    *texture         = nullptr;
    Dx9Result result = Log("CreateCubeTexture", Words({edge, levels}) + ", " + Hex(usage) + ", " +
                                                    Words({format, pool}));
    // The edge serves as both width and height, and the 6 makes the texture keep six faces, each
    // with its own chain of levels.
    if (!Dx9Failed(result))
        *texture = new RecordedTexture(this, edge, edge, levels, usage, format, pool, 6);
    return result;
}

Dx9Result Dx9Recorder::UpdateTexture(Dx9Texture* source, Dx9Texture* destination) {
    Dx9Result result = Log("UpdateTexture", "t" + std::to_string(Dx9RecorderObjectId(source)) +
                                                ", t" + std::to_string(Dx9RecorderObjectId(destination)));
    // A null texture is logged as t0 and the copy is left out, while the result stays as Log gave
    // it.
    if (!Dx9Failed(result) && source && destination)
        static_cast<RecordedTexture*>(destination)->CopyFrom(*static_cast<RecordedTexture*>(source));
    return result;
}

Dx9Result Dx9Recorder::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf,
                                          uint32_t pool, Dx9VertexBuffer** buffer) {
    *buffer          = nullptr;
    Dx9Result result = Log("CreateVertexBuffer", Words({length}) + ", " + Hex(usage) + ", " + Words({fvf, pool}));
    if (!Dx9Failed(result))
        *buffer = new RecordedBuffer<Dx9VertexBuffer>(this, "vb", length);
    return result;
}

Dx9Result Dx9Recorder::CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format,
                                         uint32_t pool, Dx9IndexBuffer** buffer) {
    *buffer          = nullptr;
    Dx9Result result = Log("CreateIndexBuffer", Words({length}) + ", " + Hex(usage) + ", " + Words({format, pool}));
    if (!Dx9Failed(result))
        *buffer = new RecordedBuffer<Dx9IndexBuffer>(this, "ib", length);
    return result;
}

Dx9Result Dx9Recorder::EvictManagedResources() {
    return Log("EvictManagedResources", "");
}

Dx9Result Dx9Recorder::CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format,
                                          uint32_t multisample, uint32_t quality, uint32_t lockable,
                                          Dx9Surface** surface) {
    *surface         = nullptr;
    // The lockable flag appears only in the log; the surface can be locked whatever its value.
    Dx9Result result = Log("CreateRenderTarget", Words({width, height, format, multisample, quality, lockable}));
    if (!Dx9Failed(result))
        *surface = new RecordedSurface(this, {format, 1, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                                              multisample, quality, width, height});
    return result;
}

Dx9Result Dx9Recorder::CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format,
                                                 uint32_t multisample, uint32_t quality,
                                                 uint32_t discard, Dx9Surface** surface) {
    *surface         = nullptr;
    Dx9Result result =
        Log("CreateDepthStencilSurface", Words({width, height, format, multisample, quality, discard}));
    // The discard flag is not stored, so the description returned by GetDesc does not show it.
    if (!Dx9Failed(result))
        *surface = new RecordedSurface(this, {format, 1, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT,
                                              multisample, quality, width, height});
    return result;
}

Dx9Result Dx9Recorder::CreateOffscreenPlainSurface(uint32_t width, uint32_t height,
                                                   uint32_t format, uint32_t pool,
                                                   Dx9Surface** surface) {
    *surface         = nullptr;
    Dx9Result result = Log("CreateOffscreenPlainSurface", Words({width, height, format, pool}));
    if (!Dx9Failed(result))
        *surface = new RecordedSurface(this, {format, 1, 0, pool, 0, 0, width, height});
    return result;
}

// Nothing is scaled and no part is cut out: the rectangles and filter are only logged, and the
// whole memory is copied when both surfaces have the same number of bytes. With different sizes
// the destination stays as it was and the result is still the one from Log.
Dx9Result Dx9Recorder::StretchRect(Dx9Surface* source, const Dx9Rect* sourceRect,
                                   Dx9Surface* destination, const Dx9Rect* destinationRect,
                                   uint32_t filter) {
    Dx9Result result = Log("StretchRect", SurfaceName(source) + ", " + RectText(sourceRect) + ", " +
                                              SurfaceName(destination) + ", " +
                                              RectText(destinationRect) + ", " + std::to_string(filter));
    // Both references are taken before the result is looked at, so both surfaces must be real ones
    // even when the call is scripted to fail.
    auto& from = Dx9RecorderSurfaceBits(source);
    auto& to   = Dx9RecorderSurfaceBits(destination);
    if (!Dx9Failed(result) && from.size() == to.size())
        to = from;
    return result;
}

Dx9Result Dx9Recorder::GetRenderTargetData(Dx9Surface* renderTarget, Dx9Surface* destination) {
    Dx9Result result =
        Log("GetRenderTargetData", SurfaceName(renderTarget) + ", " + SurfaceName(destination));
    auto& from = Dx9RecorderSurfaceBits(renderTarget);
    auto& to   = Dx9RecorderSurfaceBits(destination);
    // Sizes are compared in bytes, not by width, height or format, and the bytes are copied as
    // they are without conversion.
    if (!Dx9Failed(result) && from.size() == to.size())
        to = from;
    return result;
}

Dx9Result Dx9Recorder::SetRenderTarget(uint32_t index, Dx9Surface* surface) {
    // The target is only logged. The recorder does not remember it, and no reference to the
    // surface is taken, so the caller's Release may still free it.
    return Log("SetRenderTarget", std::to_string(index) + ", " + (surface ? SurfaceName(surface) : "-"));
}

Dx9Result Dx9Recorder::SetDepthStencilSurface(Dx9Surface* surface) {
    return Log("SetDepthStencilSurface", surface ? SurfaceName(surface) : "-");
}

void Dx9Recorder::GetGammaRamp(uint32_t swapChain, Dx9GammaRamp* ramp) {
    // The method returns nothing, so a scripted result cannot reach the caller; the ramp is filled
    // in every time with the one last set.
    Log("GetGammaRamp", std::to_string(swapChain));
    *ramp = gammaRamp;
}

void Dx9Recorder::SetGammaRamp(uint32_t swapChain, uint32_t flags, const Dx9GammaRamp* ramp) {
    // The flags are logged but the 256-entry tables are not, so a test has to look at gammaRamp to
    // see the values.
    Log("SetGammaRamp", Words({swapChain, flags}));
    gammaRamp = *ramp;
}

Dx9Result Dx9Recorder::SetStreamSource(uint32_t stream, Dx9VertexBuffer* buffer, uint32_t offset,
                                       uint32_t stride) {
    // Gives lines such as "SetStreamSource(0, vb3, 0, 24)". The buffer is not kept, so releasing
    // it while it is bound is not noticed here.
    return Log("SetStreamSource", std::to_string(stream) + ", " + Dx9RecorderBufferName(buffer) +
                                      ", " + Words({offset, stride}));
}

Dx9Result Dx9Recorder::SetIndices(Dx9IndexBuffer* buffer) {
    return Log("SetIndices", Dx9RecorderBufferName(buffer));
}

Dx9Result Dx9Recorder::DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t count) {
    // No vertices are fetched, so the buffer contents at the time of the draw are not recorded,
    // unlike in DrawPrimitiveUP.
    return Log("DrawPrimitive", Words({type, startVertex, count}));
}

Dx9Result Dx9Recorder::DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t minIndex,
                                            uint32_t vertexCount, uint32_t startIndex,
                                            uint32_t count) {
    // The base vertex is signed and is written on its own: through Words, which takes unsigned
    // numbers, -4 would read 4294967292.
    return Log("DrawIndexedPrimitive", std::to_string(type) + ", " + std::to_string(baseVertex) +
                                           ", " + Words({minIndex, vertexCount, startIndex, count}));
}

Dx9Result Dx9Recorder::SetViewport(const Dx9Viewport* v) {
    // The corner and size are whole numbers, while the depth range goes through Floats, so a usual
    // viewport ends in ", 0, 1".
    return Log("SetViewport", Words({v->x, v->y, v->width, v->height}) + ", " + Floats(&v->minZ, 1) +
                                  ", " + Floats(&v->maxZ, 1));
}

Dx9Result Dx9Recorder::SetClipPlane(uint32_t index, const float plane[4]) {
    return Log("SetClipPlane", std::to_string(index) + ", " + Floats(plane, 4));
}
