// The loaded-record table, the counting of the models that hold a record, the
// unused list with its expiry, and the derived skeletons.
#include "Engine/Model/ModelRecord.h"

#include <cstddef>
#include <cstring>

#include "Base/Os/ExeTime.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Str.h"

namespace {

// One shared state for the whole module. A record sits in the table, in the unused list, in both
// or in neither, because the node carries a separate link for each.
struct Records {
    THash<ModelRecordNode, ModelRecordKey> table{offsetof(ModelRecordNode, hashLink), 1u << 16, 8};
    TList<ModelRecordNode>                 unused{offsetof(ModelRecordNode, unusedLink)};
    uint32_t                               count = 0;
};

// Built on first use, so records can be made before this file's own globals would have been set
// up.
Records& State() {
    static Records s_records;
    return s_records;
}

// Null until ModelRecordSetMtlDiscard installs it, so callers test it first.
ModelGeomMtlDiscardProc s_mtlDiscard;

// Takes the record out of both structures before the delete, since the table and the list link the
// node inside it. The destructor then runs Discard, which may release further records into the
// unused list.
void Destroy(ModelRecord* record) {
    Records& s = State();
    // A derived skeleton is never put into the table by ModelSkelDerive, so being linked is a
    // condition here and not a rule.
    if (record->m_node.hashLink.m_linkToFull.IsLinked())
        s.table.HashRemove(&record->m_node);
    record->m_node.unusedLink.Unlink();
    delete record;
}

}  // namespace

// ---- Blocks ---------------------------------------------------------------------

uint8_t* ModelBlockStore::Make(size_t bytes) {
    if (!bytes)
        return nullptr;
    // Rounds up to whole words, so 5 bytes take (5 + 3) / 4 = 2 words. Each block is its own
    // allocation: growth of m_blocks moves the owners but not the data they point to.
    m_blocks.push_back(std::make_shared<uint32_t[]>((bytes + 3) / 4));
    return reinterpret_cast<uint8_t*>(m_blocks.back().get());
}

// Matches only the exact start of a block; a pointer into its middle gives null. The result points
// at the bytes but shares ownership of the whole word array.
std::shared_ptr<const uint8_t> ModelBlockStore::Share(const uint8_t* block) const {
    // The latest blocks are the likeliest: geosets are made right after their content.
    for (size_t i = m_blocks.size(); i-- > 0;) {
        if (reinterpret_cast<const uint8_t*>(m_blocks[i].get()) == block)
            return {m_blocks[i], block};
    }
    return nullptr;
}

const uint8_t* ModelBlockStore::Copy(const void* data, size_t bytes) {
    uint8_t* block = Make(bytes);
    if (block)
        std::memcpy(block, data, bytes);
    return block;
}

// ---- Base -----------------------------------------------------------------------

uint32_t ModelRecordKey::GetHash() const {
    // Ignores case to agree with the comparison in operator==, or equal names could hash apart.
    // The kind is left out, so the geometry and skeleton records of one file share a hash and
    // operator== separates them.
    return StrHashI(name);
}

bool ModelRecordNode::operator==(const ModelRecordKey& key) const {
    return record->m_kind == key.kind && !StrCmpI(record->m_name.c_str(), key.name);
}

// A null name becomes an empty one. The count covers every living record, including derived ones
// and those not in the table.
ModelRecord::ModelRecord(ModelRecordKind kind, const char16_t name[]) : m_kind(kind), m_name(name ? name : u"") {
    m_node.record = this;
    ++State().count;
}

ModelRecord::~ModelRecord() {
    --State().count;
}

ModelGeomRecord::ModelGeomRecord(const char16_t name[]) : ModelRecord(MODEL_RECORD_GEOMETRY, name) {}

// Discard has to run here, while the members it walks still exist; the base destructor would be
// too late.
ModelGeomRecord::~ModelGeomRecord() {
    Discard();
}

