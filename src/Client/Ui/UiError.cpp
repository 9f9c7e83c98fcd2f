/*
 * Turns the reply record of a failed request into coded text and shows it in an error frame with a
 * dialog as its child 0. UiErrorGetText picks the string by request kind and error code, falls
 * back to a shared table, and wraps the message with server addresses where the record has them.
 * The show functions add the code and hand the text to Show, which creates a frame whose procedure
 * builds the dialog on its create message. The dialog's notifications come back to that procedure,
 * which tells its parent the outcome before it destroys itself.
 */
#include "Client/Ui/UiError.h"

#include <cstring>

#include "Base/Os/OsPatch.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Url.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Net/Cli/GcRecords.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/UiApi.h"
#include "Client/Ui/UiRoot.h"
#include "Client/Ui/Account/ActDlgAuth.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Event/Evt.h"
#include "Engine/Text/Text.h"

namespace {

constexpr uint32_t STR_GENERIC      = 1272;
// The wrapper strings take a finished message as coded parameter 10, so they nest: addresses are
// wrapped around the message first, and UiErrorAppendCode then wraps the result with the code.
constexpr uint32_t STR_WITH_CODE    = 1240;
constexpr uint32_t STR_ONE_ADDRESS  = 1241;
constexpr uint32_t STR_TWO_ADDRESSES = 38864;
constexpr uint32_t STR_LITERAL      = 8;
constexpr uint32_t STR_OK           = 23;
constexpr uint32_t STR_NO           = 24;
constexpr uint32_t STR_RESTART      = 79557;
// 365 days of 24 hours. A suspension that rounds up to this many hours or more is worded by
// kPermanent, without a number.
constexpr uint32_t HOURS_PERMANENT  = 8760;
constexpr uint32_t NAME_CHARS       = 64;
// The client's own refusal of an account creation sends the player to the
// web site's sign-up page, whose address the text names.
constexpr uint32_t STR_CREATE_ON_WEB = 1285;
constexpr uint32_t URL_SIGN_UP       = 26;
constexpr uint32_t URL_BYTES         = 256;

// Parameter ids for TextEncodeStringParams, passed as pairs of id and value with 0u as the end
// mark. 1 takes a number, 7 and 8 take plain text, and 10 to 12 take text that is already coded,
// so plain text must go through Literal before it can fill one of those.
constexpr uint32_t P_NUM   = 1;
constexpr uint32_t P_STR1  = 7;
constexpr uint32_t P_STR2  = 8;
constexpr uint32_t P_CODED1 = 10;
constexpr uint32_t P_CODED2 = 11;
constexpr uint32_t P_CODED3 = 12;

// A nested value other than 0 is a second string, encoded first and put into the main one as coded
// parameter 10. Code 167, for example, gives string 31413 with 31412 inside it.
struct CodeRow {
    uint32_t code, string, nested;
};
// Texts for codes that need no data from the reply. The rows are not sorted and no code has two of
// them, so a new row can go anywhere. A code without a row gets STR_GENERIC.
constexpr CodeRow kCodeTexts[] = {
    {3, 1262, 0},   {4, 1262, 0},   {10, 1262, 0},  {13, 1262, 0},  {15, 1262, 0},  {16, 1262, 0},
    {19, 1262, 0},  {20, 1262, 0},  {24, 1262, 0},  {40, 1262, 0},  {42, 1262, 0},  {46, 1262, 0},
    {48, 1262, 0},  {50, 1262, 0},  {56, 1262, 0},  {57, 1262, 0},  {72, 1262, 0},  {109, 1262, 0},
    {127, 1262, 0}, {241, 1262, 0}, {5, 1258, 0},   {6, 1255, 0},   {7, 1257, 0},   {9, 1283, 0},
    {11, 1265, 0},  {12, 1256, 0},  {17, 1279, 0},  {26, 1264, 0},  {34, 1302, 0},  {35, 1282, 0},
    {41, 1266, 0},  {43, 1267, 0},  {44, 1268, 0},  {45, 1271, 0},  {47, 1281, 0},  {49, 1263, 0},
    {58, 79601, 0}, {93, 1284, 0},  {94, 1299, 0},  {95, 1300, 0},  {102, 1244, 0}, {103, 1243, 0},
    {104, 1246, 0}, {105, 1247, 0}, {107, 1254, 0}, {116, 1288, 0}, {119, 1250, 0}, {120, 1248, 0},
    {121, 1249, 0}, {122, 1251, 0}, {125, 1297, 0}, {126, 1298, 0}, {128, 81872, 81862},
    {133, 1245, 0}, {140, 1306, 0}, {141, 1305, 0}, {164, 1259, 0}, {165, 1260, 0},
    {167, 31413, 31412}, {180, 61773, 0}, {181, 41983, 0}, {186, 47358, 0}, {207, 59815, 0},
    {223, 81475, 0}, {247, 99707, 0}, {253, 79604, 0},
};

struct KindRow {
    uint32_t kind, string;
};
// Suspension kinds at or above HOURS_PERMANENT. A kind without a row gets string 1310.
constexpr KindRow kPermanent[] = {
    {4, 1315}, {5, 1309}, {6, 1308}, {7, 1307}, {16, 1311}, {17, 1312}, {18, 1313}, {19, 1314},
    {20, 81870}, {26, 81875}, {27, 81874}, {29, 88053}, {30, 88053},
};
// Suspension kinds below HOURS_PERMANENT; these strings are given the hours as their number. A
// kind without a row gets 1323, and kind 25 is handled before the lookup because its string takes
// a nested text as well.
constexpr KindRow kTimed[] = {
    {1, 1319},  {2, 1321},  {4, 1322},  {5, 1318},  {6, 1317},  {7, 1316},  {10, 1320}, {12, 1324},
    {13, 1325}, {14, 1326}, {15, 1327}, {16, 1328}, {17, 1329}, {18, 1330}, {19, 1331}, {21, 1333},
    {22, 1334}, {28, 85985}, {29, 88053}, {30, 88053},
};

// Sub-code ranges {first, last, first string}; a string of 0 is none.
struct SubRange {
    uint32_t first, last, string;
};
// The ranges follow one another without gaps from 1001 to 1346. Within a range the strings run in
// step with the sub-codes, so a range has to be split wherever the string ids stop being
// consecutive.
constexpr SubRange kStoreSub[] = {
    {1001, 1008, 39379}, {1009, 1021, 39388}, {1022, 1022, 38529}, {1023, 1032, 39401}, {1033, 1035, 0},
    {1036, 1049, 39411}, {1050, 1050, 0},     {1051, 1071, 39425}, {1072, 1072, 40463}, {1073, 1078, 39446},
    {1079, 1080, 38534}, {1081, 1082, 39452}, {1083, 1087, 39372}, {1088, 1089, 39454}, {1090, 1090, 39377},
    {1091, 1092, 39456}, {1093, 1093, 39378}, {1094, 1110, 39458}, {1111, 1111, 39387}, {1112, 1125, 39475},
    {1126, 1126, 40833}, {1127, 1128, 0},     {1129, 1129, 78168}, {1130, 1130, 0},     {1131, 1131, 38529},
    {1132, 1132, 77601}, {1133, 1133, 77643}, {1134, 1174, 0},     {1175, 1175, 58887}, {1176, 1186, 0},
    {1187, 1187, 68153}, {1188, 1188, 77602}, {1189, 1189, 81086}, {1190, 1203, 81326}, {1204, 1204, 81088},
    {1205, 1238, 81340}, {1239, 1240, 81089}, {1241, 1252, 81374}, {1253, 1253, 81091}, {1254, 1255, 81386},
    {1256, 1257, 81092}, {1258, 1288, 81388}, {1289, 1289, 81094}, {1290, 1296, 81419}, {1297, 1297, 81095},
    {1298, 1322, 81426}, {1323, 1323, 81096}, {1324, 1338, 81451}, {1339, 1339, 81087}, {1340, 1346, 81466},
};

// Indexed by link number minus 1: link 1 gives URL id 17 and link 9 gives 12. Reordering the
// entries changes where links in existing messages lead.
constexpr uint32_t kLinkUrls[] = {17, 8, 37, 13, 14, 16, 18, 11, 12};

// Linear search where the first match wins; the caller's fallback stands for every kind without a
// row.
uint32_t Find(const KindRow* rows, size_t count, uint32_t kind, uint32_t fallback) {
    for (size_t i = 0; i < count; ++i)
        if (rows[i].kind == kind)
            return rows[i].string;
    return fallback;
}

// A literal text as coded text (string 8 with it as its parameter).
const char16_t* Literal(const char16_t text[]) {
    return TextEncodeStringParams(STR_LITERAL, P_STR1, text, 0u);
}

// Compares the raw bytes with an all-zero address, so a single nonzero byte makes the address
// present. Null counts as absent, which lets callers pass an optional pointer straight through.
bool AddressPresent(const NetAddress* a) {
    if (!a)
        return false;
    static const NetAddress zero{};
    return std::memcmp(a, &zero, sizeof(zero)) != 0;
}

// The size in the parameter is not enforced by the language, so the caller must supply a full 32
// characters.
void AddressText(const NetAddress* a, char16_t out[32]) {
    AddrToString(a, out, 32, 1);
}

// A reply's fixed part: a record shorter than the kind's reads as zeros.
template <class T>
T Record(const void* reply, uint32_t bytes) {
    // Zeroed first, so fields beyond a short reply read as 0. With 4 bytes for a record of two
    // words, the error is copied and the second word stays 0. Bytes beyond sizeof(T) are ignored,
    // and a null reply gives an all-zero record, hence code 0. T must be plain data, since it is
    // filled with memcpy.
    T rec{};
    if (reply)
        std::memcpy(&rec, reply, bytes < sizeof(T) ? bytes : sizeof(T));
    return rec;
}

// A name field of a reply, within its capacity and always terminated.
void Name(const char16_t field[], uint32_t capacity, char16_t out[NAME_CHARS]) {
    // The smaller of the two sizes bounds both the read and the write. The loop stops one short of
    // it to leave room for the terminator: a field of 20 characters gives at most 19, and an
    // unterminated field is never read past its end.
    const uint32_t n = capacity < NAME_CHARS ? capacity : NAME_CHARS;
    uint32_t       i = 0;
    for (; i + 1 < n && field[i]; ++i)
        out[i] = field[i];
    out[i] = 0;
}

const char16_t* WithName(uint32_t string, const char16_t name[]) {
    return TextEncodeStringParams(string, P_STR1, name, 0u);
}

// A reply that begins with the error code and a name of `chars` characters.
struct NameReply {
    // The order and types of the fields have to match the reply, because Record copies its bytes
    // straight over them.
    uint32_t error;
    char16_t name[GC_CHARACTER_NAME_CHARS];
};

// Builds the login message in three layers: the text for the code, then the portal error's
// figures, then the server address. The codes listed here need data from the record or a wording
// of their own; the others use the shared table.
const char16_t* LoginText(const GcLoginRecord& rec, uint32_t code) {
    char16_t account[NAME_CHARS];
    Name(rec.accountName, GC_ACCOUNT_NAME_CHARS, account);
    // The mask replaces the name before the switch, so the texts for codes 21 and 244 can only
    // contain the asterisks when the preference is set.
    if (PrefGetFlag(UI_PREF_HIDE_ACCOUNT_NAME))
        StrCopy(account, u"********", NAME_CHARS);
    const NetAddress* address = &rec.address;
    const char16_t*   text    = nullptr;
    // Becomes 1 only when the text for code 8 already contains the address; the return below then
    // skips UiErrorAppendAddresses, which would show it a second time.
    uint32_t          included = 0;
    switch (code) {
        case 8: text = UiErrorGetTerritoryText(int32_t(rec.territory), address, &included); break;
        case 18: text = TextEncodeString(1280); break;
        case 21: text = WithName(1277, account); break;
        case 32: text = TextEncodeString(1261); break;
        case 45: text = UiErrorGetSuspensionText(rec.values[0], rec.values[1]); break;
        case 128: text = TextEncodeStringParams(81872, P_CODED1, TextEncodeString(81862), 0u); break;
        case 224: text = TextEncodeString(81871); break;
        case 225: text = TextEncodeStringParams(81873, P_CODED1, TextEncodeString(81864), 0u); break;
        case 226: text = TextEncodeString(82873); break;
        case 227: text = TextEncodeString(89055); break;
        case 244: text = WithName(99708, account); break;
        case 249: text = TextEncodeString(1272); break;
        case 250: text = TextEncodeString(79602); break;
        case 252: text = TextEncodeString(79603); break;
        default: text = UiErrorGetCodeText(code); break;
    }
    // The portal code and line are cut to 16 bits and read as signed, so 0xFFFF shows as -1. A
    // portal code of 0 adds nothing to the message.
    const int16_t d1 = int16_t(rec.portalError.code), d4 = int16_t(rec.portalError.line);
    if (d1) {
        char text8[64];
        StrPrintfA(text8, sizeof(text8), "\n\n[%d:%u:%u:%d]", int32_t(d1), uint32_t(rec.portalError.server),
                   uint32_t(rec.portalError.module), int32_t(d4));
        char16_t wide[64];
        StrUtf8ToUnicode(wide, text8, 64);
        text = TextAppendCoded(text, Literal(wide));
    }
    return included ? text : UiErrorAppendAddresses(code, address, text);
}

}  // namespace

