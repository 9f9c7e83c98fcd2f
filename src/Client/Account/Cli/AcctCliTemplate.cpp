// The template store: one template code per file, in a folder tree per type.
#include "Client/Account/Cli/AcctCliTemplate.h"

#include <cstdio>
#include <cstring>

#include "Base/Os/Install/Install.h"
#include "Base/Os/OsFile.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Account/Cli/AcctCliContext.h"
#include "Client/Account/Cli/AcctCliTemplateStore.h"

namespace {

constexpr uint32_t CHARS = ACCOUNT_TEMPLATE_PATH_CHARS;
// Indexed by template type, so the order must follow the type constants.
const char16_t* const s_directory[ACCOUNT_TEMPLATE_TYPES] = {u"Templates/Skills", u"Templates/Equipment"};

// The string is built on first use, so it can be set at any point of startup. Empty means no
// override.
std::u16string& UserDataOverride() {
    static std::u16string s_path;
    return s_path;
}

AcctCliTemplateStore* Store() {
    return &AccountCliContext()->m_templates;
}

// Folds ASCII letters only; names that differ in the case of other letters remain different keys.
// The result serves as a key, while records keep the spelling they were made with.
std::u16string Folded(const std::u16string& name) {
    std::u16string out = name;
    for (char16_t& c : out)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
    return out;
}

// Both types share one map, and the leading digit keeps equal names apart: "PvP" of type 1 becomes
// "1pvp".
std::u16string DirKey(const std::u16string& name, uint32_t type) {
    return char16_t(u'0' + type) + Folded(name);
}

// Two fixed digits, type and then store, come before the name: "Monk" in store 0 of type 1 is
// "10monk". The inner parentheses matter, as adding the two characters directly would sum them as
// integers.
std::u16string TemplateKey(const std::u16string& name, uint32_t store, uint32_t type) {
    return char16_t(u'0' + type) + (char16_t(u'0' + store) + Folded(name));
}

// Asserts on an id that is no longer held, so callers must drop an id once its removal has been
// announced.
AcctCliTemplateRecord* Record(uint32_t templateId) {
    AcctCliTemplateStore* s = Store();
    ASSERTMSG(IdMgrIsValid(&s->m_templateIdManager, templateId), "m_templateIdManager.Validate(templateId)");
    return IdMgrGet(&s->m_templateIdManager, templateId);
}

// The key is folded, so the name is found in any ASCII case. Null means there is none.
AcctCliTemplateRecord* FindTemplate(const std::u16string& name, uint32_t store, uint32_t type) {
    AcctCliTemplateStore* s  = Store();
    auto                  it = s->m_templatesByName.find(TemplateKey(name, store, type));
    return it == s->m_templatesByName.end() ? nullptr : IdMgrGet(&s->m_templateIdManager, it->second);
}

// Check with FindTemplate first: a second record under the same key would take over the map entry
// and leave the first one out of reach by name. The empty data marks the content as not read yet.
uint32_t AddTemplate(const std::u16string& name, uint32_t store, uint32_t type) {
    AcctCliTemplateStore* s = Store();
    auto*                 r = new AcctCliTemplateRecord{0, name, store, type, {}};
    r->id                   = IdMgrAdd(&s->m_templateIdManager, r);
    s->m_templatesByName[TemplateKey(name, store, type)] = r->id;
    return r->id;
}

void RemoveTemplate(AcctCliTemplateRecord* r, bool notify) {
    AcctCliTemplateStore* s  = Store();
    // Copied because the message goes out after the record is deleted. The key must likewise be
    // erased while the record's name still exists.
    const uint32_t        id = r->id;
    s->m_templatesByName.erase(TemplateKey(r->name, r->store, r->type));
    IdMgrRemove(&s->m_templateIdManager, id);
    delete r;
    if (notify)
        AccountCliBroadcast(ACCOUNT_UI_TEMPLATE_REMOVED, reinterpret_cast<const uintptr_t*>(uintptr_t(id)));
}

// The value itself takes the pointer's place, so receivers of these messages must not dereference
// it.
void Notify(uint32_t code, uint32_t value) {
    AccountCliBroadcast(code, reinterpret_cast<const uintptr_t*>(uintptr_t(value)));
}

// The root is looked up on each call, so a change of the override takes effect at the next file
// access.
void TypeFolder(uint32_t type, char16_t out[CHARS]) {
    ASSERTMSG(type < ACCOUNT_TEMPLATE_TYPES, "type < ACCOUNT_TEMPLATE_TYPES");
    char16_t root[CHARS];
    if (!UserDataOverride().empty())
        StrCopy(root, UserDataOverride().c_str(), CHARS);
    else
        InstallGetUserDataPath(root, CHARS);
    StrPrintf(out, CHARS, u"%s/%s", root, s_directory[type]);
}

// The file of a template: backslashes of the name are folders here.
bool FilePath(uint32_t type, const std::u16string& name, char16_t out[CHARS]) {
    char16_t folder[CHARS];
    TypeFolder(type, folder);
    std::u16string path = std::u16string(folder) + u'/' + name + u".txt";
    for (char16_t& c : path)
        if (c == u'\\')
            c = u'/';
    // The path needs one more place for its ending zero. On failure out is left unwritten.
    if (path.size() >= CHARS)
        return false;
    StrCopy(out, path.c_str(), CHARS);
    return true;
}

// Dots go anywhere in a name, so "v1.2" becomes "v12" and ".." cannot climb out of the folder. The
// backslash is kept, as it separates folders. Characters beyond ASCII are looked up as 1, which is
// not in the list, and so are kept.
bool Dropped(char16_t c) {
    return c < 32 || std::strchr(".*:/<>|\"?", int(c < 128 ? c : 1)) != nullptr;
}

// A found path relative to the type's folder, its separators made backslashes.
std::u16string Relative(const char16_t folder[], const char16_t path[]) {
    // The separator after the folder stays: "/PvP/Monk.txt" becomes "\PvP\Monk.txt", and
    // AccountCliTemplateCleanName later drops the empty first part. A path that does not begin
    // with the folder is taken whole.
    const size_t   n = StrLen(folder);
    std::u16string rel(path + (StrCmpI(path, folder, unsigned(n)) == 0 ? n : 0));
    for (char16_t& c : rel)
        if (c == u'/')
            c = u'\\';
    return rel;
}

// The code's characters of a file, up to the size a template can have.
bool ReadCode(const char16_t path[], char16_t code[ACCOUNT_TEMPLATE_FILE_MAX_BYTES + 1], bool* tooLarge) {
    char narrow[OS_SYSTEM_PATH_BYTES];
    *tooLarge = false;
    if (!OsPathToSystem(narrow, path))
        return false;
    std::FILE* f = OsFileOpenStream(narrow, false);
    if (!f)
        return false;
    // One byte more than allowed is requested, so an oversized file shows itself without its size
    // being asked for.
    uint8_t      bytes[ACCOUNT_TEMPLATE_FILE_MAX_BYTES + 1];
    const size_t n = std::fread(bytes, 1, sizeof(bytes), f);
    std::fclose(f);
    *tooLarge = n > ACCOUNT_TEMPLATE_FILE_MAX_BYTES;
    for (size_t i = 0; i < n && !*tooLarge; ++i)
        code[i] = char16_t(bytes[i]);
    // An oversized file still returns true, with empty text and tooLarge set; false means that the
    // file could not be opened.
    code[*tooLarge ? 0 : n] = 0;
    return true;
}

// Reads a record's data from its file unless it was read; the error as the getters give it.
bool ReadData(AcctCliTemplateRecord* r, uint32_t* error) {
    // The first word doubles as the mark of read data. A valid skill template has its primary
    // profession there, which is not zero. Equipment without items has zero there and is read from
    // its file again each time.
    if (r->data.words[0])
        return true;
    ASSERTMSG(ACCOUNT_TEMPLATE_STORE_LOCAL == r->store, "ACCOUNT_TEMPLATE_STORE_LOCAL == record->store");
    char16_t path[CHARS];
    // One buffer is shared by all calls, so the text must be decoded before the next ReadData
    // begins.
    static char16_t s_code[ACCOUNT_TEMPLATE_FILE_MAX_BYTES + 1];
    bool            tooLarge = false;
    if (!FilePath(r->type, r->name, path) || !ReadCode(path, s_code, &tooLarge)) {
        *error = ACCOUNT_TEMPLATE_ERROR_FILE;
        return false;
    }
    const bool ok = !tooLarge && (r->type == ACCOUNT_TEMPLATE_TYPE_SKILL
                                      ? AccountCliTemplateCodeToSkill(s_code, &r->data.skill)
                                      : AccountCliTemplateCodeToEquip(s_code, &r->data.equip));
    if (!ok) {
        // Zeroing leaves the record marked as unread, so a later call tries the file again, for
        // example after the player has repaired it.
        std::memset(&r->data, 0, sizeof(r->data));
        *error = ACCOUNT_TEMPLATE_ERROR_INVALID;
        if (tooLarge)
            LogMsgW(LOG_ERROR, u"Template: %s is larger than a template", path);
    }
    return ok;
}

// Saves the data under the name; the first half of a rename when not overwriting.
uint32_t Save(uint32_t store, uint32_t type, const char16_t name[], const void* data, bool overwrite,
              uint32_t* error) {
    ASSERTMSG(store < ACCOUNT_TEMPLATE_STORES, "store < ACCOUNT_TEMPLATE_STORES");
    ASSERTMSG(name, "name");
    ASSERTMSG(error, "error");
    *error = ACCOUNT_TEMPLATE_ERROR_NONE;
    char16_t clean[CHARS];
    // The name is cleaned before anything is looked up, so key, file and record agree on one form.
    if (!AccountCliTemplateCleanName(name, clean)) {
        *error = ACCOUNT_TEMPLATE_ERROR_NAME;
        return 0;
    }
    TArray<char16_t> code;
    if (type == ACCOUNT_TEMPLATE_TYPE_SKILL)
        AccountCliTemplateSkillToCode(*static_cast<const AccountTemplateDataSkill*>(data), &code);
    else
        AccountCliTemplateEquipToCode(*static_cast<const AccountTemplateDataEquip*>(data), &code);
    // An existing record keeps its own spelling, so that a name differing in
    // case writes the record's file rather than a second one.
    AcctCliTemplateRecord* existing = FindTemplate(clean, store, type);
    const std::u16string   named    = existing ? existing->name : std::u16string(clean);
    char16_t               path[CHARS];
    // A true result from PathCreateDirectories counts as failure. Without overwriting, both a
    // known record and a file on disk stop the save, since the file may have appeared after the
    // scan. The lookup ignores case, so a rename that changes only the case is refused too.
    if (!FilePath(type, named, path) || PathCreateDirectories(path, PATH_CREATE_ALL | PATH_CREATE_DIR_PART) ||
        (!overwrite && (existing || PathIsFile(path)))) {
        *error = ACCOUNT_TEMPLATE_ERROR_FILE;
        return 0;
    }
    std::string bytes;
    // The text holds only alphabet characters, so narrowing loses nothing, and its ending zero
    // stays out of the file.
    for (const char16_t* c = code.Ptr(); *c; ++c)
        bytes.push_back(char(*c));
    // The file is written before any record changes, so a failed write leaves the list as it was.
    if (!OsFileWriteAll(path, bytes.data(), bytes.size())) {
        LogMsgW(LOG_ERROR, u"Template: cannot write %s", path);
        *error = ACCOUNT_TEMPLATE_ERROR_FILE;
        return 0;
    }
    // The two kinds differ in size, 140 bytes for skills and 200 for equipment, and only the bytes
    // of the given kind are copied.
    const size_t size = type == ACCOUNT_TEMPLATE_TYPE_SKILL ? sizeof(AccountTemplateDataSkill)
                                                            : sizeof(AccountTemplateDataEquip);
    if (existing) {
        // Clears the whole block first, so that nothing is left behind the new content.
        std::memset(&existing->data, 0, sizeof(existing->data));
        std::memcpy(&existing->data, data, size);
        Notify(ACCOUNT_UI_TEMPLATE_REPLACED, existing->id);
        return 1;
    }
    const uint32_t id = AddTemplate(named, store, type);
    // With its data filled in here, the record need not be read back from the file just written.
    std::memcpy(&Record(id)->data, data, size);
    Notify(ACCOUNT_UI_TEMPLATE_ADDED, id);
    return 1;
}

// Whether the name holds the filter with no backslash after its first occurrence.
bool Matches(const std::u16string& name, const char16_t filter[]) {
    // A null filter counts as empty and so takes only names without a folder. The filter "PvP\"
    // takes "PvP\Monk" but not "PvP\Old\Monk". Unlike the keys, this comparison minds case.
    const size_t at = name.find(filter ? filter : u"");
    if (at == std::u16string::npos)
        return false;
    return name.find(u'\\', at + StrLen(filter ? filter : u"")) == std::u16string::npos;
}

template <class T>
uint32_t Next(IdMgr<T>* mgr, uint32_t type, const char16_t filter[], uint32_t* id, bool (*take)(const T&)) {
    // The id is a cursor: start with 0, pass each result back in, and stop when 0 is returned. The
    // id passed in must still be valid, so fetch the next one before deleting the current. The
    // order is that of the ids and not of the names.
    ASSERTMSG(id, "id");
    ASSERTMSG(!*id || IdMgrIsValid(mgr, *id), "!*id || Validate(*id)");
    for (uint32_t next = *id + 1; next < mgr->m_refArray.Count(); ++next) {
        const T* r = IdMgrFindLocal(mgr, next);
        if (r && r->type == type && take(*r) && Matches(r->name, filter)) {
            *id = next;
            return 1;
        }
    }
    *id = 0;
    return 0;
}

void Scan(uint32_t type) {
    AcctCliTemplateStore* s = Store();
    char16_t              folder[CHARS], pattern[CHARS], clean[CHARS];
    TypeFolder(type, folder);
    TArray<PathFoundFile> found(16);
    StrPrintf(pattern, CHARS, u"%s/*", folder);
    // Folders get records of their own, so one without templates can still be listed.
    PathFindFiles(&found, pattern, PATH_FIND_FOLDERS | PATH_FIND_RECURSE);
    for (const PathFoundFile& f : found) {
        if (!AccountCliTemplateCleanName(Relative(folder, f.path).c_str(), clean))
            continue;
        // Folders are compared by folded key, so a second spelling of the same folder is skipped.
        if (s->m_dirsByName.count(DirKey(clean, type)))
            continue;
        auto* d = new AcctCliTemplateDirRecord{0, clean, type};
        d->id   = IdMgrAdd(&s->m_templateDirIdManager, d);
        s->m_dirsByName[DirKey(clean, type)] = d->id;
    }
    found.SetCount(0);
    StrPrintf(pattern, CHARS, u"%s/*.txt", folder);
    PathFindFiles(&found, pattern, PATH_FIND_FILES | PATH_FIND_RECURSE);
    for (const PathFoundFile& f : found) {
        std::u16string rel = Relative(folder, f.path);
        // The ending must go before the name is cleaned: cleaning drops the dot and would leave
        // "Monktxt". The pattern sees to it that the four characters are there.
        rel.resize(rel.size() - 4);  // ".txt"
        if (!AccountCliTemplateCleanName(rel.c_str(), clean))
            continue;
        // A record already held wins over a later file of the same cleaned name, since one key can
        // lead to only one record.
        if (const AcctCliTemplateRecord* r = FindTemplate(clean, ACCOUNT_TEMPLATE_STORE_LOCAL, type)) {
            if (r->name != clean)
                LogMsgW(LOG_ERROR, u"Template: %s differs from %s only in case and is left out", f.path,
                        r->name.c_str());
            continue;
        }
        // Only the name is recorded; the content is read by ReadData when it is first asked for.
        AddTemplate(clean, ACCOUNT_TEMPLATE_STORE_LOCAL, type);
    }
}

} // namespace