// Returns the record to its empty state but leaves its name, holders and table entry alone.
// Handles are cleared once closed, so a second call, such as the destructor's, finds nothing to
// close.
void ModelGeomRecord::Discard() {
    // Runs first, while the textures and content of the record are still in place for the
    // callback.
    if (s_mtlDiscard && m_lMtls.Head())
        s_mtlDiscard(this);
    for (HGrTexture& t : m_baseTexs)
        HandleCloseOpt(HandleRecOf(t));
    m_baseTexs.clear();
    for (uint32_t i = 0; i < MODEL_NUM_TEX_BLITIDS; ++i) {
        HandleCloseOpt(HandleRecOf(m_blitTexs[i]));
        HandleCloseOpt(HandleRecOf(m_blitTexs2[i]));
        m_blitTexs[i] = m_blitTexs2[i] = nullptr;
    }
    m_texAnimIndex.clear();
    for (HGrGeoset& geoset : m_collisionGeosets)
        HandleCloseOpt(HandleRecOf(geoset));
    m_collisionGeosets.clear();
    // Levels may hold separate handles to one geoset, so each handle is closed on its own.
    for (std::vector<HGrGeoset>& level : m_geosetLods) {
        for (HGrGeoset& geoset : level)
            HandleCloseOpt(HandleRecOf(geoset));
        level.clear();
    }
    m_built = false;
    m_effectCache.reset();
    // Assigning an empty content also drops the block store, and with it the pointers into the
    // blocks. A block handed out by Share lives on with its holder.
    static_cast<ModelGeomContent&>(*this) = ModelGeomContent();
}

ModelSkelRecord::ModelSkelRecord(const char16_t name[]) : ModelRecord(MODEL_RECORD_SKELETON, name) {}

ModelSkelRecord::~ModelSkelRecord() {
    Discard();
}

// Gives back the holds taken on the lineage and the parent. These releases are not immediate, so
// the records go to the unused list and are not destroyed inside this call.
void ModelSkelRecord::Discard() {
    // Arrays shared with the parent stay with it: shared ownership frees each once.
    static_cast<ModelSkelContent&>(*this) = ModelSkelContent();
    m_camerasLoaded = false;
    for (ModelSkelRecord* entry : m_lineage) {
        if (entry)
            ModelRecordRelease(entry, false);
    }
    m_lineage.clear();
    if (m_parent) {
        // The member is cleared before the release, so the record no longer refers to a parent it
        // has given up.
        ModelSkelRecord* parent = m_parent;
        m_parent                = nullptr;
        ModelRecordRelease(parent, false);
    }
}

// ---- Table ----------------------------------------------------------------------

ModelRecord* ModelRecordFind(ModelRecordKind kind, const char16_t name[]) {
    ModelRecordNode* node = State().table.HashFind(ModelRecordKey{kind, name});
    return node ? node->record : nullptr;
}

// The new record has a count of zero but is not in the unused list, so no purge reaches it until
// it has been taken and released once.
ModelGeomRecord* ModelGeomRecordCreate(const char16_t name[]) {
    return new ModelGeomRecord(name);
}

ModelSkelRecord* ModelSkelRecordCreate(const char16_t name[]) {
    return new ModelSkelRecord(name);
}

void ModelRecordInsert(ModelRecord* record) {
    State().table.HashAdd(&record->m_node, ModelRecordKey{record->m_kind, record->m_name.c_str()});
}

// Also rescues a record that is waiting in the unused list. Its old m_expiry stays but has no
// effect, as the next release to zero sets it anew.
void ModelRecordTake(ModelRecord* record) {
    record->m_node.unusedLink.Unlink();
    ++record->m_instanceCount;
}

// Needs one earlier ModelRecordTake per call. The record may be gone on return if immediate is set
// and this was the last hold.
void ModelRecordRelease(ModelRecord* record, bool immediate) {
    ASSERTMSG(record->m_instanceCount, "m_instanceCount");
    if (--record->m_instanceCount)
        return;
    ASSERTMSG(!record->m_node.unusedLink.IsLinked(), "!s_unused.IsLinked(this)");
    if (immediate) {
        Destroy(record);
        return;
    }
    // Every entry gets the same delay and goes to the tail, which keeps the list in expiry order
    // for the purge.
    record->m_expiry = ExeTimeGetMs() + MODEL_RECORD_KEEP_MS;
    State().unused.InsertTail(&record->m_node);
}