// ---- Messages ---------------------------------------------------------------------------------

const char16_t* UiErrorGetCodeText(uint32_t code) {
    // A nested string is encoded before the outer one, which takes it as a parameter. Codes that
    // only mean something for one request kind are dealt with by the callers before they come
    // here.
    for (const CodeRow& row : kCodeTexts)
        if (row.code == code)
            return row.nested ? TextEncodeStringParams(row.string, P_CODED1, TextEncodeString(row.nested), 0u)
                              : TextEncodeString(row.string);
    return TextEncodeString(STR_GENERIC);
}

// Words a suspension by its length, rounded up to whole hours, and its kind. No minutes at all
// gives the plain text 1271, the same string the table holds for code 45.
const char16_t* UiErrorGetSuspensionText(uint32_t minutes, uint32_t kind) {
    if (!minutes)
        return TextEncodeString(1271);
    // In 64 bits: a length near 2^32 minutes must not wrap to an hour.
    uint64_t hours = (uint64_t(minutes) + 59) / 60;
    if (hours < 1)
        hours = 1;
    // Because of the rounding, 525,541 minutes already count as 8,760 hours: 525,541 + 59 is
    // 525,600, and divided by 60 that is 8,760. One minute less gives 8,759 hours and a timed
    // text.
    if (hours >= HOURS_PERMANENT)
        return TextEncodeString(Find(kPermanent, std::size(kPermanent), kind, 1310));
    if (kind == 25)
        return TextEncodeStringParams(79423, P_CODED1, TextEncodeString(81877), P_NUM, uint32_t(hours), 0u);
    // The cast to 32 bits loses nothing, as the hours are below 8,760 here. 61 minutes, for
    // instance, show as 2 hours.
    return TextEncodeStringParams(Find(kTimed, std::size(kTimed), kind, 1323), P_NUM, uint32_t(hours), 0u);
}

