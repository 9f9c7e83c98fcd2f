// The instance's data archives: Kv.dat (the primary archive, read and written)
// and Kv.snapshot (read-only, searched after the primary when present), kept
// open from start-up to shutdown under a reference count, and the install of
// the primary archive from disc chapters.
#pragma once
#include <cstdint>

#include "Base/Rtl/File.h"

// 1 on success; always counts a reference, which DnArchiveClose drops. With
// open clear it only counts the reference.
uint32_t DnArchiveOpen(uint32_t open);
void     DnArchiveClose();
void     DnArchiveSetAutoFlush(uint32_t flag);
HArchive DnArchiveGetPrimary();
// Null without Kv.snapshot.
HArchive DnArchiveGetStatic();
// 1 unless the user gave up.
uint32_t DnArchiveInstallFromDisc();

// The folder of the archives once the game is installed elsewhere than the
// executable's folder (null or empty: the executable's folder).
void     DnArchiveSetFolder(const char16_t folder[]);
// The instance file of that extension (".dat") where the archives are.
bool     DnArchiveGetPath(char16_t out[], unsigned chars, const char16_t extension[]);
// Closes the open archives and opens them in the folder, which from now on
// holds them; a primary archive this run created where it was is removed. 1
// on success; on failure nothing is open and the folder stays as it was.
uint32_t DnArchiveMoveTo(const char16_t folder[]);

// What the archive code asks of the system and of the player; tests replace it.
struct DnArchiveOs {
    HArchive (*archiveOpen)(const char16_t path[], uint32_t flags, uint32_t* error,
                            ExeArchiveProgressProc progress);
    void     (*sleep)(uint32_t ms);
    uint32_t (*clock)();  // ms
    // The instance file of that extension (".dat") in the executable's folder.
    bool     (*instanceFile)(char16_t out[], unsigned chars, const char16_t extension[]);
    // Whether the program may go on without restarting with more rights.
    bool     (*checkElevation)();
    // The installer's disc path, empty when none was recorded.
    void     (*discPath)(char16_t out[], unsigned chars);
    void     (*setChapter)(int32_t chapter);
    void     (*error)(const char16_t text[]);
    // The install dialog: shown; its percent, false once its window is gone;
    // a disc asked for, false when the player gave up; closed.
    void     (*installBegin)();
    bool     (*installPercent)(uint32_t percent);
    bool     (*insertDisc)(uint32_t disc);
    void     (*installEnd)();
};
// Null restores the system's.
void DnArchiveSetOs(const DnArchiveOs* os);
