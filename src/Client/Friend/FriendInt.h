// The friend table's operations, shared by the request and answer code.
#pragma once
#include "Client/Friend/FriendApi.h"

// The returned record belongs to the table and dies with FriendTableRemove, or when another add
// brings the same friend name, so a pointer must not outlive either.
FriendRecord* FriendTableAdd(uint32_t category, uint32_t status, const uint8_t guid[16],
                             const char16_t friendName[], const char16_t characterName[]);
// The id must name a live record; it may be given to a later entry.
void FriendTableRemove(uint32_t id);
void FriendTableSetCategory(uint32_t id, uint32_t category);
void FriendTableSetStatus(uint32_t id, uint32_t status);
void FriendTableSetCharacterName(uint32_t id, const char16_t characterName[]);
void FriendTableSetFriendName(uint32_t id, const char16_t friendName[]);
void FriendTableSetGuid(uint32_t id, const uint8_t guid[16]);
void FriendTableSetMapId(uint32_t id, uint32_t mapId);
void FriendTableSetPlayerStatus(uint32_t status);
bool FriendGuidIsZero(const uint8_t guid[16]);
