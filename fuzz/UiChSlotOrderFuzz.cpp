// Arbitrary SlotOrder preference text over a list of up to 255 slots: every
// entry gets a distinct place, and the text written from those places reads
// back as consistent to the same places.
#include <cstdint>
#include <cstring>

#include "Client/Ui/Char/UiChSelectList.h"

namespace {

void FillNamed(UiChSelectList* list, uint32_t count, uint32_t named) {
    list->SetCount(0);
    for (uint32_t i = 0; i < count; ++i) {
        UiChSelectEntry entry{};
        entry.index = -1;
        if (i < named) {
            entry.summary.name[0] = char16_t(u'A' + i / 26 % 26);
            entry.summary.name[1] = char16_t(u'a' + i % 26);
        }
        list->Add(entry);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 4096)
        return 0;
    const uint32_t count = data[0];
    const uint32_t named = data[1] % (count + 1);
    TArray<char16_t> text;
    for (size_t i = 2; i + 1 < size; i += 2)
        text.Add(char16_t(data[i] | (data[i + 1] << 8)));
    text.Add(u'\0');

    UiChSelectList list(UI_CH_SELECT_LIST_RESERVE);
    FillNamed(&list, count, named);
    UiChSelectAssignPlaces(&list, text.Ptr());
    uint8_t seen[256] = {};
    for (const UiChSelectEntry& e : list) {
        if (e.index < 0 || uint32_t(e.index) >= count || seen[e.index]++)
            __builtin_trap();
    }

    TArray<char16_t> written;
    UiChSelectWriteSlotOrder(list, &written);
    UiChSelectList again(UI_CH_SELECT_LIST_RESERVE);
    FillNamed(&again, count, named);
    if (!UiChSelectAssignPlaces(&again, written.Ptr()))
        __builtin_trap();
    for (uint32_t i = 0; i < named; ++i)
        if (again[i].index != list[i].index)
            __builtin_trap();
    return 0;
}
