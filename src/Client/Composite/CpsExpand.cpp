/*
 * Passes composite ids to CompositeGetManifest, which appends their files to the list.
 */
#include "Client/Composite/CpsExpand.h"

#include "Client/Composite/CpsData.h"

void CpsExpandFileIds(uint32_t count, const uint32_t fileIds[], std::vector<uint32_t>* files) {
    CompositeGetManifest(count, fileIds, files);
}