AcctCliTemplateStore::AcctCliTemplateStore() = default;

// The store owns its records, and the id managers hold plain pointers to them. Deleting a null
// entry does nothing.
AcctCliTemplateStore::~AcctCliTemplateStore() {
    for (AcctCliTemplateRecord* r : m_templateIdManager.m_refArray)
        delete r;
    for (AcctCliTemplateDirRecord* d : m_templateDirIdManager.m_refArray)
        delete d;
}

// The input " ..\PvP\\Mo?nk " comes out as "PvP\Monk": leading blanks and then leading dots are
// skipped, the question mark is dropped, empty parts vanish and the end is trimmed. A false result
// means that nothing was left, and out is then empty.
bool AccountCliTemplateCleanName(const char16_t name[], char16_t out[CHARS]) {
    ASSERTMSG(name, "name");
    const char16_t* p = name;
    while (*p && *p <= 32)
        ++p;
    while (*p == u'.')
        ++p;
    std::u16string kept;
    // Counts only the characters kept. Joining never makes the text longer, so the result fits in
    // out with its zero.
    for (; *p && kept.size() < CHARS - 1; ++p)
        if (!Dropped(*p))
            kept.push_back(*p);
    // A leading, repeated or trailing backslash would leave the type's folder
    // or name an empty folder: empty components go.
    std::u16string joined;
    size_t         start = 0;
    while (start <= kept.size()) {
        size_t end = kept.find(u'\\', start);
        if (end == std::u16string::npos)
            end = kept.size();
        std::u16string part = kept.substr(start, end - start);
        // Only the last component loses its trailing blanks here, before the test for emptiness,
        // so a last part of mere blanks adds no backslash.
        if (end == kept.size())
            while (!part.empty() && part.back() <= 32)
                part.pop_back();
        if (!part.empty())
            joined += (joined.empty() ? u"" : u"\\") + part;
        start = end + 1;
    }
    while (!joined.empty() && joined.back() <= 32)
        joined.pop_back();
    StrCopy(out, joined.c_str(), CHARS);
    return !joined.empty();
}

