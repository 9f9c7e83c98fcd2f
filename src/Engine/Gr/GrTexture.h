// The texture object behind an HGrTexture, as far as the device reaches it:
// the back-end id of its data and the step that makes its data complete. The
// texture module derives its objects from it.
#pragma once
#include <cstdint>

#include "Base/Rtl/Handle.h"

DECLARE_HANDLE(HGrTexture);
constexpr uint32_t GR_TEXTURE_KEY = HandleKey("grtx");

class CIGrTexture : public HandleObject {
public:
    // The id (type 10) under which back ends know the texture's data.
    virtual uint32_t GetDdiId() const = 0;
    // Loads what is still missing of the data, before a back end reads it at once.
    virtual void MakeComplete() {}
};

// The object of a texture handle, null for a null handle; another kind of handle is fatal.
inline CIGrTexture* IGrTextureFromHandle(HGrTexture texture) {
    return static_cast<CIGrTexture*>(HandleGetObject(HandleRecOf(texture), GR_TEXTURE_KEY));
}
