/*
 * Slips a wrapped callback table into the command that creates a back end's context, then records
 * what the back end pulls through it. Entry patches the command stream and forwards it to the real
 * entry; the back end later calls the wrappers, which let the core answer first and then pass the
 * result to the Note methods. Those store one text key per object id, which Texture and Geoset
 * look up. The wrappers and Entry find their object through s_active, so it is set before Entry is
 * installed and cleared after Entry is removed.
 */
#include "support/BackEndContent.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "Base/Rtl/Assert.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Img/ImgFmt.h"

namespace {

// The table holds plain function pointers without a context argument, so the wrappers need a
// global to find their object.
BackEndContent* s_active = nullptr;
// Static because the back end is given its address and may keep it after the creating call
// returns.
DdiCallbacks    s_wrapped{};

void Blt(uint32_t textureId, void* dst, uint32_t dstFormat, uint32_t dstPitch, uint32_t level) {
    s_active->Core().DdiTextureBlt(textureId, dst, dstFormat, dstPitch, level);
    // The key covers the first level, so pulls of smaller levels add nothing. NoteTexture reads
    // through the unwrapped core table and does not come back here.
    if (level == 0)
        s_active->NoteTexture(textureId);
}

void BltRect(uint32_t textureId, void* const* dstLevels, uint32_t dstFormat, const uint32_t position[2],
             const uint32_t dimensions[2], const uint32_t* pitches, const uint32_t rect[4], uint32_t levelCount) {
    s_active->Core().DdiTextureBltRect(textureId, dstLevels, dstFormat, position, dimensions, pitches, rect,
                                       levelCount);
    // Even a small rectangle has the whole first level read again, so the key follows the
    // texture's present contents.
    s_active->NoteTexture(textureId);
}

void CubeBlt(uint32_t textureId, uint32_t face, void* dst, uint32_t dstFormat, uint32_t dstPitch,
             uint32_t level) {
    s_active->Core().DdiTextureCubeBlt(textureId, face, dst, dstFormat, dstPitch, level);
    // NoteTexture reads the six faces itself, so one note at face 5 replaces six.
    if (face == 5 && level == 0)
        s_active->NoteTexture(textureId);
}

void GetVertices(uint32_t geosetId, uint32_t* vertexCount, const void** vertices, uint32_t* fvf) {
    s_active->Core().GrGeosetDdiGetVertices(geosetId, vertexCount, vertices, fvf);
    // The core has filled in the outputs by now, so the caller must pass real pointers for them.
    s_active->NoteVertices(geosetId, *vertexCount, *vertices, *fvf);
}

void GetIndices(uint32_t geosetId, uint32_t* indexCount, const uint16_t** indices, uint32_t* vertexCount) {
    s_active->Core().GrGeosetDdiGetIndices(geosetId, indexCount, indices, vertexCount);
    s_active->NoteIndices(geosetId, *indexCount, *indices);
}

// The back end's entry, with the context's creation handed the wrapped table.
uint32_t Entry(uint32_t deviceIndex, uint32_t bytes, const void* stream) {
    const auto*          data = static_cast<const uint8_t*>(stream);
    std::vector<uint8_t> copy;
    // Walks the commands by the size in each header, and stops where a whole header no longer
    // fits. Headers are copied out because the stream need not be aligned for them.
    for (uint32_t at = 0; data && at + sizeof(DdiCommand) <= bytes;) {
        DdiCommand hdr;
        std::memcpy(&hdr, data + at, sizeof(hdr));
        // A size below the header's is malformed, and a size of 0 would keep the loop in place for
        // ever.
        if (hdr.bytes < sizeof(hdr))
            break;
        if (hdr.type == DDI_CMD_CREATE_CONTEXT && hdr.bytes >= sizeof(DdiCmdCreateContext)) {
            // The caller's stream is const, so it is copied at the first creation command and
            // patched there. Offsets are the same in both, and a later creation command patches
            // the same copy.
            if (copy.empty())
                copy.assign(data, data + bytes);
            DdiCmdCreateContext create;
            std::memcpy(&create, copy.data() + at, sizeof(create));
            create.callbacks = &s_wrapped;
            std::memcpy(copy.data() + at, &create, sizeof(create));
        }
        at += hdr.bytes;
    }
    // A stream without a creation command goes on as it came, uncopied.
    return s_active->Forward(deviceIndex, bytes, copy.empty() ? stream : copy.data());
}

std::string Crc(const void* bytes, size_t count) {
    char text[16];
    std::snprintf(text, sizeof(text), "%08lx",
                  static_cast<unsigned long>(crc32(crc32(0, nullptr, 0), static_cast<const Bytef*>(bytes),
                                                   uInt(count))));
    return text;
}

std::string Lookup(const std::map<uint32_t, std::string>& keys, uint32_t id) {
    auto found = keys.find(id);
    return found == keys.end() ? std::string() : found->second;
}

}  // namespace

