/*
 * Keeps a table of display figures, made on demand, and turns the orders to dress, place and
 * remove them into composite and model calls. Dressing builds a new composite and queues its
 * pieces; those whose files are there go on at once, and the render pass tries the rest again.
 * Position and facing outlive a removal or a new dressing, so placing may come before or after
 * dressing. The clear drops the records whole.
 */
#include "Client/AgentView/AvMannequin.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvCharEventStandIn.h"
#include "Client/AgentView/AvCharStandIn.h"
#include "Client/AgentView/AvSteps.h"
#include "Client/AgentView/AvUtil.h"
#include "Client/Composite/CpsApi.h"
#include "Client/Composite/CpsData.h"
#include "Client/Composite/CpsPlayer.h"
#include "Client/Download/DnApi.h"
#include "Engine/Model/MdlAnimModel.h"

namespace {

// A piece waits for its files: a composite item set before the archive
// holds its geometry is left without it, and nothing builds it again when
// the geometry comes.
struct MnqPiece {
    uint32_t              compositeId = 0, colour = 0, dye = 0;
    std::vector<uint32_t> files;
};

struct Mannequin {
    Vec2                  facing    = {1, 0};
    Vec3                  position  = {};
    HComposite            composite = nullptr;
    HModel                model     = nullptr;
    // Pieces not yet set on the composite; a piece leaves the list in the step that sets it.
    std::vector<MnqPiece> waiting;
};

// Made on first use.
std::array<std::unique_ptr<Mannequin>, AV_MANNEQUINS> s_mannequins;

bool MnqIndexValid(uint32_t index, const char* what) {
    if (index < AV_MANNEQUINS)
        return true;
    LogMsg(LOG_ERROR, "AgentView: mannequin %u %s: the table holds %u; ignored", index, what, AV_MANNEQUINS);
    return false;
}

// An empty list passes, so a piece whose manifest names no files goes on as soon as there is a
// default archive.
bool MnqFilesPresent(const std::vector<uint32_t>& files) {
    return FileArchiveHasDefault() &&
           std::all_of(files.begin(), files.end(), [](uint32_t id) { return FileIdExists(nullptr, id, 0); });
}

// The pieces whose files are all in the archive go on.
void MnqDressArrived(Mannequin* m) {
    // The predicate itself dresses the figure, and returning true erases the piece, so it is not
    // set a second time.
    std::erase_if(m->waiting, [&](const MnqPiece& p) {
        if (!MnqFilesPresent(p.files))
            return false;
        CompositeSetItem(m->composite, p.compositeId, p.colour, p.dye);
        return true;
    });
}

// Leaves position and facing alone for the next dressing. The pointers are nulled, so releasing
// twice does no harm.
void MnqRelease(Mannequin* m) {
    m->waiting.clear();
    if (m->model) {
        ModelClose(m->model);
        m->model = nullptr;
    }
    if (m->composite) {
        CompositeClose(m->composite);
        m->composite = nullptr;
    }
}

void MnqPlace(const Mannequin& m) {
    if (m.model)
        ModelSetPositionFacing(m.model, m.position, {m.facing.x, m.facing.y, 0});
}

}  // namespace

