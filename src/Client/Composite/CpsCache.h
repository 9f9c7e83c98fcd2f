// The shared textures of composites: component textures by file id, with
// half-resolution placeholders while a full file downloads, and the
// hue-shifted skin of each monster class; and the making of monster models.
#pragma once
#include <cstdint>

#include "Engine/Agent/Agent.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Model/MdlApi.h"

enum CompositeCacheMode : uint32_t {
    COMPOSITE_CACHE_FULL = 0,
    // The half-resolution companion (file id + 1).
    COMPOSITE_CACHE_HALF,
    // The full file, or the upscaled companion as a placeholder while the file is not local.
    COMPOSITE_CACHE_PLACEHOLDER,
    // The full file without its top level.
    COMPOSITE_CACHE_NO_TOP,
};

// A new handle to the shared texture; *placeholder (may be null) tells
// whether it stands in for a file still to come.
HGrTexture CompositeCacheGetTexture(uint32_t fileId, uint32_t mode, bool* placeholder);
// Empties both caches, releasing their textures.
void       CompositeCacheClear();
uint32_t   CompositeCacheTextureCount();
uint32_t   CompositeCacheSkinCount();
// The model of a monster agent of the class; null (one log line) when none can be made.
HModel     CompositeCacheCreateMonsterModel(AgentId agent, uint32_t monsterClass, const Vec3& parent);