// Uses string 1296 when there is an address to show and 1295 when there is none. included is
// written only in the first case, so the caller must set it to 0 beforehand; it may be null.
const char16_t* UiErrorGetTerritoryText(int32_t territory, const NetAddress* address, uint32_t* included) {
    const char16_t* name = TextEncodeString(UiGetTerritoryNameId(territory));
    if (AddressPresent(address)) {
        char16_t text[32];
        AddressText(address, text);
        if (included)
            *included = 1;
        // The address text goes in before the string builds the next buffers.
        const char16_t* literal = Literal(text);
        return TextEncodeStringParams(1296, P_CODED1, name, P_CODED2, literal, P_CODED3, TextEncodeString(17), 0u);
    }
    return TextEncodeStringParams(1295, P_CODED1, name, P_CODED2, TextEncodeString(17), 0u);
}

// Adds the offset within the range to its first string: sub-code 1005 lies in 1001 to 1008, so it
// gives 39379 + 4 = 39383. A range with string 0 returns 0 for all its sub-codes, without the
// offset, so that the caller's test for 0 still works.
uint32_t UiErrorStoreSubCodeString(uint32_t subCode) {
    for (const SubRange& r : kStoreSub)
        if (subCode >= r.first && subCode <= r.last)
            return r.string ? r.string + (subCode - r.first) : 0;
    return 0;
}

