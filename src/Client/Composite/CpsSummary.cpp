/*
 * Zeroes the caller's summary and returns false, whatever handle is given.
 */
#include "Client/Composite/CpsSummary.h"

bool CompositeGetSummary(const Composite*, CompositeSummary* summary) {
    *summary = {};
    return false;
}