// Set this before loading. Records keep only relative names, so those scanned under one root would
// be looked for under the next. Null goes back to the installation's path.
void AccountCliTemplateSetUserDataPath(const char16_t path[]) {
    UserDataOverride() = path ? path : u"";
}

void AccountCliTemplateLoad(uint32_t type) {
    ASSERTMSG(type < ACCOUNT_TEMPLATE_TYPES, "type < ACCOUNT_TEMPLATE_TYPES");
    AcctCliTemplateStore* s = Store();
    // The state is 0 for not loaded, 1 while scanning and 2 when ready. A second call does
    // nothing; to see new files, unload first.
    if (s->m_state[type])
        return;
    s->m_state[type] = 1;
    Scan(type);
    // Set before the message, so a receiver that asks AccountCliTemplateIsReady gets true.
    s->m_state[type] = 2;
    Notify(ACCOUNT_UI_TEMPLATE_LOADED, type);
}

bool AccountCliTemplateIsReady(uint32_t type) {
    ASSERTMSG(type < ACCOUNT_TEMPLATE_TYPES, "type < ACCOUNT_TEMPLATE_TYPES");
    return Store()->m_state[type] == 2;
}

void AccountCliTemplateUnload(uint32_t type) {
    ASSERTMSG(type < ACCOUNT_TEMPLATE_TYPES, "type < ACCOUNT_TEMPLATE_TYPES");
    AcctCliTemplateStore* s = Store();
    // Walks by id, so removing the current entry does not disturb the loop. Folder records go
    // without a message, while each template removed below is announced.
    for (uint32_t id = 1; id < s->m_templateDirIdManager.m_refArray.Count(); ++id) {
        AcctCliTemplateDirRecord* d = IdMgrFindLocal(&s->m_templateDirIdManager, id);
        if (d && d->type == type) {
            s->m_dirsByName.erase(DirKey(d->name, type));
            IdMgrRemove(&s->m_templateDirIdManager, id);
            delete d;
        }
    }
    for (uint32_t id = 1; id < s->m_templateIdManager.m_refArray.Count(); ++id) {
        AcctCliTemplateRecord* r = IdMgrFindLocal(&s->m_templateIdManager, id);
        if (r && r->type == type && r->store == ACCOUNT_TEMPLATE_STORE_LOCAL)
            RemoveTemplate(r, true);
    }
    s->m_state[type] = 0;
}