// Codes 173 and 174 have fixed texts. For 175 and 179 the sub-code picks the text and also becomes
// part of the code shown.
const char16_t* UiErrorGetStoreText(uint32_t code, uint32_t subCode, uint32_t* outCode) {
    ASSERTMSG(outCode, "errorCode");
    *outCode = code;
    if (code == 173)
        return TextEncodeString(40825);
    if (code == 174)
        return TextEncodeString(41252);
    // Code 175 with sub-code 1005 is shown as 1751005. The combined code stays even when the
    // sub-code has no string and the text comes from the table: a 4-byte reply with code 175 reads
    // sub-code 0, shows 1750000 and gets the generic text.
    if (code == 175 || code == 179) {
        *outCode = code * 10000 + subCode;
        if (uint32_t string = UiErrorStoreSubCodeString(subCode))
            return TextEncodeString(string);
    }
    return UiErrorGetCodeText(code);
}

// Wraps the message with the reply's address and, for GC_ERROR_LOST, also with the address from
// the mission client's resume location. Without an address the message comes back unchanged.
const char16_t* UiErrorAppendAddresses(uint32_t code, const NetAddress* address, const char16_t message[]) {
    const NetAddress* first  = AddressPresent(address) ? address : nullptr;
    const NetAddress* second = nullptr;
    // Declared outside the block below because first or second may point at it until the end of
    // the function.
    NetAddress        recent{};
    if (code == GC_ERROR_LOST) {
        uint8_t location[MISSION_LOCATION_BYTES];
        MissionCliGetResumeLocation(location);
        // Takes the address from the start of the location bytes, so MISSION_LOCATION_BYTES must
        // be at least the size of a NetAddress.
        std::memcpy(&recent, location, sizeof(recent));
        // The resume address is dropped when it equals the reply's. When it differs it becomes the
        // second address, and when the reply has none it takes the first place, so the
        // single-address string is used.
        if (AddressPresent(&recent) && (!first || AddrCompare(first, &recent) != 0)) {
            if (first)
                second = &recent;
            else
                first = &recent;
        }
    }
    if (!first)
        return message;
    char16_t a[32], b[32];
    AddressText(first, a);
    const char16_t* literalA = Literal(a);
    if (!second)
        return TextEncodeStringParams(STR_ONE_ADDRESS, P_CODED1, message, P_CODED2, literalA, 0u);
    AddressText(second, b);
    const char16_t* literalB = Literal(b);
    return TextEncodeStringParams(STR_TWO_ADDRESSES, P_CODED1, message, P_CODED2, literalA, P_CODED3, literalB, 0u);
}

