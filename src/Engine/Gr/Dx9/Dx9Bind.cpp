/*
 * Keeps the process's one Direct3D 9 root object and optional DXGI factory, both created through a
 * platform that can be swapped. A load asks the platform for the root object, then for the
 * factory, and builds the adapter list from the two. Users are counted: the last release frees the
 * list and both objects, and the next acquire or IDxBindGetD3d call loads again.
 */
#include "Engine/Gr/Dx9/Dx9Bind.h"

#include <cstdio>

#include "Base/Os/OsModule.h"
#include "Base/Rtl/Assert.h"
#include "Engine/Gr/Dx9/Dx9Enum.h"

namespace {

// The program's platform: the libraries are looked for by name, and on this
// system none is there, so nothing is ever created.
class SystemPlatform final : public Dx9Platform {
public:
    Dx9Direct3D* Direct3DCreate9(uint32_t) override {
        if (!OsLoadLibrary("d3d9.dll"))
            return nullptr;
        // A library of that name would still not be one this build can call.
        return nullptr;
    }
    Dx9Result CreateDxgiFactory(Dx9DxgiFactory** factory) override {
        *factory = nullptr;
        return DX9_FAIL;
    }
    Dx9Result DirectDrawCreate(Dx9DirectDraw** directDraw) override {
        *directDraw = nullptr;
        return DX9_FAIL;
    }
};

struct Binding {
    Dx9Platform*    platform        = nullptr;
    Dx9Direct3D*    d3d             = nullptr;
    Dx9DxgiFactory* dxgi            = nullptr;
    bool            dxgiUnavailable = false;
    uint32_t        refCount        = 0;
};

SystemPlatform s_system;
Binding        s_bind;

Dx9Platform* Platform() {
    return s_bind.platform ? s_bind.platform : &s_system;
}

bool Load() {
    if (!s_bind.d3d) {
        s_bind.d3d = Platform()->Direct3DCreate9(D3D_SDK_VERSION);
        if (!s_bind.d3d)
            return false;
        // DXGI is optional: a failed call or a null factory is noted in dxgiUnavailable, and
        // loading goes on.
        if (!s_bind.dxgi && !s_bind.dxgiUnavailable) {
            Dx9DxgiFactory* factory = nullptr;
            if (Dx9Failed(Platform()->CreateDxgiFactory(&factory)) || !factory)
                s_bind.dxgiUnavailable = true;
            else
                s_bind.dxgi = factory;
        }
    }
    IDxEnumAdapters(s_bind.d3d, s_bind.dxgi);
    return true;
}

void Unload() {
    // The adapter list goes first because it was built from the two objects released below.
    IDxEnumFree();
    if (s_bind.d3d) {
        s_bind.d3d->Release();
        s_bind.d3d = nullptr;
    }
    if (s_bind.dxgi) {
        s_bind.dxgi->Release();
        s_bind.dxgi = nullptr;
    }
    s_bind.dxgiUnavailable = false;
}

}  // namespace

void IDxCheckFailed(Dx9Result result, const char file[], int line) {
    char text[64];
    // The cast prints the bit pattern, so a result of -1 reads 0xffffffff.
    std::snprintf(text, sizeof(text), "!FAILED(result), result = 0x%x", uint32_t(result));
    ErrAssert(text, file, line);
}

bool IDxBindAcquire() {
    bool loaded = s_bind.d3d || Load();
    ++s_bind.refCount;
    return loaded;
}

void IDxBindRelease() {
    ASSERTMSG(s_bind.refCount, "m_refCount");
    if (!--s_bind.refCount)
        Unload();
}

Dx9Direct3D* IDxBindGetD3d() {
    if (!s_bind.d3d)
        Load();
    return s_bind.d3d;
}

Dx9Platform* IDxBindGetPlatform() {
    return Platform();
}

uint32_t IDxBindUsers() {
    return s_bind.refCount;
}

void IDxBindSetPlatform(Dx9Platform* platform) {
    ASSERTMSG(!s_bind.refCount, "!m_refCount");
    // Having no users does not mean nothing is loaded: IDxBindGetD3d loads without counting one,
    // so objects of the old platform may still be held here.
    Unload();
    s_bind.platform = platform;
}