void ModelPurgeExpiredAt(uint32_t now) {
    Records& s = State();
    // The list is in expiry order; a record released during the walk (a
    // skeleton's animation sets) lands at the tail with a later expiry.
    while (ModelRecordNode* head = s.unused.Head()) {
        // The signed difference survives the wrap of the clock: with now 0xFFFFFFF0 and expiry
        // 0x10 it is -32, so the record stays. At exactly the expiry it stays too; a record
        // released at 5000 goes from 6001 on.
        if (int32_t(now - head->record->m_expiry) <= 0)
            break;
        Destroy(head->record);
    }
}

void ModelPurgeExpired() {
    ModelPurgeExpiredAt(ExeTimeGetMs());
}

void ModelPurgeUnused() {
    Records& s = State();
    // The head is read afresh each time because Destroy can add records to the tail. A derived
    // skeleton thus brings its lineage and parent into the same purge when nothing else holds
    // them.
    while (ModelRecordNode* head = s.unused.Head())
        Destroy(head->record);
}

uint32_t ModelUnusedCount() {
    uint32_t count = 0;
    const TList<ModelRecordNode>& unused = State().unused;
    for (ModelRecordNode* n = unused.Head(); n; n = unused.Next(n))
        ++count;
    return count;
}

uint32_t ModelRecordCount() {
    return State().count;
}

void ModelRecordSetMtlDiscard(ModelGeomMtlDiscardProc proc) {
    s_mtlDiscard = proc;
}

// ---- Derived skeletons -------------------------------------------------------------

namespace {

// Takes the source so that it outlives the derived record; Discard gives that hold back. Copying
// the content shares the arrays, not their elements. The lineage lies outside the content and is
// left to the caller.
ModelSkelRecord* DeriveOne(ModelSkelRecord* source) {
    auto* derived     = new ModelSkelRecord(source->m_name.c_str());
    derived->m_parent = source;
    ModelRecordTake(source);
    static_cast<ModelSkelContent&>(*derived) = *source;
    derived->m_camerasLoaded                 = source->m_camerasLoaded;
    return derived;
}

void CopyParent(ModelSkelRecord* record) {
    static_cast<ModelSkelContent&>(*record) = *record->m_parent;
    record->m_camerasLoaded                 = record->m_parent->m_camerasLoaded;
}

}  // namespace

// Only one level deep: neither the skeleton nor its lineage entries may be derived themselves. The
// result is returned with a count of zero and outside the table, for the caller to take.
ModelSkelRecord* ModelSkelDerive(ModelSkelRecord* skeleton) {
    ASSERTMSG(!skeleton->m_parent, "!m_parent");
    ModelSkelRecord* derived = DeriveOne(skeleton);
    derived->m_lineage.resize(skeleton->m_lineage.size());
    for (size_t i = 0; i < skeleton->m_lineage.size(); ++i) {
        ModelSkelRecord* entry = skeleton->m_lineage[i];
        ASSERTMSG(entry, "m_lineage[i]");
        ASSERTMSG(!entry->m_parent, "!m_lineage[i]->m_parent");
        ModelSkelRecord* own = DeriveOne(entry);
        // The hold belongs to the derived lineage and is released by its Discard.
        ModelRecordTake(own);
        derived->m_lineage[i] = own;
    }
    return derived;
}

// Puts back the parent's content in place, so pointers to the derived record and its lineage
// entries stay valid. Both lineages must still match entry for entry, as ModelSkelDerive made
// them.
void ModelSkelReset(ModelSkelRecord* derived) {
    ModelSkelRecord* parent = derived->m_parent;
    ASSERTMSG(parent, "m_parent");
    for (size_t i = 0; i < derived->m_lineage.size(); ++i) {
        ASSERTMSG(!parent->m_lineage[i]->m_parent, "!parent->m_lineage[i]->m_parent");
        ASSERTMSG(derived->m_lineage[i]->m_parent, "m_lineage[i]->m_parent");
        CopyParent(derived->m_lineage[i]);
    }
    CopyParent(derived);
}