const char16_t* UiErrorAppendCode(const char16_t message[], uint32_t code) {
    // A 32-bit code has at most 10 digits, so 16 characters hold it with its terminator. Codes
    // with fewer than three digits are padded with zeros; longer ones are kept whole.
    char     digits8[16];
    char16_t digits[16];
    StrPrintfA(digits8, sizeof(digits8), "%03u", code);
    StrUtf8ToUnicode(digits, digits8, 16);
    return TextEncodeStringParams(STR_WITH_CODE, P_CODED1, message, P_STR2, digits, 0u);
}

// Every reply begins with its error code, so that word can be read before the kind is known.
// outCode is set at once, and only the two shop kinds replace it later. The records are then read
// again in the layout of their kind.
const char16_t* UiErrorGetText(uint32_t kind, const void* reply, uint32_t bytes, uint32_t* outCode) {
    ASSERTMSG(outCode, "errorCode");
    const uint32_t code = Record<uint32_t>(reply, bytes);
    *outCode            = code;
    char16_t name[NAME_CHARS];
    switch (kind) {
        case GC_RECORD_LOGIN:
            return LoginText(Record<GcLoginRecord>(reply, bytes), code);
        case 13: {
            // Account creation: {code, name, address}.
            struct Reply {
                uint32_t   error;
                char16_t   name[GC_ACCOUNT_NAME_CHARS];
                NetAddress address;
            } rec = Record<Reply>(reply, bytes);
            Name(rec.name, GC_ACCOUNT_NAME_CHARS, name);
            // Returns without an address, as this text names the web page and not a server. The
            // URL buffer starts zeroed, so it is a valid empty string if nothing gets written to
            // it.
            if (code == GC_ERROR_NO_CREATION) {
                char url[URL_BYTES] = {};
                UrlGet(URL_SIGN_UP, sizeof(url), url);
                // UTF-8 never needs fewer bytes than UTF-16 needs units, so the same count is
                // enough for the wide copy.
                char16_t wide[URL_BYTES];
                StrUtf8ToUnicode(wide, url, URL_BYTES);
                return WithName(STR_CREATE_ON_WEB, wide);
            }
            const char16_t* text = code == 22 ? WithName(1270, name) : UiErrorGetCodeText(code);
            return UiErrorAppendAddresses(code, &rec.address, text);
        }
        case 16:
        case 18: {
            const NameReply rec = Record<NameReply>(reply, bytes);
            Name(rec.name, GC_CHARACTER_NAME_CHARS, name);
            // The two kinds share a record but not their special codes: 22 and 70 are worded here
            // for kind 16 only, 21, 67 and 68 for kind 18 only.
            if (kind == 16)
                return code == 22   ? WithName(1270, name)
                     : code == 70   ? TextEncodeString(1252)
                                    : UiErrorGetCodeText(code);
            return code == 21   ? WithName(1277, name)
                 : code == 67   ? WithName(1278, name)
                 : code == 68   ? TextEncodeString(1269)
                                : UiErrorGetCodeText(code);
        }
        case 22:
        case 209: {
            struct Reply {
                uint32_t   error;
                NetAddress address;
            } rec = Record<Reply>(reply, bytes);
            return UiErrorAppendAddresses(code, &rec.address, UiErrorGetCodeText(code));
        }
        case GC_RECORD_GAME_REQUEST: {
            const GcGameRequestRecord rec = Record<GcGameRequestRecord>(reply, bytes);
            const char16_t* text = code == 19   ? TextEncodeString(rec.p1 ? 1290 : 1289)
                                 : code == 33   ? TextEncodeString(1291)
                                                : UiErrorGetCodeText(code);
            return UiErrorAppendAddresses(code, &rec.address, text);
        }
        case GC_RECORD_GAME_PLAY: {
            const GcGamePlayRecord rec = Record<GcGamePlayRecord>(reply, bytes);
            return UiErrorAppendAddresses(code, &rec.address, UiErrorGetCodeText(code));
        }
        case GC_RECORD_CHARACTER_SELECT: {
            const GcCharacterSelectRecord rec = Record<GcCharacterSelectRecord>(reply, bytes);
            // The record gives no territory to this text, so the home territory is asked from the
            // game client. As in LoginText, an address already inside the territory text is not
            // appended again.
            if (code == 8) {
                uint32_t        included = 0;
                const char16_t* text     = UiErrorGetTerritoryText(int32_t(GcApiGetHomeTerritory()), &rec.address,
                                                                   &included);
                return included ? text : UiErrorAppendAddresses(code, &rec.address, text);
            }
            return UiErrorAppendAddresses(code, &rec.address, UiErrorGetCodeText(code));
        }
        case GC_RECORD_CHARACTER_RENAME:
        case GC_RECORD_CHARACTER_PAID_RENAME: {
            const NameReply rec = Record<NameReply>(reply, bytes);
            Name(rec.name, GC_CHARACTER_NAME_CHARS, name);
            switch (code) {
                case 25: return WithName(1273, name);
                case 29: return WithName(1274, name);
                case 31: return WithName(1275, name);
                // 232 and 235 have texts of their own for the paid rename only. For the plain
                // rename they leave the switch and, having no row in the table, end as the generic
                // text.
                case 232: if (kind == GC_RECORD_CHARACTER_PAID_RENAME) return WithName(88054, name); break;
                case 235: if (kind == GC_RECORD_CHARACTER_PAID_RENAME) return WithName(87738, name); break;
                default: break;
            }
            return UiErrorGetCodeText(code);
        }
        case GC_RECORD_SHOP_INIT:
        case GC_RECORD_SHOP_CHECKOUT: {
            struct Reply {
                // A reply of only 4 bytes gives sub-code 0, which has no string.
                uint32_t error, subCode;
            } rec = Record<Reply>(reply, bytes);
            return UiErrorGetStoreText(code, rec.subCode, outCode);
        }
        default:
            return UiErrorGetCodeText(code);
    }
}

