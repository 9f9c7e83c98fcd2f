#include "Engine/Gr/Dx9/Dx9Fvf.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Context.h"
#include "Engine/Gr/GrFvf.h"

uint32_t IDxFvfFromGrFvf(uint32_t grFvf) {
    static const struct {
        uint32_t gr, dx;
    } kTable[] = {
        {GR_FVF_POSITION | GR_FVF_GROUP, D3DFVF_XYZB1 | D3DFVF_LASTBETA_D3DCOLOR},
        {GR_FVF_POSITION, D3DFVF_XYZ},
        {GR_FVF_NORMAL, D3DFVF_NORMAL},
        {GR_FVF_TANGENT, D3DFVF_TANGENT},
        {GR_FVF_BITANGENT, D3DFVF_BITANGENT},
        {GR_FVF_DIFFUSE, D3DFVF_DIFFUSE},
        {GR_FVF_TANGENT_FRAME, D3DFVF_TANGENT_FRAME},
    };
    ASSERTMSG(!(grFvf & GR_FVF_TANGENT_FRAME) ||
                  !(grFvf & (GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT)),
              "!(grfvf & (GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT))");
    uint32_t rest = grFvf & 0xFF, fvf = 0;
    for (const auto& row : kTable)
        if ((rest & row.gr) == row.gr) {
            rest &= ~row.gr;
            fvf |= row.dx;
        }
    ASSERTMSG(!rest, "currFlag");
    return fvf | GR_FVF_TEXCOORD_COUNT(grFvf) << D3DFVF_TEXCOUNT_SHIFT;
}

void IDxFvfSet(Dx9Context* context, uint32_t fvf) {
    if (fvf & (D3DFVF_TANGENT | D3DFVF_BITANGENT | D3DFVF_TANGENT_FRAME))
        return;
    DX9_CHECK(context->device->SetFVF(fvf));
    context->fvf = fvf;
}
