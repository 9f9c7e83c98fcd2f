// What the sight tests share: the content writer's side files served by name
// through the model file layer, props loaded from a Bloated props chunk, and
// the sight element bloated from them and loaded again.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Sight/Sight.h"
#include "Engine/Model/ModelFile.h"
#include "content/ContentSight.h"

inline std::map<std::u16string, std::vector<uint8_t>>& SightRigFiles() {
    static std::map<std::u16string, std::vector<uint8_t>> files;
    return files;
}

inline bool SightRigReadPath(const char16_t path[], std::vector<uint8_t>* out) {
    auto it = SightRigFiles().find(path);
    if (it == SightRigFiles().end())
        return false;
    *out = it->second;
    return true;
}
inline bool SightRigNoWrite(uint32_t, uint8_t, const void*, uint32_t) { return false; }
inline bool SightRigNoRead(uint32_t, uint8_t, std::vector<uint8_t>*) { return false; }
inline bool SightRigNoStream(uint32_t, uint8_t) { return false; }
inline const ModelFileIo SIGHT_RIG_IO = {SightRigNoWrite, SightRigNoRead, SightRigNoStream, SightRigReadPath};

// Serves the side files (the writer's, plus any added) while alive.
struct SightRigSides {
    SightRigSides() {
        for (const ContentSightSide& s : ContentSightSideFiles())
            Add(s.name, s.file);
        ModelFileSetIo(&SIGHT_RIG_IO);
    }
    ~SightRigSides() {
        ModelFileSetIo(nullptr);
        SightRigFiles().clear();
    }
    void Add(const std::u16string& name, const ContentSideFile& file) {
        ContentBytes bytes;
        ContentSideWrite(file, &bytes);
        SightRigFiles()[name] = bytes;
    }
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
