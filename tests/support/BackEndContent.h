// What each texture and geoset held when a back end took it from the
// graphics core, as keys that do not depend on the object's id (two scenes
// made one after the other number their objects differently) or on the
// format the back end chose (Direct3D 9 takes DXT blocks as they are, GL ES
// their decoded texels). A texture's key: its size, level count and a CRC of
// its first level as the core converts it to ARGB 8888, taken when the back
// end pulls the first level (or a rectangle of a texture already made). A
// geoset's: its vertex format and count and a CRC of its vertices, and its
// index count and a CRC of its indices, taken when the back end pulls them.
// Nothing is read back at draw time.
//
// It stands in front of one interface's entry and hands the back end a copy
// of the callback table whose services note the keys; it must be made before
// the device. One at a time.
//
//   BackEndContent content(GR_INTERFACE_GLES);
//   HGrDevice device = GrDeviceCreate(GR_INTERFACE_GLES, 0, nullptr);
//   ... draw ...
//   content.Texture(id);   // "256x256 levels 9 argb crc 89abcdef"
//   content.Geoset(id);    // "24 vertices fvf 0x112 crc 01234567, 36 indices crc 89abcdef"
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "Engine/Gr/GrDdi.h"

class BackEndContent {
public:
    explicit BackEndContent(uint32_t interfaceId);
    ~BackEndContent();
    BackEndContent(const BackEndContent&)            = delete;
    BackEndContent& operator=(const BackEndContent&) = delete;

    // The key of the object as the back end last took it; empty when it never did.
    std::string Texture(uint32_t textureId) const;
    std::string Geoset(uint32_t geosetId) const;

    // Internal: the wrapped table's services report here.
    void                NoteTexture(uint32_t textureId);
    void                NoteVertices(uint32_t geosetId, uint32_t count, const void* vertices, uint32_t fvf);
    void                NoteIndices(uint32_t geosetId, uint32_t count, const uint16_t* indices);
    const DdiCallbacks& Core() const { return m_core; }
    uint32_t            Forward(uint32_t deviceIndex, uint32_t bytes, const void* stream) const;

private:
    uint32_t                        m_interfaceId;
    DdiProc                         m_previous;
    DdiCallbacks                    m_core{};
    std::map<uint32_t, std::string> m_textures, m_vertices, m_indices;
};
