/*
 * Installs and uninstalls the program by building one ordered list of actions and running it in
 * one of three ways: forward to install, backward to undo a failed install, backward to uninstall.
 * Each action carries both what to do and what its install step made or replaced, so a rollback
 * touches only this run's work. Paired machine and user actions let the first scoped step decide
 * for which of the two the rest is done. InstallInit must come first, as the registry folder and
 * shown name it sets are used throughout. The last part finds, probes and asks for the install
 * folder.
 */
#include "Base/Os/Install/Install.h"

#include "Base/Os/Install/InFolderDlg.h"
#include "Base/Os/Linux/LxFileWrite.h"
#include "Base/Os/Linux/LxMessageBox.h"
#include "Base/Os/Linux/LxPath.h"
#include "Base/Os/Linux/LxPortal.h"
#include "Base/Os/OsError.h"
#include "Base/Os/OsFile.h"
#include "Base/Os/OsPatch.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/OsQuit.h"
#include "Base/Os/OsReg.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"

#include <cstring>

namespace {

// Sizes count the terminator. An entry has to fit in IN_ENTRY_BYTES after escaping, which can make
// a path several times longer.
constexpr unsigned IN_PATH_CHARS  = 1024;
constexpr unsigned IN_NAME_CHARS  = 64;
constexpr unsigned IN_ENTRY_BYTES = 8192;

// The install, uninstall and rollback steps each switch over these kinds, so a new kind needs a
// case in all three. The two folder kinds differ only at uninstall, where IN_ACTION_FOLDER_KEEP
// leaves the folder alone.
enum InActionKind : uint32_t {
    IN_ACTION_FOLDER,
    IN_ACTION_FOLDER_KEEP,
    IN_ACTION_FILE,
    IN_ACTION_SHORTCUT,
    IN_ACTION_URL,
    IN_ACTION_REG_STRING,
    IN_ACTION_REG_DWORD,
    IN_ACTION_EXECUTABLE,
    IN_ACTION_DELETE_FILES,
    // No counterpart on this system: they keep their place in the list and do nothing.
    IN_ACTION_GAME_EXPLORER,
    IN_ACTION_MEDIA_CENTER,
};

// The five path-sized texts alone take 5 * 1024 * 2 = 10240 bytes, so the list holds pointers to
// heap blocks. The zero fill in Add matters: an empty createdTop and false flags mean that there
// is nothing to take back.
struct InAction {
    InActionKind kind;
    uint32_t     flags;
    char16_t     path[IN_PATH_CHARS];    // folder, file, entry, pattern or key path
    char16_t     target[IN_PATH_CHARS];  // what a shortcut starts, or a string value
    char16_t     name[IN_PATH_CHARS];    // an entry's shown name, or a value name
    OsRegKey     root;
    uint32_t     number;
    const void*  data;
    uint32_t     bytes;