BackEndContent::BackEndContent(uint32_t interfaceId) : m_interfaceId(interfaceId) {
    ASSERTMSG(!s_active, "one BackEndContent at a time");
    s_active                         = this;
    m_core                           = *GrDeviceGetCallbacks();
    // Starts as a full copy, so services not replaced below go straight to the core.
    s_wrapped                        = m_core;
    s_wrapped.DdiTextureBlt          = Blt;
    s_wrapped.DdiTextureBltRect      = BltRect;
    s_wrapped.DdiTextureCubeBlt      = CubeBlt;
    s_wrapped.GrGeosetDdiGetVertices = GetVertices;
    s_wrapped.GrGeosetDdiGetIndices  = GetIndices;
    // Installed last, when the table and s_active are ready for a call; the entry it replaces is
    // kept for Forward.
    m_previous                       = GrDeviceSetDdiProc(interfaceId, Entry);
}

BackEndContent::~BackEndContent() {
    // The entry goes back before s_active is cleared, since Entry dereferences it. The wrappers do
    // as well, so a device made under this object must pull no texture or geoset afterwards.
    GrDeviceSetDdiProc(m_interfaceId, m_previous);
    s_active = nullptr;
}

uint32_t BackEndContent::Forward(uint32_t deviceIndex, uint32_t bytes, const void* stream) const {
    return m_previous(deviceIndex, bytes, stream);
}

std::string BackEndContent::Texture(uint32_t textureId) const {
    return Lookup(m_textures, textureId);
}

std::string BackEndContent::Geoset(uint32_t geosetId) const {
    const std::string vertices = Lookup(m_vertices, geosetId), indices = Lookup(m_indices, geosetId);
    // Empty when neither half was taken; with one half missing, the comma still shows which one it
    // is.
    return vertices.empty() && indices.empty() ? std::string() : vertices + ", " + indices;
}

void BackEndContent::NoteTexture(uint32_t textureId) {
    uint32_t dims[2] = {0, 0}, levels = 0, flags = 0;
    m_core.DdiTextureGetInfo(textureId, dims, &levels, &flags);
    const uint32_t type  = m_core.DdiTextureGetType(textureId);
    // Four bytes per ARGB texel. A 2 x 2 texture has a pitch of 8 but gets a 64-byte buffer, room
    // for the 4 x 4 placeholder.
    const uint32_t pitch = dims[0] * 4;
    // A texture without data copies as the placeholder block, 4 x 4 texels
    // even when the texture is smaller.
    std::vector<uint8_t> argb(size_t(std::max(pitch, 16u)) * std::max(dims[1], 4u));
    std::string          crcs;
    for (uint32_t face = 0; face < (type == DDI_TEXTURE_CUBE ? 6u : 1u); ++face) {
        if (type == DDI_TEXTURE_CUBE)
            m_core.DdiTextureCubeBlt(textureId, face, argb.data(), GR_FORMAT_ARGB_8888, pitch, 0);
        else
            m_core.DdiTextureBlt(textureId, argb.data(), GR_FORMAT_ARGB_8888, pitch, 0);
        // Just the texture's own size is summed, 16 bytes for 2 x 2, not the spare room in the
        // buffer. A cube's key ends in six sums, in face order.
        crcs += " " + Crc(argb.data(), size_t(pitch) * dims[1]);
    }
    // The longest text, with 10-digit numbers throughout, is 53 characters.
    char key[64];
    std::snprintf(key, sizeof(key), "%s%ux%u levels %u argb crc", type == DDI_TEXTURE_CUBE ? "cube " : "", dims[0],
                  dims[1], levels);
    m_textures[textureId] = key + crcs;
}

void BackEndContent::NoteVertices(uint32_t geosetId, uint32_t count, const void* vertices, uint32_t fvf) {
    char key[48];
    std::snprintf(key, sizeof(key), "%u vertices fvf 0x%x crc ", count, fvf);
    // The vertex size follows from the format, so count and fvf must describe the same data. The
    // sum is taken at once and the pointer is not kept.
    m_vertices[geosetId] = key + Crc(vertices, size_t(count) * GrFvfGetVertexSize(fvf));
}

void BackEndContent::NoteIndices(uint32_t geosetId, uint32_t count, const uint16_t* indices) {
    // Indices are 16 bits each, so 36 of them are summed as 72 bytes.
    m_indices[geosetId] = std::to_string(count) + " indices crc " + Crc(indices, size_t(count) * 2);
}
