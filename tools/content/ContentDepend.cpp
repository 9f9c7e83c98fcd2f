/*
 * Writes the table of content entries as 32-bit words, and can then damage a well-formed table at
 * places that follow from its layout. The malformed writer starts from the regular one, so a
 * change to the record layout must be carried into its offsets and cut lengths.
 */
#include "content/ContentDepend.h"

namespace {

// A 0 ends the dependencies, so none of them may be 0 itself.
void PutRecord(const ContentEntry& e, uint32_t fileId, ContentBytes* out, bool end = true) {
    ContentPut32(out, fileId);
    ContentPut32(out, e.baseId);
    for (uint32_t dep : e.depends)
        ContentPut32(out, dep);
    if (end)
        ContentPut32(out, 0);
}

}  // namespace

void ContentWriteDependTable(const std::vector<ContentEntry>& set, ContentBytes* out) {
    out->clear();
    ContentPut32(out, 0);
    for (const ContentEntry& e : set)
        PutRecord(e, e.fileId, out);
}

void ContentWriteDependTableMalformed(const std::vector<ContentEntry>& set, ContentDependFault fault,
                                      ContentBytes* out) {
    ContentWriteDependTable(set, out);
    switch (fault) {
        case CONTENT_DEPEND_TRUNCATED:
            // Takes the closing 0 and half of the word before it.
            out->resize(out->size() - 6);
            break;
        case CONTENT_DEPEND_VERSION:
            ContentPatch32(out, 0, 1);
            break;
        case CONTENT_DEPEND_DUPLICATE:
            // The file id is one higher, so that only the base id repeats.
            PutRecord(set.front(), set.front().fileId + 1, out);
            break;
        case CONTENT_DEPEND_FILE_BELOW:
            // Offset 4 is the first record's file id, right after the version.
            ContentPatch32(out, 4, set.front().baseId - 1);
            break;
        case CONTENT_DEPEND_NO_END: {
            ContentEntry last = set.back();
            last.depends.push_back(set.front().baseId);
            // `last` has already gained a dependency, so its count plus 2 is the word count of the
            // record as written: ids, old dependencies and the 0. The longer list without an end
            // then fills exactly that space.
            out->resize(out->size() - 4 * (last.depends.size() + 2));
            PutRecord(last, last.fileId, out, false);
            break;
        }
        case CONTENT_DEPEND_FAULTS:
            break;
    }
}
