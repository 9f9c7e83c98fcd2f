// Until the ignore list exists nobody is ignored but the test's one name.
#include <string>

#include "Client/Friend/Friend.h"

namespace {
std::u16string s_ignored;
}

bool FriendIsIgnored(const char16_t name[]) {
    return name && !s_ignored.empty() && s_ignored == name;
}

void FriendIgnoreSetForTest(const char16_t name[]) {
    s_ignored = name ? name : u"";
}
