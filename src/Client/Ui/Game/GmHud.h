// The HUD window classes of play that are not built yet: each a frame that
// draws nothing and passes everything on, so that the game view's form,
// show types and customisation act on real frames.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

int32_t BundleProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t CameraSwipeZoneProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t MobileActionClusterProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t MobileWeaponClusterProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t LevelProgressProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t MissionProgressProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t ProximityInteractionsProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t StatEnergyProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t WeaponBarProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t PerfProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t StartMenuBarProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t TargetProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t GmMobileActionListProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t GmCinematicEffectsProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
