// Shader data records of a back end's shader cache, shared by content: equal
// records (tokens, register words and names) get one entry under a small id,
// counted by reference; a released id goes to the next new record (last in,
// first out). Pixel and vertex records are looked up apart. The entry type
// carries the back end's compiled shaders beside the fields used here.
#pragma once
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Engine/Gr/Dx9/Dx9ShaderCache.h"
#include "Engine/Gr/Dx9/Dx9ShaderData.h"

// Entry: default-constructible with `refs` (counted with ++ and --),
// `data`, `hash` and `id`.
template <class Entry>
class DxShaderRegistry {
public:
    // Takes a reference to the entry of an equal record, made when new.
    Entry* Register(const DxShaderData& data) {
        ASSERTMSG(!data.tokens.empty(), "shader && shader->tokenCount");
        uint32_t hash  = IDxShaderDataHash(data);
        auto&    table = m_byHash[data.IsPixelShader() ? 1 : 0];
        auto     range = table.equal_range(hash);
        Entry*   entry = nullptr;
        for (auto it = range.first; it != range.second && !entry; ++it) {
            const DxShaderData& other = it->second->data;
            if (other.tokens == data.tokens && other.registers == data.registers &&
                other.names == data.names)
                entry = it->second;
        }
        if (!entry) {
            entry       = new Entry;
            entry->data = data;
            entry->hash = hash;
            if (!m_freeIds.empty()) {
                entry->id = m_freeIds.back();
                m_freeIds.pop_back();
            } else {
                entry->id = uint32_t(m_entries.size());
                m_entries.push_back(nullptr);
            }
            m_entries[entry->id] = entry;
            table.emplace(hash, entry);
        }
        ++entry->refs;
        return entry;
    }

    // Drops a reference; the entry, out of the tables, when it was the last
    // (the caller frees what it holds and deletes it), else null.
    Entry* Release(uint32_t id) {
        ASSERT(id < m_entries.size() && m_entries[id]);
        Entry*   entry     = m_entries[id];
        uint32_t prevCount = entry->refs--;
        ASSERT(prevCount);
        if (prevCount != 1)
            return nullptr;
        m_entries[id] = nullptr;
        m_freeIds.push_back(id);
        auto& table = m_byHash[entry->data.IsPixelShader() ? 1 : 0];
        auto  range = table.equal_range(entry->hash);
        for (auto it = range.first; it != range.second; ++it)
            if (it->second == entry) {
                table.erase(it);
                break;
            }
        return entry;
    }

    // The entry of an id, null for a free or unknown one; the owner frees
    // every entry left when it goes.
    Entry* Find(uint32_t id) const { return id < m_entries.size() ? m_entries[id] : nullptr; }
    uint32_t Count() const { return uint32_t(m_entries.size()); }

private:
    std::vector<Entry*>                       m_entries;
    std::vector<uint32_t>                     m_freeIds;
    std::unordered_multimap<uint32_t, Entry*> m_byHash[2];  // vertex, pixel
};