void AccountCliTemplateClear() {
    // Unloading comes first because it reaches the records it deletes through the managers that
    // are cleared afterwards.
    for (uint32_t type = 0; type < ACCOUNT_TEMPLATE_TYPES; ++type)
        AccountCliTemplateUnload(type);
    AcctCliTemplateStore* s = Store();
    IdMgrClear(&s->m_templateIdManager);
    IdMgrClear(&s->m_templateDirIdManager);
}

// Steps as Next does, passing over records of any store other than 0.
uint32_t AccountCliTemplateEnum(uint32_t type, const char16_t filter[], uint32_t* templateId) {
    return Next<AcctCliTemplateRecord>(&Store()->m_templateIdManager, type, filter, templateId,
                                       [](const AcctCliTemplateRecord& r) { return r.store == 0; });
}

uint32_t AccountCliTemplateDirEnum(uint32_t type, const char16_t filter[], uint32_t* dirId) {
    return Next<AcctCliTemplateDirRecord>(&Store()->m_templateDirIdManager, type, filter, dirId,
                                          [](const AcctCliTemplateDirRecord&) { return true; });
}

// Only the part after the last backslash: "PvP\Monk" gives "Monk". The pointer leads into the
// record and is good until that is removed.
const char16_t* AccountCliTemplateGetName(uint32_t templateId) {
    const std::u16string& name = Record(templateId)->name;
    const size_t          at   = name.rfind(u'\\');
    return name.c_str() + (at == std::u16string::npos ? 0 : at + 1);
}