// ---- Frames -----------------------------------------------------------------------------------

namespace {

constexpr uint32_t DLG_ONE_BUTTON = 0x8000;
// Contains the bit of DLG_ONE_BUTTON: 0x9000 is 0x8000 plus 0x1000. These bits belong to the
// dialog; the error frame's own style uses 0x1000 and 0x2000 for other things, so UiErrorProc
// translates between the two sets.
constexpr uint32_t DLG_TWO_BUTTONS = 0x9000;
constexpr uint32_t DLG_ICON_0     = 0x80000;
constexpr uint32_t DLG_ICON_1     = 0x40000;
constexpr uint32_t DLG_STAY       = 0x100000;
constexpr uint32_t DLG_WIDE       = 0x400000;

// Puts the dialog at child code 0, where DialogNotification and UiErrorSetMessageSize look for it.
// createParam is the coded text that Show passed through the frame's creation.
FrameId CreateDialog(FrameId frame, uint32_t style, uintptr_t createParam, uint32_t button5, uint32_t button2) {
    return UiDlgMsgCreate(frame, 0, style, reinterpret_cast<const char16_t*>(createParam), button5, button2);
}

// Tells the parent, then goes (the dialog with it).
void Answer(FrameId frame, uint32_t notification) {
    // The parent may destroy this frame while it handles the notification, hence the validity
    // check before destroying it. The frame is gone once this returns, so callers must not use it
    // again. A notification of 0 closes the frame without telling the parent.
    if (notification)
        FrameNotifyParent(frame, notification, 0, 0);
    if (FrameIsValid(frame))
        FrameDestroy(frame);
}

// On creation wparam points at a word that holds the value given to FrameCreate; for these frames
// that is the text pointer, which is null for re-authentication.
uintptr_t CreateParam(uintptr_t wparam) {
    return wparam ? *reinterpret_cast<const uintptr_t*>(wparam) : 0;
}

// Filters for notifications from child 0, the dialog. Others give null, and the procedures then do
// nothing with them.
const FrameNotifyRecord* DialogNotification(const FrameMsgHdr* hdr, uintptr_t wparam) {
    if (hdr->msgId != FRAME_MSG_CHILD_NOTIFY)
        return nullptr;
    const auto* rec = reinterpret_cast<const FrameNotifyRecord*>(wparam);
    return rec->childCode == 0 ? rec : nullptr;
}

FrameId Show(FrameId parent, uint32_t childCode, uint32_t style, FrameProc proc, const char16_t text[]) {
    // Without a parent the frame goes under child 0 of frame 0, if there is one.
    if (!parent)
        parent = FrameGetChild(0, 0) ? FrameGetChild(0, 0) : 0;
    // One error at a time per child code: an older frame is destroyed directly, so its parent gets
    // no notification for it.
    if (FrameId old = FrameGetChild(parent, childCode))
        FrameDestroy(old);
    return FrameCreate(parent, style, childCode, proc, reinterpret_cast<uintptr_t>(text), nullptr);
}

// UiErrorShowCodeText handles 104 before it gets here, so that choice matters only for
// UiErrorShowNameCode.
FrameProc ProcForCode(uint32_t code) {
    return code == 58 ? UiErrorRestartProc : code == 104 ? UiErrorConfirmProc : UiErrorProc;
}

}  // namespace

