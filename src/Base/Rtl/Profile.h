// Profiles: INI-style settings in UTF-16 text files of sections and keys whose
// values are comma-separated lists. Files are parsed on the first query, later
// files overriding earlier ones value by value. Section and key names fold A-Z.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Base/Rtl/Handle.h"

DECLARE_HANDLE(HProfile);
DECLARE_HANDLE(HProfSectionEnum);
DECLARE_HANDLE(HProfKeyEnum);

HProfile ProfileCreate();
void     ProfileClose(HProfile profile);
// True when the file could be read; it is parsed on the next query.
bool     ProfileAddFile(HProfile profile, const char16_t path[]);
// Text as a file gives it: UTF-16 of either byte order with its mark, or 8-bit
// text in the system code page. Parsed on the next query, like a file.
void     ProfileAddText(HProfile profile, const void* data, size_t bytes);

// The stored string, or the default when the section, key or index is missing
// or the string is empty. The result points into the profile.
const char16_t* ProfileGetString(HProfile profile, const char16_t sectionStr[],
                                 const char16_t keyStr[], const char16_t defaultStr[],
                                 uint32_t index = 0);
// Numbers read as C's strtol / strtoul / wcstod do in the C locale with base 0,
// with the 32-bit long of the stored files' origin; malformed text is logged.
int32_t  ProfileGetInt(HProfile profile, const char16_t sectionStr[], const char16_t keyStr[],
                       int32_t defaultValue, uint32_t index = 0);
uint32_t ProfileGetUnsigned(HProfile profile, const char16_t sectionStr[],
                            const char16_t keyStr[], uint32_t defaultValue, uint32_t index = 0);
float    ProfileGetFloat(HProfile profile, const char16_t sectionStr[], const char16_t keyStr[],
                         float defaultValue, uint32_t index = 0);
uint32_t ProfileGetValueCount(HProfile profile, const char16_t sectionStr[],
                              const char16_t keyStr[]);

void ProfileSetString(HProfile profile, const char16_t sectionStr[], const char16_t keyStr[],
                      const char16_t valueStr[], uint32_t index = 0);
void ProfileSetUnsigned(HProfile profile, const char16_t sectionStr[], const char16_t keyStr[],
                        uint32_t number, uint32_t index = 0);
// Replaces the file as a whole (a crash leaves the old or the new one); a
// disk path or an archive file's name.
bool ProfileSave(HProfile profile, const char16_t path[]);

HProfSectionEnum ProfSectionEnumCreate(HProfile profile);
const char16_t*  ProfSectionEnumNext(HProfSectionEnum enumerator);
void             ProfSectionEnumClose(HProfSectionEnum enumerator);
// A missing section gives an enumerator that returns nothing.
HProfKeyEnum     ProfKeyEnumCreate(HProfile profile, const char16_t sectionStr[]);
const char16_t*  ProfKeyEnumNext(HProfKeyEnum enumerator);
void             ProfKeyEnumClose(HProfKeyEnum enumerator);