// Unlike a template's name, this is the whole path below the type's folder. With a backslash added
// it can serve as a filter for what lies directly inside.
const char16_t* AccountCliTemplateDirGetName(uint32_t dirId) {
    AcctCliTemplateStore* s = Store();
    ASSERTMSG(IdMgrIsValid(&s->m_templateDirIdManager, dirId), "m_templateDirIdManager.Validate(dirId)");
    return IdMgrGet(&s->m_templateDirIdManager, dirId)->name.c_str();
}

uint32_t AccountCliTemplateGetStore(uint32_t templateId) { return Record(templateId)->store; }
uint32_t AccountCliTemplateGetType(uint32_t templateId) { return Record(templateId)->type; }

void AccountCliTemplateGetFolder(uint32_t type, char16_t folder[CHARS]) {
    TypeFolder(type, folder);
}

// The first call reads the file and later ones use the record's data. The output is zeroed before
// the read, so a failure leaves it empty.
uint32_t AccountCliTemplateGetSkill(uint32_t templateId, AccountTemplateDataSkill* data, uint32_t* error) {
    ASSERTMSG(error, "error");
    AcctCliTemplateRecord* r = Record(templateId);
    ASSERTMSG(ACCOUNT_TEMPLATE_TYPE_SKILL == r->type, "ACCOUNT_TEMPLATE_TYPE_SKILL == recordBase->type");
    *error = ACCOUNT_TEMPLATE_ERROR_NONE;
    *data  = {};
    if (!ReadData(r, error))
        return 0;
    *data = r->data.skill;
    return 1;
}