int32_t UiErrorProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            uint32_t style = DLG_ONE_BUTTON | DLG_STAY;
            if (!(hdr->style & UI_ERROR_STYLE_NO_ICON))
                style |= DLG_ICON_0;
            if (hdr->style & UI_ERROR_STYLE_WIDE)
                style |= DLG_WIDE;
            CreateDialog(frame, style, CreateParam(wparam), STR_OK, 0);
            return 0;
        }
        case FRAME_MSG_POPUP_ACTIVE:
            // Passes activation on to the dialog, because the error frame is only a holder for it.
            if (wparam)
                if (FrameId dlg = FrameGetChild(frame, 0))
                    FrameActivatePopup(dlg);
            return 0;
        case FRAME_MSG_CHILD_NOTIFY:
            if (const FrameNotifyRecord* rec = DialogNotification(hdr, wparam)) {
                // 11 is the dialog's button and closes the frame. 7 is a link in the text, with
                // its number in wparam; the frame stays open after it, and a number without a URL
                // is ignored.
                if (rec->notifyId == 11)
                    Answer(frame, UI_ERROR_NOTIFY_DISMISSED);
                else if (rec->notifyId == 7)
                    if (uint32_t url = UiErrorLinkUrlId(uint32_t(rec->wparam)))
                        UiLaunchUrl(url);
            }
            return 0;
        default:
            return FrameDefProc(hdr, wparam, lparam);
    }
}

int32_t UiErrorConfirmProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            CreateDialog(hdr->frameId, DLG_TWO_BUTTONS | DLG_ICON_1 | 0x8000, CreateParam(wparam), STR_OK, STR_NO);
            return 0;
        case FRAME_MSG_CHILD_NOTIFY:
            if (const FrameNotifyRecord* rec = DialogNotification(hdr, wparam)) {
                // The numbers cross over here: the dialog's 8 is the refusal, while the 8 sent to
                // the parent is UI_ERROR_NOTIFY_ACCEPTED. Always translate, never forward the
                // dialog's id.
                if (rec->notifyId == 11)
                    Answer(hdr->frameId, UI_ERROR_NOTIFY_ACCEPTED);
                else if (rec->notifyId == 8)
                    Answer(hdr->frameId, UI_ERROR_NOTIFY_DISMISSED);
            }
            return 0;
        default:
            return FrameDefProc(hdr, wparam, lparam);
    }
}

int32_t UiErrorRestartProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            CreateDialog(hdr->frameId, DLG_TWO_BUTTONS | DLG_ICON_1, CreateParam(wparam), STR_RESTART, STR_NO);
            return 0;
        case FRAME_MSG_CHILD_NOTIFY:
            if (const FrameNotifyRecord* rec = DialogNotification(hdr, wparam)) {
                if (rec->notifyId == 11) {
                    // The program quits only once the new start has succeeded; otherwise it logs
                    // the failure and keeps running. In both cases the frame closes with
                    // notification 0, so the parent hears only about a refusal.
                    if (OsPatchRelaunch())
                        EvtQuit();
                    else
                        LogMsg(LOG_ERROR, "The program could not be started again");
                    Answer(hdr->frameId, 0);
                } else if (rec->notifyId == 8) {
                    Answer(hdr->frameId, UI_ERROR_NOTIFY_DISMISSED);
                }
            }
            return 0;
        default:
            return FrameDefProc(hdr, wparam, lparam);
    }
}

