// The file client: turns a wish for assets, named by base id, into tasks of
// file downloads. A task is expanded through the depend table, its files are
// requested from the current file server in batches, arriving files go to the
// local archive layer, and the task ends when all its files are present.
#pragma once
#include <cstdint>

#include "Base/Rtl/File.h"
#include "Net/FileCli/FcSrv.h"

constexpr uint32_t FC_REQUEST_PRIORITY_MASK = 0x03;
constexpr uint32_t FC_REQUEST_NO_DEPENDS    = 0x20;
constexpr uint32_t FC_REQUEST_ALL_FILES     = 0x40;

constexpr uint32_t FC_PRIORITY_LOW    = 0;
constexpr uint32_t FC_PRIORITY_NORMAL = 1;
constexpr uint32_t FC_PRIORITY_URGENT = 2;

constexpr uint32_t FC_MAX_OUTSTANDING = 32;

// Downloads go into the primary archive; the static one (may be null) is a
// read-only snapshot that also counts as present.
void     FcStart(HArchive primary, HArchive staticArchive, uint32_t lookupFlags);
void     FcStop();
uint32_t FcRequest(const uint32_t baseIds[], uint32_t count, uint32_t flags);
uint32_t FcRequestProgramFile();
void     FcCancelTask(uint32_t taskNumber);
uint32_t FcGetState(uint32_t* programFileId);
uint32_t FcGetTaskState(uint32_t taskNumber);
uint32_t FcGetProgress(FcProgress* progress);
void     FcSetMode(uint32_t mode);
void     FcPump();
uint32_t FcGetClientPort();

// From the local archive layer.
void     FcFileCorrupt(uint32_t fileId, uint32_t baseId);
// Files were processed: issue what they allow and complete tasks.
void     FcArchiveWorkDone();
// The depend table has arrived; its load result (0 loaded).
uint32_t FcDepTableStored(uint32_t baseId, uint32_t bytes, const void* data);
