// What the sight tests share: the content writer's side files served by name
// through the model file layer, props loaded from a Bloated props chunk, and
// the sight element bloated from them and loaded again.
#pragma once
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Sight/Sight.h"
#include "Engine/Model/ModelMemoryArchive.h"
#include "content/Content.h"
#include "content/ContentModel.h"
#include "content/ContentSight.h"

// Serves the writer's side files (and any added) by path while alive.
struct SightRigSides {
    SightRigSides() {
        for (const ContentSightSide& s : ContentSightSideFiles())
            Add(s.name, s.file);
    }
    void Add(const std::u16string& name, const ContentSideFile& file) {
        ContentBytes bytes;
        ContentSideWrite(file, &bytes);
        archive.paths[name] = bytes;
    }
    ModelMemoryArchive archive;
};

inline std::vector<char16_t> SightRigNameList(const std::vector<std::u16string>& names) {
    std::vector<char16_t> list;
    for (const std::u16string& n : names) {
        list.insert(list.end(), n.begin(), n.end());
        list.push_back(0);
    }
    list.push_back(0);
    return list;
}

inline CProps* SightRigProps(const ContentPropsBloated& chunk, const std::vector<std::u16string>& names,
                             const Rect& rect) {
    ContentBytes bytes;
    ContentPropsWriteBloated(chunk, &bytes);
    const std::vector<char16_t> list = SightRigNameList(names);
    return PropsImport(rect, uint32_t(bytes.size()), bytes.data(), list.data(), uint32_t(list.size()), false);
}

// The Bloated sight chunk of the props and zones, loaded.
inline CSight* SightRigBloatAndLoad(const CProps* props, IZones::CZones* zones, const Rect& rect,
                                    TArray<uint8_t>* bloated = nullptr) {
    ContentBytes stripped;
    ContentSightWriteStripped(&stripped);
    TArray<uint8_t> local(1024);
    TArray<uint8_t>* out = bloated ? bloated : &local;
    out->SetCount(0);
    if (!SightBloat(props, zones, rect, uint32_t(stripped.size()), stripped.data(), out))
        return nullptr;
    return SightImport(rect, rect, out->Count(), out->Ptr());
}

// A scene of count props of the side files' models over a square of the
// side, every fifth of them the content set's scene prop, expanded from the
// set's bytes into the archive; groups gets each model name's plane groups.
inline void SightRigScene(SightRigSides* sides, uint32_t count, float side, ContentPropsBloated* chunk,
                          std::vector<std::u16string>* names, std::vector<std::vector<ContentSideGroup>>* groups) {
    const float        rect[4]         = {0, 0, side, side};
    ContentSightScene(3, count, rect, chunk, names);
    groups->clear();
    for (const ContentSightSide& s : ContentSightSideFiles())
        groups->push_back(s.file.groups);
    const uint32_t prop = ContentFileIdOf(CONTENT_SCENE_PROP_BASE);
    ContentBytes   bytes;
    ContentWriteFile(*ContentFind(CONTENT_SCENE_PROP_BASE), CONTENT_DEFAULT_SEED, &bytes);
    sides->archive.Expand(prop, bytes);
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(prop, name);
    names->push_back(name);
    ContentModelFile file;
    ContentModelScene(&file, 0, true);
    groups->push_back(file.planeGroups);
    for (size_t i = 0; i < chunk->props.size(); i += 5)
        chunk->props[i].name = uint16_t(names->size() - 1);
}