int32_t UiErrorReauthProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // Created as child 0 so that its answers pass DialogNotification. It reports success
            // as 7 and refusal as 8, unlike the message dialog, where 7 is a link and 11 the
            // acceptance.
            FrameCreate(hdr->frameId, 0x30, 0, ActDlgAuthProc, 0, u"ActDlgAuth");
            return 0;
        case FRAME_MSG_CHILD_NOTIFY:
            if (const FrameNotifyRecord* rec = DialogNotification(hdr, wparam)) {
                if (rec->notifyId == 7)
                    Answer(hdr->frameId, UI_ERROR_NOTIFY_ACCEPTED);
                else if (rec->notifyId == 8)
                    Answer(hdr->frameId, UI_ERROR_NOTIFY_DISMISSED);
            }
            return 0;
        default:
            return FrameDefProc(hdr, wparam, lparam);
    }
}

FrameId UiErrorShowCode(FrameId parent, uint32_t childCode, uint32_t kind, const void* reply, uint32_t bytes) {
    uint32_t        code = 0;
    const char16_t* text = UiErrorGetText(kind, reply, bytes, &code);
    return UiErrorShowCodeText(parent, childCode, text, code);
}

// For messages that belong to no error code: nothing is appended, and the two flags travel in the
// frame's style until UiErrorProc reads them on creation.
FrameId UiErrorShowMessage(FrameId parent, uint32_t childCode, const char16_t codedText[], bool noIcon, bool wide) {
    uint32_t style = 0xA0;
    if (noIcon)
        style |= UI_ERROR_STYLE_NO_ICON;
    if (wide)
        style |= UI_ERROR_STYLE_WIDE;
    return Show(parent, childCode, style, UiErrorProc, codedText);
}

void UiErrorSetMessageSize(FrameId errorFrame, FrameSize size) {
    // The message dialog is a centred popup: its place comes from the screen.
    if (const FrameId dlg = FrameGetChild(errorFrame, 0))
        FrameSetRect(dlg, {0, 0}, size);
}

FrameId UiErrorShowCodeText(FrameId parent, uint32_t childCode, const char16_t codedText[], uint32_t code) {
    // The session code drops the text, since the authentication dialog takes the place of a
    // message. Code 104 is a question and is shown without its number.
    if (code == GC_ERROR_SESSION)
        return UiErrorShowReauth(parent, childCode);
    if (code == 104)
        return Show(parent, childCode, 0xA0, UiErrorConfirmProc, codedText);
    // 0x20A0 is the usual 0xA0 with UI_ERROR_STYLE_WIDE, so code 227 gets the wide dialog. The
    // code is appended here, so callers must pass the text without it.
    return Show(parent, childCode, code == 227 ? 0x20A0 : 0xA0, ProcForCode(code), UiErrorAppendCode(codedText, code));
}

// For callers that have a code and a name but no reply record. The name is used for codes 25, 29
// and 31 only.
FrameId UiErrorShowNameCode(FrameId parent, uint32_t childCode, uint32_t code, const char16_t name[]) {
    const char16_t* text = code == 25   ? WithName(1273, name)
                         : code == 29   ? WithName(1274, name)
                         : code == 31   ? WithName(1275, name)
                                        : UiErrorGetCodeText(code);
    return Show(parent, childCode, 0x80, ProcForCode(code), UiErrorAppendCode(text, code));
}

FrameId UiErrorShowPlainCode(FrameId parent, uint32_t childCode, uint32_t code) {
    return UiErrorShowCodeText(parent, childCode, UiErrorGetCodeText(code), code);
}

FrameId UiErrorShowReauth(FrameId parent, uint32_t childCode) {
    return Show(parent, childCode, 0x80, UiErrorReauthProc, nullptr);
}

FrameId UiDlgMsgCreate(FrameId parent, uint32_t code, uint32_t style, const char16_t codedText[], uint32_t button5,
                       uint32_t button2) {
    if (FrameId old = FrameGetChild(parent, code))
        FrameDestroy(old);
    // This record lives on the stack until the function returns, so the dialog may read it during
    // creation but must not keep its address.
    DlgMsgCreate  create{codedText};
    const FrameId dlg = FrameCreate(parent, style, code, UiCtlDlgMsgProc, reinterpret_cast<uintptr_t>(&create), nullptr);
    FrameSubclass(dlg, UiCtlDlgProc, 0);
    DlgMsgSetButtonText(dlg, DLG_MSG_CODE_BTN_5, TextEncodeString(button5));
    // A button2 of 0 leaves that caption unset; callers with a second string also pass
    // DLG_TWO_BUTTONS.
    if (button2)
        DlgMsgSetButtonText(dlg, DLG_MSG_CODE_BTN_2, TextEncodeString(button2));
    return dlg;
}

uint32_t UiErrorLinkUrlId(uint32_t link) {
    // Links count from 1, so 0 and anything above 9 give 0, which UiErrorProc takes as nothing to
    // open.
    return link >= 1 && link <= std::size(kLinkUrls) ? kLinkUrls[link - 1] : 0;
}
