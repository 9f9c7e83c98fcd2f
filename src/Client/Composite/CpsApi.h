// The archive files that item composites need, as a manifest's download asks
// for them. No composite exists yet: nothing is added.
//   CompositeGetManifest = CpsAddFiles, CompositeGetAllFiles = CpsAddAllFiles
#pragma once
#include <cstdint>
#include <vector>

void CpsAddFiles(uint32_t count, const uint32_t compositeIds[], std::vector<uint32_t>* files);
void CpsAddAllFiles(std::vector<uint32_t>* files);
