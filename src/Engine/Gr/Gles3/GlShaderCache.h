// The GL shaders of one GL ES context, each translated and compiled once and
// kept for the context's life: material shader programs registered by
// content and shared between materials, vertex programs written for a key of
// draw states and a vertex format, fragment shaders written for a pass's
// texture-stage states, and magenta defaults that stand in wherever a
// translation or compilation fails.
#pragma once
#include <cstdint>

#include "Engine/Gr/Dx9/Dx9ShaderCache.h"
#include "Engine/Gr/Dx9/Dx9ShaderData.h"
#include "Engine/Gr/Gles3/GlBind.h"
#include "Engine/Gr/Gles3/GlShaderGlsl.h"

struct GlContext;
class GlShaderCache;

GlShaderCache* IGlShaderCacheCreate(GlContext* context);
// Deletes every GL shader it made and the default program.
void IGlShaderCacheDestroy(GlShaderCache* cache);

// Takes a reference to the entry of an equal record, made when new; the id
// is stable while referenced, and a released id goes to the next new record.
uint32_t IGlShaderCacheRegister(GlShaderCache* cache, const DxShaderData& data);
void     IGlShaderCacheRelease(GlShaderCache* cache, uint32_t id);

// The fragment shaders of one pixel program or one pass's stage blocks under
// one pair of masks: one GL shader per set of ending parts (GL_EPILOGUE_*),
// each made on first use. Owned by the cache, stable while the record lives.
struct GlFragmentVariants;

// The variants of a registered pixel program for the stages' flip and
// projection masks, with the record's constant map.
GlFragmentVariants* IGlShaderCachePixelVariants(GlShaderCache* cache, const DxConstMap** constMap,
                                                uint32_t pixelShaderId, uint32_t flipMask,
                                                uint32_t projectionMask);
// The variants of a pass's stage blocks (see IGlShaderGenTssText).
GlFragmentVariants* IGlShaderCacheStageVariants(GlShaderCache* cache, uint32_t flipMask,
                                                uint32_t projectionMask, uint32_t colorFlags,
                                                uint32_t stageFlags, uint32_t wordCount,
                                                const uint32_t* words);
// The variant with the given ending parts; the magenta default when it does
// not translate or compile.
GLuint IGlShaderCacheGetVariant(GlShaderCache* cache, GlFragmentVariants* variants,
                                uint32_t epilogue);

// The same in one call.
GLuint IGlShaderCacheGetPixelShader(GlShaderCache* cache, const DxConstMap** constMap,
                                    uint32_t pixelShaderId, uint32_t flipMask,
                                    uint32_t projectionMask, uint32_t epilogue = GL_EPILOGUE_ALL);
GLuint IGlShaderCacheGetStageShader(GlShaderCache* cache, uint32_t flipMask,
                                    uint32_t projectionMask, uint32_t colorFlags,
                                    uint32_t stageFlags, uint32_t wordCount, const uint32_t* words,
                                    uint32_t epilogue = GL_EPILOGUE_ALL);
// For data id -1 a program generated for the key, simplified while GL
// refuses it; a registered vertex program otherwise. The default vertex
// shader when nothing else compiles.
GLuint IGlShaderCacheGetVertexShader(GlShaderCache* cache, const DxConstMap** constMap,
                                     uint32_t vertexShaderId, uint32_t key, uint32_t fvf,
                                     uint32_t texGenCount, const uint32_t* texGen,
                                     uint32_t boneLimit);
// Whether a registered program translates and compiles (a vertex program
// for the position-only format).
bool IGlShaderCacheIsUsable(GlShaderCache* cache, uint32_t id);

GLuint IGlShaderCacheGetDefaultFragmentShader(GlShaderCache* cache);
GLuint IGlShaderCacheGetDefaultVertexShader(GlShaderCache* cache);
GLuint IGlShaderCacheGetDefaultProgram(GlShaderCache* cache);

// Links a vertex and a fragment shader; 0 when GL refuses.
GLuint IGlShaderLinkProgram(GLuint vertexShader, GLuint fragmentShader);

// The graphics core's registry of material constant names, used for the maps.
void IGlShaderCacheSetConstRegistry(GlShaderCache* cache,
                                    uint32_t (*reg)(const char* name, uint32_t registers));