void AvMannequinSet(uint32_t index, uint32_t appearance, uint32_t count, const uint32_t compositeIds[5],
                    const uint32_t colours[5], const uint32_t dyes[5]) {
    // The character client's tests watch the order through the seam.
    uint32_t words[3 + 3 * AV_MANNEQUIN_ITEMS] = {index, appearance, count};
    uint32_t at                                = 3;
    // The report is 18 words: index, appearance and count, then five ids, five colours and five
    // dyes. It goes out before the checks, so refused orders show up in it too.
    for (const uint32_t* list : {compositeIds, colours, dyes})
        for (uint32_t i = 0; i < AV_MANNEQUIN_ITEMS; ++i)
            words[at++] = list[i];
    AvCharStandInReport("AvMannequinSet", at, words);

    if (!MnqIndexValid(index, "dressed"))
        return;
    if (count > AV_MANNEQUIN_ITEMS) {
        LogMsg(LOG_ERROR, "AgentView: mannequin %u dressed with %u pieces; the message carries %u", index, count,
               AV_MANNEQUIN_ITEMS);
        // The lists hold five entries each: a count of 7 becomes 5 here, before the loop and the
        // manifest call below read them.
        count = AV_MANNEQUIN_ITEMS;
    }
    auto& slot = s_mannequins[index];
    if (!slot)
        slot = std::make_unique<Mannequin>();
    Mannequin& m = *slot;
    MnqRelease(&m);
    float scale = 1;
    m.composite = CompositeCreatePlayer(0, 0, appearance, m.position, &m.model, &scale);
    if (!m.composite)
        return;
    for (uint32_t i = 0; i < count; ++i) {
        MnqPiece piece{compositeIds[i], colours[i], dyes[i], {}};
        // One manifest for each piece, so that a piece waits for its own files and not for those
        // of the others.
        CompositeGetManifest(1, &piece.compositeId, &piece.files);
        m.waiting.push_back(std::move(piece));
    }
    MnqDressArrived(&m);
    std::vector<uint32_t> files;
    CompositeGetManifest(count, compositeIds, &files);
    if (!files.empty())
        DnRequestFiles(uint32_t(files.size()), files.data(), AV_MANNEQUIN_DOWNLOAD);
    if (!m.model)
        return;
    MnqPlace(m);
    const int32_t stand = AvModelFindSequence(m.model, AV_MANNEQUIN_SEQUENCE, 0);
    if (stand >= 0)
        ModelPlaySequence(m.model, uint32_t(stand), 0);
    ModelSetScale(m.model, AV_MANNEQUIN_SCALE);
}

void AvMannequinRemove(uint32_t index) {
    AvCharStandInReport("AvMannequinRemove", 1, &index);
    if (!MnqIndexValid(index, "removed"))
        return;
    if (s_mannequins[index])
        MnqRelease(s_mannequins[index].get());
}

void AvMannequinPlace(uint32_t index, const float position[3], float facingX, float facingY) {
    const uint32_t words[6] = {index,
                               AvArgFloat(facingX),
                               AvArgFloat(facingY),
                               AvArgFloat(position[0]),
                               AvArgFloat(position[1]),
                               AvArgFloat(position[2])};
    AvCharStandInReport("AvMannequinPlace", 6, words);
    if (!MnqIndexValid(index, "placed"))
        return;
    auto& slot = s_mannequins[index];
    // Placing may come before the first dressing; the record made here keeps the position and
    // facing until AvMannequinSet builds the model.
    if (!slot)
        slot = std::make_unique<Mannequin>();
    slot->position = {position[0], position[1], position[2]};
    slot->facing   = {facingX, facingY};
    MnqPlace(*slot);
}

HModel AvMannequinGetModel(uint32_t index) {
    return index < AV_MANNEQUINS && s_mannequins[index] ? s_mannequins[index]->model : nullptr;
}

void AvMannequinClear() {
    for (auto& slot : s_mannequins)
        if (slot) {
            MnqRelease(slot.get());
            slot.reset();
        }
}

void AvMannequinRender(float, TArray<HGrModel>* renderList) {
    const Vec3 eye = AvGetCameraPos();
    for (const auto& slot : s_mannequins) {
        if (!slot || !slot->model)
            continue;
        // Stands before the distance test, so a figure out of range is dressed as well once its
        // files come.
        if (!slot->waiting.empty())
            MnqDressArrived(slot.get());
        const float dx = slot->position.x - eye.x, dy = slot->position.y - eye.y, dz = slot->position.z - eye.z;
        // Compares squares to spare the root: 3000 off in x and 4000 in y give 25000000, exactly
        // the range squared, and the figure is not drawn.
        if (dx * dx + dy * dy + dz * dz < AV_MANNEQUIN_RANGE * AV_MANNEQUIN_RANGE)
            AvModelUpdateInto(slot->model, 0, renderList);
    }
}