    // What the install step made, so that a failed install takes back only that.
    char16_t createdTop[IN_PATH_CHARS];  // the outermost folder it created
    bool     createdFile;
    bool     createdKey;
    bool     hadValue;
    char16_t oldString[IN_PATH_CHARS];
    uint32_t oldNumber;
};

// Only the pointers are kept, so the texts given to InstallInit must outlive every later use.
const char* s_installStrings[INSTALL_TEXTS];
InstallGuid s_guid;
// Also the sign that InstallInit has run: it is empty before and never empty after, as it starts
// with the vendor key.
char16_t    s_registryFolder[IN_NAME_CHARS];
char16_t    s_displayName[IN_NAME_CHARS];

constexpr char16_t kVendorKey[]    = u"Software\\Velmorax";
constexpr char16_t kUninstallKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// The program's own log files; uninstalling deletes these and no other.
const char16_t* const kOwnLogs[] = {u"Velmorax.log", u"MemErr.log", u"MemLeak.log", u"NetworkDiag.log"};

void Widen(char16_t dst[], const char src[], unsigned chars) {
    StrUtf8ToUnicode(dst, src, chars);
}

bool Exists(const char16_t path[]) {
    return OsGetFileAttributes(path) != OS_INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const char16_t path[]) {
    uint32_t attributes = OsGetFileAttributes(path);
    return attributes != OS_INVALID_FILE_ATTRIBUTES && (attributes & OS_FILE_ATTRIBUTE_DIRECTORY);
}

// A line break inside a name or target would end its line in the desktop entry and start another,
// so the entry writers refuse such text.
bool HasControl(const char16_t text[]) {
    for (; *text; ++text)
        if (*text < 0x20 || *text == 0x7F)
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// The list

using InList = TArray<InAction*>;

// The list owns the block until FreeActions, or until a caller frees it and takes it off the list
// itself.
InAction* Add(InList* list, InActionKind kind, uint32_t flags) {
    InAction* action = static_cast<InAction*>(MEMALLOC(sizeof(InAction), MEM_FLAG_ZERO));
    action->kind     = kind;
    action->flags    = flags;
    list->Add(action);
    return action;
}

void AddFolder(InList* list, InActionKind kind, const char16_t folder[], uint32_t flags) {
    StrCopy(Add(list, kind, flags)->path, folder, IN_PATH_CHARS);
}

void AddShortcut(InList* list, const char16_t folder[], const char16_t name[], const char16_t target[],
                 const char16_t args[], uint32_t flags) {
    InAction* action = Add(list, IN_ACTION_SHORTCUT, flags);
    StrPrintf(action->path, IN_PATH_CHARS, u"%s/%s.desktop", folder, name);
    StrCopy(action->name, name, IN_PATH_CHARS);
    StrCopy(action->target, target, IN_PATH_CHARS);
    StrCopy(action->oldString, args, IN_PATH_CHARS);  // the arguments until the step runs
}

void AddUrl(InList* list, const char16_t folder[], unsigned nameText, unsigned urlText, uint32_t flags) {
    InAction* action = Add(list, IN_ACTION_URL, flags);
    // The text is both the shown name and the file name, so it is fetched before the path is built
    // from it.
    InStrGetW(nameText, IN_PATH_CHARS, action->name);
    StrPrintf(action->path, IN_PATH_CHARS, u"%s/%s.desktop", folder, action->name);
    InStrGetW(urlText, IN_PATH_CHARS, action->target);
}

// An empty value name stands for the key alone: the install step then creates the key and writes
// no value.
InAction* AddReg(InList* list, InActionKind kind, OsRegKey root, const char16_t key[], const char16_t value[],
                 uint32_t flags) {
    InAction* action = Add(list, kind, flags);
    action->root     = root;
    StrCopy(action->path, key, IN_PATH_CHARS);
    StrCopy(action->name, value, IN_PATH_CHARS);
    return action;
}

// The same value for all users and for the user, all users first.
void AddRegTwins(InList* list, const char16_t key[], const char16_t value[], const char16_t data[]) {
    // The order matters to RunList: the machine's action is tried first, and if it is the first
    // scoped action and fails, the user's twin right behind it takes over.
    StrCopy(AddReg(list, IN_ACTION_REG_STRING, OS_HKEY_LOCAL_MACHINE, key, value, IN_FLAG_MACHINE)->target, data,
            IN_PATH_CHARS);
    StrCopy(AddReg(list, IN_ACTION_REG_STRING, OS_HKEY_CURRENT_USER, key, value, IN_FLAG_USER)->target, data,
            IN_PATH_CHARS);
}

void AddDeleteFiles(InList* list, const char16_t pattern[]) {
    StrCopy(Add(list, IN_ACTION_DELETE_FILES, 0)->path, pattern, IN_PATH_CHARS);
}

struct ShortcutRow {
    uint32_t csidl;
    uint32_t flags;
    uint32_t options;  // 1 the two web entries, 2 a folder named after the product
};

// The rows come in machine and user pairs: 5 and 13 contain the machine bit 1, 6 and 14 the user
// bit 2. Option 3 asks for both the web entries and the product folder; the desktop rows get the
// plain shortcut only.
constexpr ShortcutRow kShortcutRows[] = {
    {CSIDL_COMMON_PROGRAMS, 5, 3},
    {CSIDL_PROGRAMS, 6, 3},
    {CSIDL_COMMON_DESKTOPDIRECTORY, 13, 0},
    {CSIDL_DESKTOPDIRECTORY, 14, 0},
};

// The list of an install: with a program image, of the program written to
// writePath; without one, of the uninstall, which deletes every file the game
// keeps there too. A data-only install (dataOnly) writes no program and its
// entries start the running program.
void InstallBuildActions(InList* list, const char16_t exePath[], const char16_t writePath[], const void* image,
                         uint32_t bytes, bool dataOnly = false) {
    char16_t folder[IN_PATH_CHARS];
    PathGetDirectory(folder, exePath, IN_PATH_CHARS);
    // First in the list, so that the folder exists before the program is written and, as an
    // uninstall runs backward, is removed after the files in it.
    AddFolder(list, IN_ACTION_FOLDER, folder, 0);

    // Without a known program path the source is recorded as an empty string.
    char16_t self[IN_PATH_CHARS];
    if (!PathGetExeFile(self, IN_PATH_CHARS))
        self[0] = 0;
    if (!dataOnly) {
        InAction* executable = Add(list, IN_ACTION_EXECUTABLE, 0);
        StrCopy(executable->path, writePath, IN_PATH_CHARS);
        executable->data  = image;
        executable->bytes = bytes;
    }
    // The shortcuts and the uninstall command start this program. It is exePath even when the
    // image is written to another writePath, since the entries must name the final place.
    const char16_t* starts = dataOnly ? self : exePath;

    // This is the first scoped pair, so creating the vendor key is what settles between machine
    // and user. It writes no value, only the key.
    AddRegTwins(list, kVendorKey, u"", u"");
    AddRegTwins(list, s_registryFolder, u"Path", exePath);
    AddRegTwins(list, s_registryFolder, u"Src", self);

    // No image and not data-only means that the list is built for an uninstall.
    if (!bytes && !dataOnly) {
        // The game registry of the one system and its media-centre shell: kept
        // in their place for both scopes so the list reads as it always did.
        Add(list, IN_ACTION_GAME_EXPLORER, 13);
        Add(list, IN_ACTION_GAME_EXPLORER, 14);
        Add(list, IN_ACTION_MEDIA_CENTER, 5);
    }

    for (const ShortcutRow& row : kShortcutRows) {
        char16_t rowFolder[IN_PATH_CHARS];
        // A folder that does not resolve drops its whole row. The common desktop is such a folder,
        // so an install for all users gets menu entries but no desktop shortcut.
        if (!InstallGetFolderPath(row.csidl, IN_PATH_CHARS, rowFolder))
            continue;
        if (row.options & 2)
            StrPrintf(rowFolder, IN_PATH_CHARS, u"%s/%s", rowFolder, s_displayName);
        AddFolder(list, IN_ACTION_FOLDER_KEEP, rowFolder, row.flags);
        AddShortcut(list, rowFolder, s_displayName, starts, u"", row.flags);
        if (row.options & 1) {
            // Texts 9 and 10 are the names of the web entries, 11 and 12 their addresses.
            AddUrl(list, rowFolder, 9, 11, row.flags);
            AddUrl(list, rowFolder, 10, 12, row.flags);
        }
    }

    char16_t uninstallKey[IN_PATH_CHARS];
    char16_t uninstallString[IN_PATH_CHARS];
    StrPrintf(uninstallKey, IN_PATH_CHARS, u"%s%s", kUninstallKey, PropGetProductName());
    // The path is quoted because it may contain blanks: /opt/My Game/Game gives "/opt/My
    // Game/Game" -uninstall.
    StrPrintf(uninstallString, IN_PATH_CHARS, u"\"%s\" -uninstall", starts);
    AddRegTwins(list, uninstallKey, u"", u"");
    AddRegTwins(list, uninstallKey, u"DisplayName", s_displayName);
    AddRegTwins(list, uninstallKey, u"UninstallString", uninstallString);

    // These actions do nothing in an install step, so they are added for the uninstall alone. The
    // .tmp name is the one InstallRunActions writes to when the target is the running program.
    if (!bytes && !dataOnly) {
        char16_t name[IN_PATH_CHARS];
        PathSetExtension(name, exePath, u".dat", IN_PATH_CHARS);
        AddDeleteFiles(list, name);
        PathSetExtension(name, exePath, u".tmp", IN_PATH_CHARS);
        AddDeleteFiles(list, name);
        StrPrintf(name, IN_PATH_CHARS, u"%s/%s.log", folder, PropGetProductCode());
        AddDeleteFiles(list, name);
        for (const char16_t* log : kOwnLogs) {
            StrPrintf(name, IN_PATH_CHARS, u"%s/%s", folder, log);
            AddDeleteFiles(list, name);
        }
    }
}

void FreeActions(InList* list) {
    for (unsigned i = 0; i < list->Count(); ++i)
        MemFree((*list)[i]);
    list->Clear();
}

bool Filtered(const InAction* action, uint32_t mask) {
    // A mask names the scope in force and hides the actions of the other one. Actions without a
    // scope are never hidden, and a mask of 0 hides nothing.
    return ((mask & IN_FLAG_MACHINE) && (action->flags & IN_FLAG_USER)) ||
           ((mask & IN_FLAG_USER) && (action->flags & IN_FLAG_MACHINE));
}

// ---------------------------------------------------------------------------
// Desktop entries

// One word of an Exec value: quoted, with the characters that keep a meaning
// inside quotes escaped, then the string escapes of the entry file.
bool AppendExecWord(char*& out, char* end, const char16_t word[]) {
    // out moves forward past what was written and end is the place kept for the terminator, so
    // several words can be appended in turn.
    if (HasControl(word))
        return false;
    char utf8[IN_PATH_CHARS * 3];
    StrUnicodeToUtf8(utf8, word, sizeof(utf8));
    // Characters past the end are dropped here; the comparison on return reports it, so the loop
    // needs no checks of its own.
    auto put = [&](char c) {
        if (out < end)
            *out++ = c;
    };
    put('"');
    // Two readers undo this in turn. A quote in a"b is written as \\", which the entry file's
    // string rules turn into \" and the Exec quoting into a plain quote. A percent sign is doubled
    // because a single one starts a field code.
    for (const char* c = utf8; *c; ++c) {
        switch (*c) {
            case '"':
            case '`':
            case '$':
                // The quoting's backslash, itself escaped for the file.
                put('\\'), put('\\'), put(*c);
                break;
            case '\\':
                // Escaped for the quoting, and each backslash again for the file.
                put('\\'), put('\\'), put('\\'), put('\\');
                break;
            case '%':
                put('%'), put('%');
                break;
            default:
                put(*c);
        }
    }
    put('"');
    // Reaching end means that characters may have been lost, so a word that fills the space
    // exactly is refused too.
    return out < end;
}

bool DesktopEntry(char out[], unsigned bytes, const InAction* action) {
    // Name and target go into the file on lines of their own; the arguments are checked word by
    // word in AppendExecWord.
    if (HasControl(action->name) || HasControl(action->target))
        return false;
    char name[IN_PATH_CHARS * 3];
    char target[IN_PATH_CHARS * 3];
    StrUnicodeToUtf8(name, action->name, sizeof(name));
    if (action->kind == IN_ACTION_URL) {
        StrUnicodeToUtf8(target, action->target, sizeof(target));
        return StrPrintfA(out, bytes, "[Desktop Entry]\nType=Link\nName=%s\nURL=%s\n", name, target) > 0;
    }
    char exec[IN_ENTRY_BYTES];
    // oldString holds the shortcut's arguments here, not an earlier registry value.
    if (!InDesktopExec(exec, sizeof(exec), action->target, action->oldString))
        return false;
    return StrPrintfA(out, bytes, "[Desktop Entry]\nType=Application\nName=%s\nExec=%s\nTerminal=false\n", name,
                      exec) > 0;
}

// ---------------------------------------------------------------------------
// Steps

void StripSlashes(char16_t path[]) {
    // Stops at one character so that the root "/" survives.
    unsigned n = StrLen(path);
    while (n > 1 && PathIsSlash(path[n - 1]))
        path[--n] = 0;
}

// The folder holding path, without a trailing slash; false at the top.
bool ParentFolder(char16_t dst[], const char16_t path[]) {
    // Works on a copy, so path stays as it was. dst must hold IN_PATH_CHARS characters. The final
    // comparison catches a path that is its own parent, which would keep the upward walks from
    // ending.
    char16_t walk[IN_PATH_CHARS];
    StrCopy(walk, path, IN_PATH_CHARS);
    StripSlashes(walk);
    if (!PathGetDirectory(dst, walk, IN_PATH_CHARS))
        return false;
    StripSlashes(dst);
    return dst[0] && StrCmp(dst, walk) != 0;
}

// The outermost folder on the way to path that does not exist yet.
void OutermostMissing(char16_t top[], const char16_t path[]) {
    // With only /opt present, /opt/a/b gives /opt/a: the walk records /opt/a/b, then /opt/a, and
    // stops at /opt. If path itself exists, top stays empty, which later means that no folder was
    // created.
    top[0] = 0;
    char16_t walk[IN_PATH_CHARS];
    StrCopy(walk, path, IN_PATH_CHARS);
    StripSlashes(walk);
    while (walk[0] && !Exists(walk)) {
        StrCopy(top, walk, IN_PATH_CHARS);
        char16_t parent[IN_PATH_CHARS];
        if (!ParentFolder(parent, walk))
            break;
        StrCopy(walk, parent, IN_PATH_CHARS);
    }
}

bool InstallFolder(InAction* action) {
    // Has to run before the folders are made, as afterwards nothing would be missing. Success is
    // judged by the folder being there, so one that already existed passes.
    OutermostMissing(action->createdTop, action->path);
    PathCreateDirectories(action->path, PATH_CREATE_ALL);
    return IsFolder(action->path);
}

bool InstallFile(InAction* action, const void* data, uint32_t bytes, uint32_t mode) {
    // Asked before the write, which creates the file. A file that was there before is not marked
    // as created, so a rollback does not delete it.
    bool existed = Exists(action->path);
    bool ok      = LxFileWriteAll(action->path, data, bytes, mode);
    action->createdFile = ok && !existed;
    if (!ok) {
        // Logged before the path is cleared, because the message needs it. The empty path then
        // keeps DeleteFile from acting on this action.
        LogMsg(LOG_ERROR, "Install: write '%S' failed [%u]", action->path, OsGetLastError());
        action->path[0] = 0;
    }
    return ok;
}

bool InstallEntry(InAction* action) {
    char entry[IN_ENTRY_BYTES];
    if (!DesktopEntry(entry, sizeof(entry), action)) {
        LogMsg(LOG_ERROR, "Install: no desktop entry for '%S'", action->target);
        action->path[0] = 0;
        return false;
    }
    // Launchers run desktop files on the desktop only when they are executable.
    return InstallFile(action, entry, uint32_t(std::strlen(entry)), 0755);
}

bool InstallReg(InAction* action) {
    // OsRegCreate below would hide whether the key was there, so this looks first. Of several
    // actions on one key, only the one that made it is marked and later deletes it.
    OsRegKey existing  = OsRegOpen(action->root, action->path, OS_KEY_READ);
    action->createdKey = !existing;
    OsRegClose(existing);
    OsRegKey key = OsRegCreate(action->root, action->path, OS_KEY_ALL_ACCESS);
    if (!key) {
        action->createdKey = false;
        return false;
    }
    bool ok = true;
    if (action->name[0]) {
        // A value that can't be written fails the action: an install that
        // records no path can never be found or removed again.
        if (action->kind == IN_ACTION_REG_STRING) {
            // The old value is read before it is overwritten; RollBackReg writes it back.
            OsRegReadString(key, action->name, IN_PATH_CHARS, action->oldString);
            action->hadValue = action->oldString[0] != 0;
            ok               = OsRegWriteString(key, action->name, action->target);
        } else {
            action->hadValue = OsRegReadDword(key, action->name, &action->oldNumber) != 0;
            ok               = OsRegWriteDword(key, action->name, action->number);
        }
    }
    OsRegClose(key);
    return ok;
}

bool RunInstallStep(InAction* action) {
    switch (action->kind) {
        case IN_ACTION_FOLDER:
        case IN_ACTION_FOLDER_KEEP:
            return InstallFolder(action);
        case IN_ACTION_FILE:
            return InstallFile(action, action->data, action->bytes, 0644);
        case IN_ACTION_SHORTCUT:
        case IN_ACTION_URL:
            return InstallEntry(action);
        case IN_ACTION_REG_STRING:
        case IN_ACTION_REG_DWORD:
            return InstallReg(action);
        // The image goes to writePath, which may be the .tmp name beside the final program.
        case IN_ACTION_EXECUTABLE: {
            bool existed = Exists(action->path);
            bool ok      = OsPatchWriteFile(action->path, action->data, action->bytes) != 0;
            action->createdFile = ok && !existed;
            if (!ok)
                action->path[0] = 0;
            return ok;
        }
        // These act only at uninstall or not at all, and count as done so that the list goes on.
        case IN_ACTION_DELETE_FILES:
        case IN_ACTION_GAME_EXPLORER:
        case IN_ACTION_MEDIA_CENTER:
            return true;
    }
    NO_VALID_CASE(action->kind);
}

void DeleteFile(const char16_t path[]) {
    if (path[0])
        OsDeleteFile(path);
}

void DeleteRegValueAndKey(const InAction* action) {
    // Actions with an empty value name stand for the key alone, so there is no value to delete.
    if (action->name[0]) {
        OsRegKey key = OsRegOpen(action->root, action->path, OS_KEY_ALL_ACCESS);
        OsRegDeleteValue(key, action->name);
        OsRegClose(key);
    }
    if (action->path[0])
        OsRegDeleteKey(action->root, action->path);
}

void RunUninstallStep(const InAction* action) {
    switch (action->kind) {
        // The flag lets the removal go on to the folders above, unlike the rollback, which has a
        // recorded top to stop at.
        case IN_ACTION_FOLDER:
            PathRemoveDirectories(action->path, PATH_REMOVE_UPWARD);
            return;
        case IN_ACTION_FILE:
        case IN_ACTION_SHORTCUT:
        case IN_ACTION_URL:
        case IN_ACTION_EXECUTABLE:
            // A running program's file can be deleted here: no batch file waits for it to end.
            DeleteFile(action->path);
            return;
        case IN_ACTION_REG_STRING:
        case IN_ACTION_REG_DWORD:
            DeleteRegValueAndKey(action);
            return;
        case IN_ACTION_DELETE_FILES: {
            // The path is a pattern here, and hidden files match too. The matches are collected
            // first and deleted afterwards.
            TArray<PathFoundFile> found;
            PathFindFiles(&found, action->path, PATH_FIND_FILES | PATH_FIND_HIDDEN);
            for (unsigned i = 0; i < found.Count(); ++i)
                OsDeleteFile(found[i].path);
            return;
        }
        case IN_ACTION_FOLDER_KEEP:
        case IN_ACTION_GAME_EXPLORER:
        case IN_ACTION_MEDIA_CENTER:
            return;
    }
    NO_VALID_CASE(action->kind);
}

// Removes the folders this install made, innermost first, never one that was there before.
void RemoveCreatedFolders(const InAction* action) {
    // Empty when the folder was already there or the step never ran.
    if (!action->createdTop[0])
        return;
    char16_t walk[IN_PATH_CHARS];
    StrCopy(walk, action->path, IN_PATH_CHARS);
    StripSlashes(walk);
    for (;;) {
        // Goes from the full path upward and ends once createdTop is gone: for /opt/a/b with top
        // /opt/a it removes b, then a, and leaves /opt. A folder that can't be removed also ends
        // it, as those above still hold it.
        if (!OsRemoveDirectory(walk) || !StrCmp(walk, action->createdTop))
            return;
        char16_t parent[IN_PATH_CHARS];
        if (!ParentFolder(parent, walk))
            return;
        StrCopy(walk, parent, IN_PATH_CHARS);
    }
}

void RollBackReg(const InAction* action) {
    // Puts the earlier value back, or deletes the value if there was none.
    if (action->name[0]) {
        OsRegKey key = OsRegOpen(action->root, action->path, OS_KEY_ALL_ACCESS);
        if (!action->hadValue)
            OsRegDeleteValue(key, action->name);
        else if (action->kind == IN_ACTION_REG_STRING)
            OsRegWriteString(key, action->name, action->oldString);
        else
            OsRegWriteDword(key, action->name, action->oldNumber);
        OsRegClose(key);
    }
    // The key goes only if this action made it. As the rollback runs backward, values that later
    // actions wrote into it have been dealt with by then.
    if (action->createdKey)
        OsRegDeleteKey(action->root, action->path);
}

// Takes back what this run's install step made, and nothing that was there before it.
void RunRollBackStep(const InAction* action) {
    // The folder kinds are treated alike here: a failed install also takes back a menu folder that
    // an uninstall would keep.
    switch (action->kind) {
        case IN_ACTION_FOLDER:
        case IN_ACTION_FOLDER_KEEP:
            RemoveCreatedFolders(action);
            return;
        case IN_ACTION_FILE:
        case IN_ACTION_SHORTCUT:
        case IN_ACTION_URL:
        case IN_ACTION_EXECUTABLE:
            if (action->createdFile)
                DeleteFile(action->path);
            return;
        case IN_ACTION_REG_STRING:
        case IN_ACTION_REG_DWORD:
            RollBackReg(action);
            return;
        case IN_ACTION_DELETE_FILES:
        case IN_ACTION_GAME_EXPLORER:
        case IN_ACTION_MEDIA_CENTER:
            return;
    }
    NO_VALID_CASE(action->kind);
}

bool RunList(InList* list) {
    // Holds the chosen scope, 0 until a scoped action has run. If creating the machine's vendor
    // key fails, mask becomes IN_FLAG_USER, the user's twin runs next, and later machine actions
    // are skipped. If it succeeds, mask becomes IN_FLAG_MACHINE and the user's actions are
    // skipped.
    uint32_t mask = 0;
    for (unsigned i = 0; i < list->Count(); ++i) {
        InAction* action = (*list)[i];
        if (Filtered(action, mask))
            continue;
        if (RunInstallStep(action)) {
            mask |= action->flags & (IN_FLAG_MACHINE | IN_FLAG_USER);
            continue;
        }
        uint32_t scope = action->flags & (IN_FLAG_MACHINE | IN_FLAG_USER);
        // From here a failure is final unless the action is optional: it has no scope, or the
        // scope is already settled and there is no twin to fall back on.
        if (!scope || (mask & (IN_FLAG_MACHINE | IN_FLAG_USER))) {
            if (action->flags & IN_FLAG_OPTIONAL)
                continue;
            // Starts at the failed action itself, since it may have done part of its work, and
            // goes back to the first. Actions hidden by the mask did not run in the chosen scope
            // and are passed over.
            for (unsigned j = i + 1; j-- > 0;)
                if (!Filtered((*list)[j], mask))
                    RunRollBackStep((*list)[j]);
            return false;
        }
        // The first scoped action decides: without rights for all users, the user.
        mask |= (scope & IN_FLAG_MACHINE) ? IN_FLAG_USER : IN_FLAG_MACHINE;
    }
    return true;
}

// A string of the product key, the user's first; where: 2 user, 1 machine, 0 nowhere.
uint32_t ReadInstallString(const char16_t value[], char16_t out[], unsigned chars) {
    // An empty string counts as not found, so the search moves on from the user's root to the
    // machine's. With neither, out is empty and the result is 0, which callers use as "not
    // installed".
    ASSERT(s_registryFolder[0]);
    out[0] = 0;
    OsRegKey roots[] = {OS_HKEY_CURRENT_USER, OS_HKEY_LOCAL_MACHINE};
    for (unsigned i = 0; i < 2; ++i) {
        OsRegKey key = OsRegOpen(roots[i], s_registryFolder, OS_KEY_READ);
        OsRegReadString(key, value, chars, out);
        OsRegClose(key);
        if (out[0])
            return i == 0 ? IN_FLAG_USER : IN_FLAG_MACHINE;
    }
    return 0;
}

OsRegKey RootOf(uint32_t where) {
    return where == IN_FLAG_USER ? OS_HKEY_CURRENT_USER : OS_HKEY_LOCAL_MACHINE;
}

bool FolderFromLx(uint32_t (*get)(char[], unsigned), char16_t out[], unsigned chars) {
    // A nonzero result from get is an error.
    char narrow[OS_SYSTEM_PATH_BYTES];
    if (get(narrow, sizeof(narrow)))
        return false;
    // A count of chars - 1 fills the buffer and can't be told from a cut path, so it is refused:
    // with 1024 characters, 1022 is the longest accepted.
    return StrUtf8ToUnicode(out, narrow, chars) + 1 < chars;
}

uint32_t DesktopDir(char dest[], unsigned bytes) {
    return LxPathGetUserDir("DESKTOP", "Desktop", dest, bytes);
}

uint32_t ApplicationsDir(char dest[], unsigned bytes) {
    uint32_t error = LxPathGetDataHome(dest, bytes);
    // The suffix is written in place behind the data folder, into what is left of the buffer.
    size_t used = std::strlen(dest);
    if (!error && StrPrintfA(dest + used, unsigned(bytes - used), "/applications") < 0)
        error = 1;
    return error;
}

}  // namespace

// May run only once, which the second assertion checks. Text 0 is the game's shown name, used for
// folders and shortcuts, while the registry folder is built from the product name.
void InstallInit(const char* const texts[INSTALL_TEXTS], const InstallGuid& guid) {
    ASSERT(texts);
    ASSERTMSG(!s_registryFolder[0], "!s_registryFolder[0]");
    for (unsigned i = 0; i < INSTALL_TEXTS; ++i)
        s_installStrings[i] = texts[i];
    s_guid = guid;
    Widen(s_displayName, texts[0] ? texts[0] : "", IN_NAME_CHARS);
    StrPrintf(s_registryFolder, IN_NAME_CHARS, u"%s\\%s", kVendorKey, PropGetProductName());
}

// A text that was not supplied reads as an empty string, so callers never get null.
const char* InStrGet(unsigned index) {
    ASSERTMSG(index < INSTALL_TEXTS, "index < arrsize(s_installStrings)");
    return s_installStrings[index] ? s_installStrings[index] : "";
}

void InStrGetW(unsigned index, unsigned chars, char16_t out[]) {
    Widen(out, InStrGet(index), chars);
}

bool InDesktopExec(char out[], unsigned bytes, const char16_t target[], const char16_t args[]) {
    ASSERT(out && bytes);
    char* at  = out;
    // One byte is held back for the terminator, so writing it is valid even when the words filled
    // the buffer.
    char* end = out + bytes - 1;
    bool  ok  = AppendExecWord(at, end, target);
    // The arguments are words separated by blanks; each is quoted on its own.
    char16_t word[IN_PATH_CHARS];
    for (const char16_t* a = args; ok && *a;) {
        while (*a == u' ')
            ++a;
        unsigned n = 0;
        while (*a && *a != u' ' && n + 1 < IN_PATH_CHARS)
            word[n++] = *a++;
        word[n] = 0;
        // Trailing blanks leave an empty word, which is skipped. Arguments of "-a  -b" become two
        // quoted words with a single blank between them.
        if (n) {
            if (at < end)
                *at++ = ' ';
            ok = AppendExecWord(at, end, word);
        }
    }
    *at = 0;
    return ok && at < end;
}

namespace {

// In a row exactly one of fixed and get is set; InstallGetFolderPath calls get when fixed is null.
struct SpecialFolder {
    uint32_t       csidl;
    const char16_t* fixed;                   // a folder every system has in one place
    uint32_t (*get)(char[], unsigned);       // else the user's, from the XDG settings
};

// No all-users desktop exists here, so that folder never resolves.
constexpr SpecialFolder kSpecialFolders[] = {
    {CSIDL_PROGRAMS, nullptr, ApplicationsDir},
    {CSIDL_COMMON_PROGRAMS, u"/usr/local/share/applications", nullptr},
    {CSIDL_DESKTOPDIRECTORY, nullptr, DesktopDir},
    {CSIDL_PERSONAL, nullptr, LxPathGetDocumentsDir},
    {CSIDL_APPDATA, nullptr, LxPathGetDataHome},
    {CSIDL_LOCAL_APPDATA, nullptr, LxPathGetDataHome},
    {CSIDL_COMMON_APPDATA, u"/var/lib", nullptr},
    {CSIDL_PROGRAM_FILES, u"/opt", nullptr},
};

}  // namespace

bool InstallGetFolderPath(uint32_t csidl, unsigned chars, char16_t out[]) {
    ASSERT(out && chars);
    out[0] = 0;
    for (const SpecialFolder& folder : kSpecialFolders) {
        // The create flag travels in the same number as the folder's id, so it is masked off for
        // the comparison and tested again below.
        if (folder.csidl != (csidl & ~CSIDL_FLAG_CREATE))
            continue;
        if (folder.fixed)
            StrCopy(out, folder.fixed, chars);
        else if (!FolderFromLx(folder.get, out, chars))
            out[0] = 0;
        if (out[0] && (csidl & CSIDL_FLAG_CREATE))
            PathCreateDirectories(out, PATH_CREATE_ALL);
        return out[0] != 0;
    }
    // Not in the table: out is empty, and callers leave that folder out.
    return false;
}

bool InstallRunActions(const void* image, uint32_t bytes, const char16_t target[]) {
    ASSERT(s_registryFolder[0]);
    char16_t self[IN_PATH_CHARS];
    char16_t writePath[IN_PATH_CHARS];
    // An install over the running program writes the image beside it under the .tmp extension
    // instead of over the file in use. The list still gets target as the program's path, so
    // shortcuts and registry values name the final file.
    StrCopy(writePath, target, IN_PATH_CHARS);
    if (PathGetExeFile(self, IN_PATH_CHARS) && !StrCmpI(self, target))
        PathSetExtension(writePath, target, u".tmp", IN_PATH_CHARS);
    InList list;
    InstallBuildActions(&list, target, writePath, image, bytes);
    bool ok = RunList(&list);
    FreeActions(&list);
    return ok;
}

bool InstallRun(const void* image, uint32_t bytes, const char16_t target[], uint32_t launchFlag) {
    if (!InstallRunActions(image, bytes, target))
        return false;
    // Must work out the same path as InstallRunActions, because the file started here is the one
    // that the list has just written.
    char16_t self[IN_PATH_CHARS];
    char16_t writePath[IN_PATH_CHARS];
    StrCopy(writePath, target, IN_PATH_CHARS);
    if (PathGetExeFile(self, IN_PATH_CHARS) && !StrCmpI(self, target))
        PathSetExtension(writePath, target, u".tmp", IN_PATH_CHARS);
    // The written file is in place; the hand-over only starts it.
    OsPatchApply(image, 0, writePath, launchFlag);
    return true;
}

bool InstallRunData(const char16_t folder[]) {
    ASSERT(s_registryFolder[0]);
    char16_t full[IN_PATH_CHARS];
    char16_t path[IN_PATH_CHARS];
    // No program is written to this path. It is recorded as the install path so that its parent,
    // the data folder, can be found again by InFolderGetDefault. A bad path returns before
    // anything is changed.
    if (!PathGetFull(full, folder, IN_PATH_CHARS) ||
        !PathCombine(path, full, PropGetProductCode(), IN_PATH_CHARS))
        return false;
    InList list;
    InstallBuildActions(&list, path, path, nullptr, 0, true);
    // The data folder is this player's choice: other users of the machine
    // keep their own, so nothing goes to the machine's store or menus.
    for (unsigned i = list.Count(); i-- > 0;) {
        // The loop runs backward because DeleteOrdered moves the later entries down. The block is
        // freed first, since the list holds only the pointer to it.
        if (list[i]->flags & IN_FLAG_MACHINE) {
            MemFree(list[i]);
            list.DeleteOrdered(i);
        }
    }
    bool ok = RunList(&list);
    FreeActions(&list);
    return ok;
}

void InstallUninstall() {
    char16_t recorded[IN_PATH_CHARS];
    // The scope where the path was recorded selects which half of each pair is undone. Without a
    // recorded path nothing is touched and no message appears.
    uint32_t mask = ReadInstallString(u"Path", recorded, IN_PATH_CHARS);
    char16_t path[IN_PATH_CHARS];
    if (!mask || !PathGetFull(path, recorded, IN_PATH_CHARS) || !path[0])
        return;
    InList list;
    // With no image and no bytes this builds the uninstall form, which includes the files to
    // delete.
    InstallBuildActions(&list, path, path, nullptr, 0);
    // Backward, so that files and entries go before the folder that holds them.
    for (unsigned i = list.Count(); i-- > 0;)
        if (!Filtered(list[i], mask))
            RunUninstallStep(list[i]);
    FreeActions(&list);
    // Done for both roots, whichever scope was recorded; the product key also holds values that no
    // list action covers, such as the territory and the chapters.
    OsRegDeleteKey(OS_HKEY_LOCAL_MACHINE, s_registryFolder);
    OsRegDeleteKey(OS_HKEY_CURRENT_USER, s_registryFolder);
    LxMessageBox(InStrGet(0), InStrGet(14));
}

bool InstallGetPath(unsigned chars, char16_t out[]) {
    ASSERT(out && chars);
    char16_t recorded[IN_PATH_CHARS];
    // out is emptied on failure, so it never keeps part of a path.
    if (!ReadInstallString(u"Path", recorded, IN_PATH_CHARS) || !PathGetFull(out, recorded, chars)) {
        out[0] = 0;
        return false;
    }
    return true;
}

void InstallGetCd(char16_t out[], unsigned chars) {
    char16_t value[IN_PATH_CHARS];
    // The result is not needed: value is an empty string when nothing is recorded.
    ReadInstallString(u"CD", value, IN_PATH_CHARS);
    StrCopy(out, value, chars);
}

bool InstallIsInitialized() {
    return s_registryFolder[0] != 0;
}

int32_t InstallGetTerritory() {
    ASSERT(s_registryFolder[0]);
    // The user's value wins over the machine's. Unlike ReadInstallString, this goes by whether the
    // value was found, so a stored 0 is returned as 0 and only a missing value gives -1.
    OsRegKey roots[] = {OS_HKEY_CURRENT_USER, OS_HKEY_LOCAL_MACHINE};
    for (OsRegKey root : roots) {
        OsRegKey key = OsRegOpen(root, s_registryFolder, OS_KEY_READ);
        uint32_t value;
        bool     found = OsRegReadDword(key, u"Territory", &value) != 0;
        OsRegClose(key);
        if (found)
            return int32_t(value);
    }
    return -1;
}

namespace {

// The product key in the root where the install path was recorded; null when none is.
OsRegKey OpenWhereInstalled() {
    char16_t path[IN_PATH_CHARS];
    // Writes settings next to the recorded path, so they land in the scope that the install chose.
    uint32_t where = ReadInstallString(u"Path", path, IN_PATH_CHARS);
    return where ? OsRegOpen(RootOf(where), s_registryFolder, OS_KEY_ALL_ACCESS) : nullptr;
}

}  // namespace

void InstallSetTerritory(uint32_t value) {
    OsRegKey key = OpenWhereInstalled();
    OsRegWriteDword(key, u"Territory", value);
    OsRegClose(key);
}

void InstallSetChapter(int32_t number) {
    char16_t name[IN_NAME_CHARS];
    // Chapter 3 is recorded as a value named "Chapter 3" holding the string "1".
    StrPrintf(name, IN_NAME_CHARS, u"%s %d", u"Chapter", number);
    OsRegKey key = OpenWhereInstalled();
    OsRegWriteString(key, name, u"1");
    OsRegClose(key);
}

void InstallGetUserDataPath(char16_t out[], unsigned chars) {
    ASSERTMSG(out, "dst");
    ASSERTMSG(chars, "dstChars");
    char16_t documents[IN_PATH_CHARS];
    // Before InstallInit the shown name is empty, so this falls back to the program's own folder,
    // as it does when no documents folder resolves.
    if (!s_displayName[0] || !InstallGetFolderPath(CSIDL_PERSONAL, IN_PATH_CHARS, documents)) {
        PathGetExeDir(out, chars);
        return;
    }
    StrPrintf(out, chars, u"%s/%s", documents, s_displayName);
}

// No elevation takes place here: RunList turns to the user's scope when the machine's is refused.
bool InstallCheckElevation() {
    return true;
}

bool InstallRelaunchRequested() {
    return false;
}

void InstallRelaunchElevated() {}

// ---------------------------------------------------------------------------
// The install folder

namespace {

// In units of 1000000 bytes, as InFolderSpaceMessage divides.
constexpr uint64_t kRequiredMb = 3600;

// Probes, reads the free space while the folder exists, and then removes
// every folder the probe made.
uint32_t ProbeAndTidy(const char16_t folder[], uint64_t* freeBytes) {
    // Starts all zero, so an empty or unusable folder leaves createdTop empty and the tidying
    // below does nothing. The missing folders are noted before the probe, which creates them.
    InAction made{};
    if (folder[0] && PathGetFull(made.path, folder, IN_PATH_CHARS))
        OutermostMissing(made.createdTop, made.path);
    uint32_t error = InFolderProbe(folder);
    if (freeBytes)
        *freeBytes = error ? 0 : OsGetDiskFree(made.path);
    RemoveCreatedFolders(&made);
    return error;
}

// The setup programs offer a folder of their own; the game offers where it is.
bool IsSetupProgram(const char16_t exe[]) {
    // Compares the bare file name exactly, with case.
    const char16_t* name = PathFindFileName(exe);
    for (const char16_t* setup : {u"KvSetup", u"KvSetupFull", u"KvSetup.exe", u"KvSetupFull.exe"})
        if (!StrCmp(name, setup))
            return true;
    return false;
}

}  // namespace

uint32_t InFolderProbe(const char16_t folder[]) {
    if (!folder[0])
        return OS_ERROR_PATH_NOT_FOUND;
    char16_t full[IN_PATH_CHARS];
    // Zero means success to the callers, so a failure with no system error code gets a fixed one.
    if (!PathGetFull(full, folder, IN_PATH_CHARS))
        return OsGetLastError() ? OsGetLastError() : OS_ERROR_INVALID_NAME;
    uint32_t error = PathCreateDirectories(full, PATH_CREATE_ALL | PATH_CREATE_OS_ERRORS);
    if (error)
        return error;
    char16_t probe[IN_PATH_CHARS];
    // Creating folders does not prove that files can be written, for instance in a folder that
    // already existed, so an empty file is written and deleted. Folders made on the way stay;
    // ProbeAndTidy removes them.
    StrPrintf(probe, IN_PATH_CHARS, u"%s/_temp$.dat", full);
    if (!LxFileWriteAll(probe, "", 0))
        return OsGetLastError() ? OsGetLastError() : OS_ERROR_ACCESS_DENIED;
    OsDeleteFile(probe);
    return 0;
}

bool InFolderSpaceMessage(uint64_t freeBytes, char out[], unsigned bytes) {
    // The division rounds down: 3600000000 bytes pass, while 3599999999 count as 3599 and give the
    // message. True means that there is too little space and out holds the text.
    uint64_t freeMb = freeBytes / 1000000;
    if (freeMb >= kRequiredMb)
        return false;
    StrPrintfA(out, bytes, InStrGet(13), unsigned(kRequiredMb), unsigned(freeMb > 0xFFFFFFFFu ? 0xFFFFFFFFu : freeMb));
    return true;
}

bool InFolderCheck(OsWindow, unsigned chars, const char16_t folder[]) {
    ASSERT(folder && chars);
    char     message[2048];
    bool     shown = false;
    uint64_t freeBytes;
    // On an error freeBytes is 0 and is not looked at, so a bad folder gets the error's message
    // and not the one about space.
    uint32_t error = ProbeAndTidy(folder, &freeBytes);
    if (error) {
        char16_t why[512];
        OsFormatError(error, why, 512);
        StrPrintfA(message, sizeof(message), "%s %S (%u)", InStrGet(error == OS_ERROR_PATH_NOT_FOUND ? 4 : 5), why,
                   error);
        shown = true;
    } else {
        shown = InFolderSpaceMessage(freeBytes, message, sizeof(message));
    }
    if (shown) {
        LogMsg(LOG_ERROR, "%s", message);
        LxMessageBox(InStrGet(4), message);
    }
    // The result is true only when there was nothing to complain about; otherwise the player has
    // already been told.
    return !shown;
}

void InFolderGetDefault(unsigned chars, char16_t out[]) {
    ASSERTMSG(chars, "chars");
    ASSERTMSG(out, "directory");
    ASSERTMSG(s_displayName[0], "*IInStrGetLocalizedGameName()");
    char16_t path[IN_PATH_CHARS];
    // An earlier install comes first, so a repeated setup offers the same folder again. Next is
    // the folder of the running program, unless that is a setup program.
    if (InstallGetPath(IN_PATH_CHARS, path) && ParentFolder(out, path))
        return;
    if (PathGetExeFile(path, IN_PATH_CHARS) && !IsSetupProgram(path) && ParentFolder(out, path))
        return;
    // Tried in order until a probe succeeds: /opt, the documents folder, then the data folder,
    // each with the shown name added. A player who can't write to /opt is therefore offered the
    // documents folder.
    for (uint32_t csidl : {CSIDL_PROGRAM_FILES, CSIDL_PERSONAL, CSIDL_APPDATA}) {
        char16_t base[IN_PATH_CHARS];
        if (!InstallGetFolderPath(csidl, IN_PATH_CHARS, base))
            continue;
        StrPrintf(path, IN_PATH_CHARS, u"%s/%s", base, s_displayName);
        // The last place is taken even when the probe fails: the check that follows says why.
        if (!ProbeAndTidy(path, nullptr) || csidl == CSIDL_APPDATA) {
            StrCopy(out, path, chars);
            return;
        }
    }
    // Reached when the data folder did not resolve and no earlier place passed the probe: only the
    // bare name is left, a relative path.
    StrCopy(out, s_displayName, chars);
}

namespace {

// A quit request gives the chooser up and stays for the caller's loop.
bool PumpDialogs(void*) {
    // The chooser calls this while it waits, so the program's own windows keep handling messages.
    WndPumpMessages(false);
    return !OsQuitSignalPending();
}

bool CheckChosen(const char16_t folder[]) {
    // InFolderDialog accepts a check with the folder as its only argument; this supplies the other
    // two.
    return InFolderCheck(WndGetCurrent(), IN_PATH_CHARS, folder);
}

}  // namespace

bool InFolderBrowse(unsigned chars, char16_t folder[]) {
    ASSERT(folder && chars);
    char16_t title[IN_NAME_CHARS];
    InStrGetW(3, IN_NAME_CHARS, title);
    // The desktop's own chooser when one answers; its answer, even a cancel, stands.
    char title8[256], current[4096], chosen[4096];
    StrUnicodeToUtf8(title8, title, sizeof(title8));
    // The present folder is only a starting point for the chooser, so if it can't be converted the
    // chooser opens without one.
    if (!OsPathToSystem(current, folder))
        current[0] = 0;
    switch (LxPortalChooseFolder(title8, current, chosen, sizeof(chosen), PumpDialogs, nullptr)) {
        case LX_PORTAL_CHOSEN: {
            char16_t wide[IN_PATH_CHARS];
            // The first test refuses a path that may have been cut in conversion, the second one
            // too long for the caller's buffer. Either way folder keeps its old text.
            if (StrUtf8ToUnicode(wide, chosen, IN_PATH_CHARS) + 1 >= IN_PATH_CHARS || StrLen(wide) + 1 > chars) {
                LogMsg(LOG_ERROR, "InFolderBrowse: the chosen folder's path is too long");
                return false;
            }
            LogMsg(LOG_DEBUG, "InFolderBrowse: the desktop's chooser gave %s", chosen);
            StrCopy(folder, wide, chars);
            return true;
        }
        case LX_PORTAL_CANCELLED:
            return false;
        case LX_PORTAL_UNAVAILABLE:
            break;
    }
    char16_t label[IN_NAME_CHARS], ok[IN_NAME_CHARS], cancel[IN_NAME_CHARS];
    InStrGetW(1, IN_NAME_CHARS, label);
    InStrGetW(6, IN_NAME_CHARS, ok);
    InStrGetW(7, IN_NAME_CHARS, cancel);
    // Reached only when no desktop chooser is available. The dialog runs the full folder check on
    // "OK" and stays open until it passes or the player cancels.
    InFolderDialog dialog(title, label, ok, cancel, folder);
    return dialog.Run(folder, chars, CheckChosen);
}
