// Installing the program into a folder of the player's choice, recording it
// in the registry, creating menu and desktop entries and the entry for
// removing it, and uninstalling all of that again. The work is a list of
// reversible actions: installing runs each action's install step in order,
// uninstalling runs each action's uninstall step from the last to the first.
#pragma once
#include <cstdint>

#include "Base/Os/OsWinMsg.h"

constexpr unsigned INSTALL_TEXTS = 15;

struct InstallGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t  data4[8];
};
static_assert(sizeof(InstallGuid) == 16);

// Special folders, numbered as the program always named them. Shortcut
// folders are XDG folders here: the programs menu is the applications folder
// of the XDG desktop menu, the desktop the user-dirs desktop folder. There
// is no all-users desktop: it never resolves.
constexpr uint32_t CSIDL_PROGRAMS                = 0x0002;
constexpr uint32_t CSIDL_PERSONAL                = 0x0005;
constexpr uint32_t CSIDL_DESKTOPDIRECTORY        = 0x0010;
constexpr uint32_t CSIDL_COMMON_PROGRAMS         = 0x0017;
constexpr uint32_t CSIDL_COMMON_DESKTOPDIRECTORY = 0x0019;
constexpr uint32_t CSIDL_APPDATA                 = 0x001A;
constexpr uint32_t CSIDL_LOCAL_APPDATA           = 0x001C;
constexpr uint32_t CSIDL_COMMON_APPDATA          = 0x0023;
constexpr uint32_t CSIDL_PROGRAM_FILES           = 0x0026;
constexpr uint32_t CSIDL_FLAG_CREATE             = 0x8000;

// Action flags.
constexpr uint32_t IN_FLAG_MACHINE  = 1;  // all users
constexpr uint32_t IN_FLAG_USER     = 2;  // the current user
constexpr uint32_t IN_FLAG_OPTIONAL = 4;  // its failure does not stop the install
constexpr uint32_t IN_FLAG_NOTIFY   = 8;  // the shortcut's folder is announced as changed

void InstallInit(const char* const texts[INSTALL_TEXTS], const InstallGuid& guid);

// Installs image as target (the running executable's namesake ".tmp" when
// target is the running executable) and hands it to the self-update with the
// launch flag. False, with everything this run created undone, on failure.
bool InstallRun(const void* image, uint32_t bytes, const char16_t target[], uint32_t launchFlag);
// The same without the hand-over (tests, and callers that start nothing).
bool InstallRunActions(const void* image, uint32_t bytes, const char16_t target[]);

// Installs the game's data folder without a program (the program comes from
// its package): the folder, the recorded install path (the folder + the
// product code, where the archive lives), and entries that start the running
// program. False, with everything this run created undone, on failure.
bool InstallRunData(const char16_t folder[]);

// The "-uninstall" mode: removes what the recorded install made.
void InstallUninstall();

// The registered install path as a full path; false (and empty) when none.
bool InstallGetPath(unsigned chars, char16_t out[]);
void InstallGetCd(char16_t out[], unsigned chars);
int32_t InstallGetTerritory();
// Whether InstallInit named the installation (a process without it, a test,
// has no installation territory).
bool    InstallIsInitialized();
void InstallSetTerritory(uint32_t value);
void InstallSetChapter(int32_t number);
void InstallGetUserDataPath(char16_t out[], unsigned chars);
bool InstallGetFolderPath(uint32_t csidl, unsigned chars, char16_t out[]);

// Whether the process may go on installing. Here nothing stands in the way:
// without rights for all users the install goes to the current user.
bool InstallCheckElevation();
bool InstallRelaunchRequested();
void InstallRelaunchElevated();

// The folder offered for installing: where the program was installed, else
// the running program's folder, else the first of the programs and documents
// folders (with the product's name) where a file can be made.
void InFolderGetDefault(unsigned chars, char16_t out[]);
// Asks the player for the install folder, starting at the one given: the
// desktop's folder chooser when one answers on the session bus, else a folder
// entry of our own. True with the folder chosen (checked with InFolderCheck);
// false when the player gave up.
bool InFolderBrowse(unsigned chars, char16_t folder[]);
// 0 when a file can be made in the folder (created for the test and removed
// again), else the system error; an empty name is error 3.
uint32_t InFolderProbe(const char16_t folder[]);
// Whether the folder may take the install: it can be written and its volume
// has 3600 MB free. Otherwise tells the player why and answers false.
bool InFolderCheck(OsWindow owner, unsigned chars, const char16_t folder[]);
// The message for a volume with freeBytes free; false when there is room.
bool InFolderSpaceMessage(uint64_t freeBytes, char out[], unsigned bytes);

const char* InStrGet(unsigned index);
void        InStrGetW(unsigned index, unsigned chars, char16_t out[]);

// The Exec value of a desktop entry that starts target with the arguments:
// every word quoted and escaped so that no character of a path acts on the
// launcher. False when target or the arguments hold control characters.
bool InDesktopExec(char out[], unsigned bytes, const char16_t target[], const char16_t args[]);