uint32_t AccountCliTemplateGetEquip(uint32_t templateId, AccountTemplateDataEquip* data, uint32_t* error) {
    ASSERTMSG(error, "error");
    AcctCliTemplateRecord* r = Record(templateId);
    ASSERTMSG(r->type == ACCOUNT_TEMPLATE_TYPE_EQUIP, "recordBase->type == ACCOUNT_TEMPLATE_TYPE_EQUIP");
    *error = ACCOUNT_TEMPLATE_ERROR_NONE;
    *data  = {};
    if (!ReadData(r, error))
        return 0;
    *data = r->data.equip;
    return 1;
}

uint32_t AccountCliTemplateSaveSkill(uint32_t store, const char16_t name[], const AccountTemplateDataSkill& data,
                                     uint32_t* error) {
    return Save(store, ACCOUNT_TEMPLATE_TYPE_SKILL, name, &data, true, error);
}

uint32_t AccountCliTemplateSaveEquip(uint32_t store, const char16_t name[], const AccountTemplateDataEquip& data,
                                     uint32_t* error) {
    return Save(store, ACCOUNT_TEMPLATE_TYPE_EQUIP, name, &data, true, error);
}

uint32_t AccountCliTemplateDelete(uint32_t templateId, uint32_t* error) {
    ASSERTMSG(error, "error");
    AcctCliTemplateRecord* r = Record(templateId);
    *error                   = ACCOUNT_TEMPLATE_ERROR_NONE;
    // The file goes first. If that fails the record stays, so the list still shows what is on
    // disk.
    if (r->store == ACCOUNT_TEMPLATE_STORE_LOCAL) {
        char16_t path[CHARS];
        if (!FilePath(r->type, r->name, path) || !PathDeleteFile(path)) {
            *error = ACCOUNT_TEMPLATE_ERROR_FILE;
            return 0;
        }
    }
    // From here on templateId is no longer valid.
    RemoveTemplate(r, true);
    return 1;
}

void AccountCliTemplateRename(uint32_t templateId, const char16_t newName[], uint32_t* error) {
    ASSERTMSG(newName, "newName");
    ASSERTMSG(templateId, "templateId");
    ASSERTMSG(error, "error");
    AcctCliTemplateRecord* r = Record(templateId);
    *error                   = ACCOUNT_TEMPLATE_ERROR_NONE;
    // The data to write is the template's content: read it first when it never was.
    if (!ReadData(r, error))
        return;
    uint32_t words[sizeof(r->data) / 4];
    std::memcpy(words, &r->data, sizeof(words));
    // The new file is written before the old one is deleted, so a failure on the way does not lose
    // the content. If only the deletion fails, both templates remain and *error tells of it. The
    // renamed template has a new id, and listeners hear of one added and then one removed.
    if (!Save(r->store, r->type, newName, words, false, error) || *error != ACCOUNT_TEMPLATE_ERROR_NONE)
        return;
    AccountCliTemplateDelete(templateId, error);
}
