/*
 * Builds the client's string files for each language from tables held here, along with the rows
 * that name the files and damaged copies for a decoder. The tables are merged once into a sorted
 * list per language, which lookups search and file writers draw on. A file is a run of records,
 * one for each id of its range in order, so a record's place gives its id and gaps must be filled.
 * A text goes from UTF-8 to UTF-16, is packed or stored raw, is enciphered if it has a key, and is
 * then framed by a header.
 */
#include "content/ContentStrings.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "Base/Crypt/CptApi.h"
#include "Client/Const/ConstText.h"

namespace {

// The header holds the record's size and its base character in 16 bits each, then the code width
// and a zero in one byte each: 2 + 2 + 1 + 1. The damaged files depend on this layout, since they
// patch the size at offset 0 and the width at offset 4 by hand.
constexpr uint32_t HEADER_BYTES = 6;
// Codes below this number come from s_table; codes from here up are distances from the record's
// base character. With a base of 100, code 51 means character 119. The number is part of the file
// format, so it cannot change on the writing side alone.
constexpr uint32_t TABLE_CODES  = 32;
// Picks the record that ContentWriteStringsMalformed damages, the English "sword". It lies in file
// 0, where an id is also the record's index, so the id can be used directly to look up an offset.
constexpr uint32_t FAULT_ID     = 1005;
// German file 10 ends inside this id's record.
constexpr uint32_t CUT_ID   = 10246;
// 10246 / 1024 is 10 in whole numbers. The divisor has to agree with CONTENT_STRINGS_PER_FILE,
// because ContentWriteStrings subtracts CUT_FILE times that constant to get the record's index,
// which is 6 with 1024 records in a file.
constexpr uint32_t CUT_FILE = CUT_ID / 1024;

// Codes 1..31 of packed bodies.
const char16_t s_table[TABLE_CODES] = {
    0,    u'0', u'1', u'2', u'3', u'4', u'5', u'6', u's', u't', u'r',  u'n', u'u', u'm', u'(', u')',
    u'[', u']', u'<', u'>', u'%', u'#', u'/', u':', u'-', u'\'', u'"', u' ', u',', u'.', u'!', u'\n',
};

// ContentStringRecord takes a key of zero to mean a plain body, so a fixture key has to be nonzero
// for its string to be enciphered.
constexpr uint64_t KEY_A = 0x1122334455667788ull;
// The upper four bytes are zero but still go into the key derivation, which is given eight bytes
// for each key. A reader that dropped them would derive from a different input.
constexpr uint64_t KEY_B = 0x00000000CAFEF00Dull;

// The decoder's fixture strings, clear of the interface's small ids. Ids:
// 1001 a greeting, 1002 raw text beyond the BMP, 1003 "%str1% of %str2%", 1004
// an article before %str1%, 1005 a noun, 1006 a count with a plural suffix,
// 1007 a secured string, 1009 an empty record, 1025 a string of the second
// file (German: 10241 and 10256 on either side of its cut file's end).
const ContentString s_english[] = {
    {1001, "Hello, traveller!", CONTENT_STRING_PACKED, 0},
    {1002, "Dragon \xF0\x9F\x90\x89 scale \xC3\xA9", CONTENT_STRING_RAW, 0},
    {1003, "%str1% of %str2%", CONTENT_STRING_PACKED, 0},
    {1004, "Take [the] %str1%.", CONTENT_STRING_PACKED, 0},
    {1005, "sword", CONTENT_STRING_PACKED, 0},
    {1006, "You have %num1% coin[s].", CONTENT_STRING_PACKED, 0},
    {1007, "Secret of the ancients", CONTENT_STRING_PACKED, KEY_A},
    {1009, "", CONTENT_STRING_PACKED, 0},
    {1025, "Second file", CONTENT_STRING_PACKED, 0},
};
// These rows cover the same nine ids as the English fixtures, so Put replaces all nine in the
// copied English list. String 1007 is raw as well as keyed here, while English and German key a
// packed body, so the cipher meets both forms. String 1005 is a single syllable: it becomes its
// own base character, gets code 32 and so needs six bits, which fill one byte.
const ContentString s_korean[] = {
    {1001, "\xEC\x95\x88\xEB\x85\x95\xED\x95\x98\xEC\x84\xB8\xEC\x9A\x94, \xEC\x97\xAC\xED\x96\x89\xEC\x9E\x90!",
     CONTENT_STRING_PACKED, 0},
    {1002, "\xEC\x9A\xA9 \xF0\x9F\x90\x89 \xEB\xB9\x84\xEB\x8A\x98", CONTENT_STRING_RAW, 0},
    {1003, "%str2%\xEC\x9D\x98 %str1%", CONTENT_STRING_PACKED, 0},
    {1004, "%str1%[\xEC\x9D\x84\xEB\xA5\xBC] \xEB\xB0\x9B\xEC\x95\x98\xEB\x8B\xA4.", CONTENT_STRING_PACKED, 0},
    {1005, "\xEA\xB2\x80", CONTENT_STRING_PACKED, 0},
    {1006, "\xEB\x8F\x99\xEC\xA0\x84 %num1%\xEA\xB0\x9C", CONTENT_STRING_PACKED, 0},
    {1007, "\xEB\xB9\x84\xEB\xB0\x80", CONTENT_STRING_RAW, KEY_B},
    {1009, "", CONTENT_STRING_PACKED, 0},
    {1025, "\xEB\x91\x98\xEC\xA7\xB8", CONTENT_STRING_PACKED, 0},
};
// Every language's name written in every language with string files, as
// the options' language lists and the district picker show them: each
// language's own files hold all eleven names in that language. Columns by
// language number (English, Korean, French, German, Italian, Spanish, the
// two Chinese scripts, Japanese, Polish, Russian); the names are the
// languages' usual names in each language, capitalised as an entry starts.
struct LanguageNames {
    // The id under which PutNames stores the name in each language's list. The ids have gaps and
    // jumps, from 2570 to 57795 for instance, so one cannot be computed from a language number.
    uint32_t    id;
    const char* in[CONTENT_LANGUAGE_NAMES];
};
// Rows as well as columns are in language-number order, because ContentLanguageName indexes both.
// A new language needs a row and a column in every row: a column left out would be a null pointer,
// which ContentUtf16 would later read from. Some literals are split, as in "Cor\xC3\xA9" "en",
// because a hex escape swallows every hex digit after it and the "e" would become part of the
// number. The same splitting is needed in the other tables.
const LanguageNames s_languageNames[CONTENT_LANGUAGE_NAMES] = {
    {2563, {"English", "\xEC\x98\x81\xEC\x96\xB4", "Anglais", "Englisch", "Inglese", "Ingl\xC3\xA9s", "\xE8\x8B\xB1\xE6\x96\x87", "\xE8\x8B\xB1\xE8\xAF\xAD", "\xE8\x8B\xB1\xE8\xAA\x9E", "Angielski", "\xD0\x90\xD0\xBD\xD0\xB3\xD0\xBB\xD0\xB8\xD0\xB9\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9"}},
    {2564, {"Korean", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4", "Cor\xC3\xA9" "en", "Koreanisch", "Coreano", "Coreano", "\xE9\x9F\x93\xE6\x96\x87", "\xE9\x9F\xA9\xE8\xAF\xAD", "\xE9\x9F\x93\xE5\x9B\xBD\xE8\xAA\x9E", "Korea\xC5\x84ski", "\xD0\x9A\xD0\xBE\xD1\x80\xD0\xB5\xD0\xB9\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9"}},
    {2565, {"French", "\xED\x94\x84\xEB\x9E\x91\xEC\x8A\xA4\xEC\x96\xB4", "Fran\xC3\xA7" "ais", "Franz\xC3\xB6sisch", "Francese", "Franc\xC3\xA9s", "\xE6\xB3\x95\xE6\x96\x87", "\xE6\xB3\x95\xE8\xAF\xAD", "\xE3\x83\x95\xE3\x83\xA9\xE3\x83\xB3\xE3\x82\xB9\xE8\xAA\x9E", "Francuski", "\xD0\xA4\xD1\x80\xD0\xB0\xD0\xBD\xD1\x86\xD1\x83\xD0\xB7\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9"}},
    {2566, {"German", "\xEB\x8F\x85\xEC\x9D\xBC\xEC\x96\xB4", "Allemand", "Deutsch", "Tedesco", "Alem\xC3\xA1n", "\xE5\xBE\xB7\xE6\x96\x87", "\xE5\xBE\xB7\xE8\xAF\xAD", "\xE3\x83\x89\xE3\x82\xA4\xE3\x83\x84\xE8\xAA\x9E", "Niemiecki", "\xD0\x9D\xD0\xB5\xD0\xBC\xD0\xB5\xD1\x86\xD0\xBA\xD0\xB8\xD0\xB9"}},
    {2567, {"Italian", "\xEC\x9D\xB4\xED\x83\x88\xEB\xA6\xAC\xEC\x95\x84\xEC\x96\xB4", "Italien", "Italienisch", "Italiano", "Italiano", "\xE7\xBE\xA9\xE5\xA4\xA7\xE5\x88\xA9\xE6\x96\x87", "\xE6\x84\x8F\xE5\xA4\xA7\xE5\x88\xA9\xE8\xAF\xAD", "\xE3\x82\xA4\xE3\x82\xBF\xE3\x83\xAA\xE3\x82\xA2\xE8\xAA\x9E", "W\xC5\x82oski", "\xD0\x98\xD1\x82\xD0\xB0\xD0\xBB\xD1\x8C\xD1\x8F\xD0\xBD\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9"}},
    {2568, {"Spanish", "\xEC\x8A\xA4\xED\x8E\x98\xEC\x9D\xB8\xEC\x96\xB4", "Espagnol", "Spanisch", "Spagnolo", "Espa\xC3\xB1ol", "\xE8\xA5\xBF\xE7\x8F\xAD\xE7\x89\x99\xE6\x96\x87", "\xE8\xA5\xBF\xE7\x8F\xAD\xE7\x89\x99\xE8\xAF\xAD", "\xE3\x82\xB9\xE3\x83\x9A\xE3\x82\xA4\xE3\x83\xB3\xE8\xAA\x9E", "Hiszpa\xC5\x84ski", "\xD0\x98\xD1\x81\xD0\xBF\xD0\xB0\xD0\xBD\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9"}},
    {2569, {"Traditional Chinese", "\xEC\xA4\x91\xEA\xB5\xAD\xEC\x96\xB4(\xEB\xB2\x88\xEC\xB2\xB4)", "Chinois traditionnel", "Chinesisch (traditionell)", "Cinese tradizionale", "Chino tradicional", "\xE7\xB9\x81\xE9\xAB\x94\xE4\xB8\xAD\xE6\x96\x87", "\xE7\xB9\x81\xE4\xBD\x93\xE4\xB8\xAD\xE6\x96\x87", "\xE7\xB9\x81\xE4\xBD\x93\xE4\xB8\xAD\xE5\x9B\xBD\xE8\xAA\x9E", "Chi\xC5\x84ski tradycyjny", "\xD0\x9A\xD0\xB8\xD1\x82\xD0\xB0\xD0\xB9\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9, \xD1\x82\xD1\x80\xD0\xB0\xD0\xB4\xD0\xB8\xD1\x86\xD0\xB8\xD0\xBE\xD0\xBD\xD0\xBD\xD0\xBE\xD0\xB5 \xD0\xBF\xD0\xB8\xD1\x81\xD1\x8C\xD0\xBC\xD0\xBE"}},
    {2570, {"Simplified Chinese", "\xEC\xA4\x91\xEA\xB5\xAD\xEC\x96\xB4(\xEA\xB0\x84\xEC\xB2\xB4)", "Chinois simplifi\xC3\xA9", "Chinesisch (vereinfacht)", "Cinese semplificato", "Chino simplificado", "\xE7\xB0\xA1\xE9\xAB\x94\xE4\xB8\xAD\xE6\x96\x87", "\xE7\xAE\x80\xE4\xBD\x93\xE4\xB8\xAD\xE6\x96\x87", "\xE7\xB0\xA1\xE4\xBD\x93\xE4\xB8\xAD\xE5\x9B\xBD\xE8\xAA\x9E", "Chi\xC5\x84ski uproszczony", "\xD0\x9A\xD0\xB8\xD1\x82\xD0\xB0\xD0\xB9\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9, \xD1\x83\xD0\xBF\xD1\x80\xD0\xBE\xD1\x89\xD0\xB5\xD0\xBD\xD0\xBD\xD0\xBE\xD0\xB5 \xD0\xBF\xD0\xB8\xD1\x81\xD1\x8C\xD0\xBC\xD0\xBE"}},
    {57795, {"Japanese", "\xEC\x9D\xBC\xEB\xB3\xB8\xEC\x96\xB4", "Japonais", "Japanisch", "Giapponese", "Japon\xC3\xA9s", "\xE6\x97\xA5\xE6\x96\x87", "\xE6\x97\xA5\xE8\xAF\xAD", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "Japo\xC5\x84ski", "\xD0\xAF\xD0\xBF\xD0\xBE\xD0\xBD\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9"}},
    {44179, {"Polish", "\xED\x8F\xB4\xEB\x9E\x80\xEB\x93\x9C\xEC\x96\xB4", "Polonais", "Polnisch", "Polacco", "Polaco", "\xE6\xB3\xA2\xE8\x98\xAD\xE6\x96\x87", "\xE6\xB3\xA2\xE5\x85\xB0\xE8\xAF\xAD", "\xE3\x83\x9D\xE3\x83\xBC\xE3\x83\xA9\xE3\x83\xB3\xE3\x83\x89\xE8\xAA\x9E", "Polski", "\xD0\x9F\xD0\xBE\xD0\xBB\xD1\x8C\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9"}},
    {58781, {"Russian", "\xEB\x9F\xAC\xEC\x8B\x9C\xEC\x95\x84\xEC\x96\xB4", "Russe", "Russisch", "Russo", "Ruso", "\xE4\xBF\x84\xE6\x96\x87", "\xE4\xBF\x84\xE8\xAF\xAD", "\xE3\x83\xAD\xE3\x82\xB7\xE3\x82\xA2\xE8\xAA\x9E", "Rosyjski", "\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9"}},
};
// German's list is made from these rows and the German column of s_ui, not from a copy of English,
// so an English id that has no row in either is simply absent. String 1025 is such a case. The two
// ids of file 10 lie on either side of record 10246, so the first survives the cut and the second
// does not.
const ContentString s_german[] = {
    {1001, "Hallo, Reisender!", CONTENT_STRING_PACKED, 0},
    {1002, "Drache \xF0\x9F\x90\x89 Schuppe \xC3\xBC", CONTENT_STRING_RAW, 0},
    {1003, "%str1% von %str2%", CONTENT_STRING_PACKED, 0},
    {1004, "Nimm [den] %str1%.", CONTENT_STRING_PACKED, 0},
    {1005, "[n]Schwert", CONTENT_STRING_PACKED, 0},
    {1006, "Du hast %num1% M\xC3\xBCnze[n].", CONTENT_STRING_PACKED, 0},
    {1007, "Geheimnis der Alten", CONTENT_STRING_PACKED, KEY_A},
    {1009, "", CONTENT_STRING_PACKED, 0},
    {10241, "Zweite Datei", CONTENT_STRING_PACKED, 0},
    {10256, "Nach dem Schnitt", CONTENT_STRING_PACKED, 0},
};

// The interface's texts by id. Placeholders: %num1%..%num6% take numbers,
// %str1%..%str3% texts; "[nosep]" keeps a year's digits together.
const ContentUiString s_ui[] = {
    // The texts every window builds on: the empty text, the line break that
    // parts blocks, the placeholder for no value, a number, a negative
    // number, a literal and the separator of listed names.
    {1, "", ""},
    {2, "<br>", "<br>"},
    {3, "-", "-"},
    {4, "%num1%", "%num1%"},
    {5, "-%num1%", "-%num1%"},
    {8, "%str1%", "%str1%"},  // also a key's character
    {9, ", ", ", "},
    // The game controls' links, the edit's Caps Lock warning and the countdown.
    {12, "Support", "Kundendienst"},
    {13, "Website", "Webseite"},
    {14, "Forums", "Foren"},
    {15, "Wiki", "Wiki"},
    {16, "News", "Neuigkeiten"},
    {42, "Caps Lock is on.", "Die Feststelltaste ist aktiviert."},
    // The root frame's dialogs: answers, the link warning and its wiki line,
    // its check box, and the leave confirmation; marked up as the game's own.
    {23, "OK", "OK"},
    {24, "Cancel", "Abbrechen"},
    // The game frame, its escape menu and options, the network wait, the
    // countdown and the error dialogs' commonest texts.
    {342, "Waiting for the server...", "Warte auf den Server..."},
    {1145, "Game menu", "Spielmen\xC3\xBC"},
    {79596, "Return to the game", "Zur\xC3\xBC" "ck zum Spiel"},
    {58772, "Character selection", "Charakterauswahl"},
    {79595, "Log out", "Abmelden"},
    {79594, "Quit the game", "Spiel beenden"},
    // The game view's HUD windows: their titles (shown where the player
    // arranges the HUD) and the trade button's text.
    // The chat window: the input's warnings and hints, the channel filters
    // and the tabs, and the refused insertion.
    {714, "Your line holds characters of a script this chat does not carry; they are marked.",
     "Deine Zeile enth\xC3\xA4lt Zeichen einer Schrift, die dieser Chat nicht f\xC3\xBChrt; sie sind markiert."},
    {715, "Your line holds characters that cannot be sent; they are marked.",
     "Deine Zeile enth\xC3\xA4lt Zeichen, die nicht gesendet werden k\xC3\xB6nnen; sie sind markiert."},
    {716, "Emotes", "Gesten"},
    {717, "Guild", "Gilde"},
    {718, "Local", "Lokal"},
    {719, "Observers", "Zuschauer"},
    {720, "Party", "Gruppe"},
    {721, "Trade", "Handel"},
    {722, "All", "Alle"},
    {723, "Guild", "Gilde"},
    {724, "Observers", "Zuschauer"},
    {725, "Party", "Gruppe"},
    {726, "Trade", "Handel"},
    {727, "Whisper", "Fl\xC3\xBCstern"},
    {728, "Press Enter to chat", "Dr\xC3\xBC" "cke Eingabe zum Chatten"},
    {729, "Message", "Nachricht"},
    {730, "Name", "Name"},
    {731, "Dialogue", "Dialog"},
    {732, "Second dialogue", "Zweiter Dialog"},
    {733, "Announcements", "Ank\xC3\xBCndigungen"},
    {734, "Carried item", "Getragener Gegenstand"},
    {735, "Compass", "Kompass"},
    {736, "District", "Bezirk"},
    {737, "Effects", "Effekte"},
    {738, "Energy", "Energie"},
    {739, "Level progress", "Stufenfortschritt"},
    {740, "Health", "Gesundheit"},
    {741, "Hints", "Hinweise"},
    {742, "Mission progress", "Missionsfortschritt"},
    {743, "Follow", "Folgen"},
    {744, "Observed parties", "Beobachtete Gruppen"},
    {745, "Skill bar", "Fertigkeitenleiste"},
    {746, "Skill monitor", "Fertigkeiten\xC3\xBC" "bersicht"},
    {747, "Skill warm-up", "Fertigkeitsvorbereitung"},
    {748, "Upkeep", "Unterhalt"},
    {749, "Menu", "Men\xC3\xBC"},
    {750, "Target", "Ziel"},
    {751, "Party", "Gruppe"},
    {752, "Weapon sets", "Waffensets"},
    {845, "Chat", "Chat"},
    {16194, "Alliance", "Allianz"},
    {27504, "Alliance", "Allianz"},
    {63457, "That does not fit in the chat line.", "Das passt nicht in die Chatzeile."},
    {1094, "Trade", "Handeln"},
    {39368, "Trade button", "Handelsschaltfl\xC3\xA4" "che"},
    {51742, "Damage monitor", "Schadens\xC3\xBC" "bersicht"},
    {51771, "Notices", "Meldungen"},
    {57883, "Download status", "Downloadstatus"},
    {59866, "Mission status", "Missionsstatus"},
    {78872, "Clock", "Uhr"},
    {79568, "Input guide", "Eingabehilfe"},
    {79569, "Nearby", "In der N\xC3\xA4he"},
    {79570, "Tasks", "Aufgaben"},
    {1240, "%str1%<br>(Error code %str2%)", "%str1%<br>(Fehlercode %str2%)"},
    {1241, "%str1%<br>Server: %str2%", "%str1%<br>Server: %str2%"},
    {1258, "The connection to the server failed.", "Die Verbindung zum Server ist fehlgeschlagen."},
    {1262, "The server could not do that now.", "Der Server konnte das gerade nicht tun."},
    {1268, "That was not accepted. Check what you entered and try again.",
     "Das wurde nicht angenommen. Pr\xC3\xBC" "fe deine Eingabe und versuche es noch einmal."},
    {1271, "This account is suspended.", "Dieses Konto ist gesperrt."},
    {1272, "An unknown error occurred.", "Ein unbekannter Fehler ist aufgetreten."},
    {1277, "The account %str1% is not known.", "Das Konto %str1% ist nicht bekannt."},
    // The reconnect questions: a game lost, a refused connection to it, a
    // login where a game was lost; and a reconnection that could not start.
    {47342, "The connection to the game was lost. Reconnect?",
     "Die Verbindung zum Spiel ist abgerissen. Neu verbinden?"},
    {47343, "The game server refused the connection. Try to reconnect?",
     "Der Spielserver hat die Verbindung abgelehnt. Neu verbinden?"},
    {47344, "Your last game is still running. Go back to it?",
     "Dein letztes Spiel l\xC3\xA4uft noch. Dorthin zur\xC3\xBC" "ckkehren?"},
    {47358, "The game could not be reconnected.", "Das Spiel konnte nicht neu verbunden werden."},
    // The client's own answer to an account creation, with the sign-up page's address.
    {1285, "New accounts are not created in the game. Create your account on the web site: %str1%",
     "Neue Konten werden nicht im Spiel erstellt. Erstelle dein Konto auf der Webseite: %str1%"},
    {1307, "This account is closed for good.", "Dieses Konto ist dauerhaft geschlossen."},
    {1310, "This account is closed for good.", "Dieses Konto ist dauerhaft geschlossen."},
    {1316, "This account is suspended for %num1% hours.", "Dieses Konto ist f\xC3\xBCr %num1% Stunden gesperrt."},
    {1323, "This account is suspended for %num1% hours.", "Dieses Konto ist f\xC3\xBCr %num1% Stunden gesperrt."},
    {1345, "Options", "Optionen"},
    {1416, "%str1%<br>%num1% seconds left.", "%str1%<br>Noch %num1% Sekunden."},
    // The login screen's game-rating notice, shown in territory 1 (wording ours).
    {73187, "Rated for players aged 12 and over", "Freigegeben ab 12 Jahren"},
    // The question shown when no login server answers (code 58), with its button.
    {79557, "Restart", "Neu starten"},
    {79601, "The login server cannot be reached. Restart the game and try again?",
     "Der Anmeldeserver ist nicht erreichbar. Das Spiel neu starten und es erneut versuchen?"},
    // The loading screen's status lines.
    {680, "Connecting...", "Verbinde..."},
    {681, "Downloading %num1% KB (%num2% KB/s)", "Lade %num1% KB (%num2% KB/s)"},
    {682, "Downloading %num1%.%num2% MB (%num3% KB/s)", "Lade %num1%,%num2% MB (%num3% KB/s)"},
    {683, "Decompressing...", "Entpacke..."},
    {684, "Loading...", "Lade Karte..."},
    {685, "The download failed.", "Der Download ist fehlgeschlagen."},
    {686, "Files to come: %num1%", "Ausstehende Dateien: %num1%"},
    {1130, "%str1%:%str2%", "%str1%:%str2%"},
    // The re-authentication prompt.
    {484, "This service needs you to sign in again.", "Dieser Dienst braucht eine erneute Anmeldung."},
    {485, "Sign in", "Anmelden"},
    // The name creator: its label, the name modes, the message, the modes'
    // explanations and the rule lines (failed, then passed).
    {1165, "Name type:", "Namensart:"},
    {1166, "Simplified Chinese", "Vereinfachtes Chinesisch"},
    {1167, "Traditional Chinese", "Traditionelles Chinesisch"},
    {1168, "English", "Englisch"},
    {1169, "Japanese", "Japanisch"},
    {1170, "Korean", "Koreanisch"},
    {1171, "%num1% more characters fit.", "Es passen noch %num1% Zeichen."},
    {1172, "The name fills every character.", "Der Name f\xC3\xBCllt alle Zeichen."},
    {1173, "The name is too long.", "Der Name ist zu lang."},
    {1175, "Names of traditional ideographs.", "Namen aus traditionellen Schriftzeichen."},
    {1176, "Two words, each a capital letter and small letters.",
     "Zwei W\xC3\xB6rter, jedes ein Gro\xC3\x9F" "buchstabe und Kleinbuchstaben."},
    {1177, "Names of ideographs and kana.", "Namen aus Schriftzeichen und Kana."},
    {1178, "Names of Hangul syllables, letters and digits.", "Namen aus Hangul-Silben, Buchstaben und Ziffern."},
    {1179, "Longer than %num1% characters", "L\xC3\xA4nger als %num1% Zeichen"},
    {1180, "At most %num1% characters", "H\xC3\xB6" "chstens %num1% Zeichen"},
    {1181, "Shorter than %num1% characters", "K\xC3\xBCrzer als %num1% Zeichen"},
    {1182, "At least %num1% characters", "Mindestens %num1% Zeichen"},
    {1185, "No traditional ideograph", "Kein traditionelles Schriftzeichen"},
    {1186, "Holds a traditional ideograph", "Enth\xC3\xA4lt ein traditionelles Schriftzeichen"},
    {1187, "No ideograph or kana", "Kein Schriftzeichen und kein Kana"},
    {1188, "Holds an ideograph or kana", "Enth\xC3\xA4lt ein Schriftzeichen oder Kana"},
    {1189, "No Hangul syllable", "Keine Hangul-Silbe"},
    {1190, "Holds a Hangul syllable", "Enth\xC3\xA4lt eine Hangul-Silbe"},
    {1191, "Not two words", "Nicht zwei W\xC3\xB6rter"},
    {1192, "Two words", "Zwei W\xC3\xB6rter"},
    {1193, "Characters outside the simplified set", "Zeichen au\xC3\x9F" "erhalb des vereinfachten Satzes"},
    {1194, "Simplified characters only", "Nur vereinfachte Zeichen"},
    {1195, "Characters outside the traditional set", "Zeichen au\xC3\x9F" "erhalb des traditionellen Satzes"},
    {1196, "Traditional characters only", "Nur traditionelle Zeichen"},
    {1197, "Letters out of place, digits or symbols", "Buchstaben am falschen Platz, Ziffern oder Zeichen"},
    {1198, "Letters in their places only", "Nur Buchstaben an ihrem Platz"},
    {1199, "Characters outside the Japanese set", "Zeichen au\xC3\x9F" "erhalb des japanischen Satzes"},
    {1200, "Japanese characters only", "Nur japanische Zeichen"},
    {1201, "Characters outside the Korean set", "Zeichen au\xC3\x9F" "erhalb des koreanischen Satzes"},
    {1202, "Korean characters only", "Nur koreanische Zeichen"},
    {1203, "Digits or symbols in the tag", "Ziffern oder Zeichen im K\xC3\xBCrzel"},
    {1204, "Hangul and letters only", "Nur Hangul und Buchstaben"},
    {1205, "Holds a space", "Enth\xC3\xA4lt ein Leerzeichen"},
    {1206, "No spaces", "Keine Leerzeichen"},
    {18430, "No simplified ideograph", "Kein vereinfachtes Schriftzeichen"},
    {18431, "Holds a simplified ideograph", "Enth\xC3\xA4lt ein vereinfachtes Schriftzeichen"},
    // The further language's name (the others are in s_languageNames).
    {2572, "Further", "Weitere"},
    // The district picker: its entries, the regions and the "more" entry.
    {68155, "Any district", "Beliebiger Bezirk"},
    {68157, "District %num1%", "Bezirk %num1%"},
    {68159, "%str1% - %str2%", "%str1% - %str2%"},
    {68160, "%str1% (%str2%)", "%str1% (%str2%)"},
    {68161, "The Heartlands", "Das Kernland"},
    {68162, "The Eastern Reaches", "Die \xC3\x96stlichen Weiten"},
    {68163, "The Western Marches", "Die Westmarken"},
    {68164, "International", "International"},
    {68165, "More districts...", "Weitere Bezirke..."},
    {35, "OK", "OK"},
    {687, "Travel", "Reisen"},
    {1144, "Travel to this district?", "In diesen Bezirk reisen?"},
    {1592, "Sunday", "Sonntag"},
    {1593, "Monday", "Montag"},
    {1594, "Tuesday", "Dienstag"},
    {1595, "Wednesday", "Mittwoch"},
    {1596, "Thursday", "Donnerstag"},
    {1597, "Friday", "Freitag"},
    {1598, "Saturday", "Samstag"},
    {1606, "January", "Januar"},
    {1607, "February", "Februar"},
    {1608, "March", "M\xC3\xA4rz"},
    {1609, "April", "April"},
    {1610, "May", "Mai"},
    {1611, "June", "Juni"},
    {1612, "July", "Juli"},
    {1613, "August", "August"},
    {1614, "September", "September"},
    {1615, "October", "Oktober"},
    {1616, "November", "November"},
    {1617, "December", "Dezember"},
    {1618, "Jan", "Jan."},
    {1619, "Feb", "Feb."},
    {1620, "Mar", "M\xC3\xA4rz"},
    {1621, "Apr", "Apr."},
    {1622, "May", "Mai"},
    {1623, "Jun", "Juni"},
    {1624, "Jul", "Juli"},
    {1625, "Aug", "Aug."},
    {1626, "Sep", "Sep."},
    {1627, "Oct", "Okt."},
    {1628, "Nov", "Nov."},
    {1629, "Dec", "Dez."},
    {1630, "%num3%/%num2%/[nosep]%num4%", "%num2%.%num3%.[nosep]%num4%"},
    {1631, "%str1%, %str3% %num2%, [nosep]%num4%", "%str1%, %num2%. %str3% [nosep]%num4%"},
    {1632, "AM", "vorm."},
    {1633, "PM", "nachm."},
    {1634, "%str1%:%str2% %str3%", "%str1%:%str2% %str3%"},
    {1635, "%num1% %str1%", "%num1% %str1%"},
    {1636, "second[s]", "Sekunde[n]"},
    {1637, "minute[s]", "Minute[n]"},
    {1638, "hour[s]", "Stunde[n]"},
    {1639, "day[s]", "Tag[e]"},
    {1640, "week[s]", "Woche[n]"},
    {1641, "month[s]", "Monat[e]"},
    {1642, "year[s]", "Jahr[e]"},
    // Screenshots.
    {1862, "Screenshot saved as %str1%.", "Bildschirmfoto gespeichert als %str1%."},
    {1863, "The screenshot could not be saved.", "Das Bildschirmfoto konnte nicht gespeichert werden."},
    {2073, "Chapter One", "Kapitel Eins"},
    {2074, "Chapter Two", "Kapitel Zwei"},
    {2075, "Chapter Three", "Kapitel Drei"},
    {2076, "Chapter Five", "Kapitel F\xC3\xBC" "nf"},
    {2077, "Chapter Four", "Kapitel Vier"},
    // Item names: the name forms, colours, labels, lines, conditions and money.
    {2352, "%str2% %str1%", "%str2% %str1%"},
    {2353, "%str2% %str1% %str3%", "%str2% %str1% %str3%"},
    {2354, "%str2% %str3% %str1%", "%str2% %str3% %str1%"},
    {2355, "%str1% %str3%", "%str1% %str3%"},
    {2356, "%str3% %str1%", "%str3% %str1%"},
    {2357, "%num1% %str1%", "%num1% %str1%"},
    {2358, "%num1% %str2% %str1%", "%num1% %str2% %str1%"},
    {2359, "%num1% %str2% %str1% %str3%", "%num1% %str2% %str1% %str3%"},
    {2360, "%num1% %str2% %str3% %str1%", "%num1% %str2% %str3% %str1%"},
    {2361, "%num1% %str1% %str3%", "%num1% %str1% %str3%"},
    {2362, "%num1% %str3% %str1%", "%num1% %str3% %str1%"},
    {2363, "%str1%", "%str1%"},
    {2364, "%str1%", "%str1%"},
    {2365, "%str1%", "%str1%"},
    {2366, "%str1%", "%str1%"},
    {2367, "%str1%", "%str1%"},
    {2368, "%str1%", "%str1%"},
    {2369, "%str1%", "%str1%"},
    {2370, "%str1%", "%str1%"},
    {2371, "%str1%", "%str1%"},
    {2372, "Armor", "R\xC3\xBCstung"},
    {2374, "Energy", "Energie"},
    {2430, "%str1% +%num1%", "%str1% +%num1%"},
    {2431, "%str1% -%num1%", "%str1% -%num1%"},
    {2436, "%str1% +%num1% percent", "%str1% +%num1% Prozent"},
    {2472, " (%str1%)", " (%str1%)"},
    {2475, ", ", ", "},
    {2484, "while enchanted", "w\xC3\xA4hrend verzaubert"},
    {2485, "while hexed", "w\xC3\xA4hrend verhext"},
    {2498, "%num1% Gold", "%num1% Gold"},
    {2499, "%num1% Platinum", "%num1% Platin"},
    {2500, "%num1% Platinum, %num2% Gold", "%num1% Platin, %num2% Gold"},
    {2501, "%num1% Platinum %num2% Gold", "%num1% Platin %num2% Gold"},
    {2503, "Inscription: %str1%", "Inschrift: %str1%"},
    {2652, "%num1% remaining", "%num1% \xC3\xBC" "brig"},
#include "Client/Const/Data/ConstStrings.inc"
#include "Client/Const/Data/ConstSkillStrings.inc"
    {31476, "You have played for %str1%.", "Du spielst seit %str1%."},
    {31477, "You have played for %str1%. Time for a break?", "Du spielst seit %str1%. Zeit f\xC3\xBCr eine Pause?"},
    {31895, "%str1%:%str2%:%str3%", "%str1%:%str2%:%str3%"},
    {31896, "%str2%:%str3%", "%str2%:%str3%"},
    {38864, "%str1%<br>Servers: %str2%, %str3%", "%str1%<br>Server: %str2%, %str3%"},
    // The network status tooltip.
    {47336, "%num1% KB", "%num1% KB"},
    {47337, "%num1%.%num2% MB", "%num1%,%num2% MB"},
    {47338, "Server: %str1%", "Server: %str1%"},
    {47339, "Ping: %num1% ms (average %num2% ms)", "Ping: %num1% ms (Mittel %num2% ms)"},
    {47357, "Frame rate: %num1%", "Bildrate: %num1%"},
    {31412, "Account", "Konto"},
    {40153, "Home page", "Startseite"},
    {50513, "Hide interface", "Oberfl\xC3\xA4" "che ausblenden"},
    {56261, "Inscription \"%str1%\"", "Inschrift \"%str1%\""},
    {59044, "Patch notes", "Versionshinweise"},
    {59835, "%num1% %str1% %num2% %str2%", "%num1% %str1% %num2% %str2%"},
    {61774, "%num2%/%num3%/[nosep]%num4%", "%num2%.%num3%.[nosep]%num4%"},
    {65820, "%str1%", "%str1%"},
    // The skill list: a row's annotations, a name with its annotation and a
    // group header with its entry count.
    {903, "New", "Neu"},
    {904, "Bonus", "Bonus"},
    {31485, "%str1% (%str2%)", "%str1% (%str2%)"},
    {59833, "%str1% %num1%", "%str1% %num1%"},
    // A skill stat's percentage and the stats' tooltips.
    {858, "%str1%%%", "%str1%%%"},
    {905, "Adrenaline: %str1% strikes", "Adrenalin: %str1% Treffer"},
    {906, "Exhaustion: %str1%", "Ersch\xC3\xB6pfung: %str1%"},
    {907, "Energy: %str1%", "Energie: %str1%"},
    {908, "Recharge: %str1% seconds", "Aufladung: %str1% Sekunden"},
    {909, "Upkeep: %str1% energy regeneration", "Unterhalt: %str1% Energieregeneration"},
    {910, "Activation: %str1% seconds", "Aktivierung: %str1% Sekunden"},
    {73188, "Health sacrifice: %str1%", "Lebenspunkteopfer: %str1%"},
    // The skill list's menus: each sort method and view mode, named and told.
    {901, "Attribute", "Attribut"},
    {57811, "Group the skills by their attribute or title.", "Fertigkeiten nach Attribut oder Titel gruppieren."},
    {57812, "Campaign", "Kampagne"},
    {57813, "Group the skills by the campaign they come from.", "Fertigkeiten nach ihrer Kampagne gruppieren."},
    {57814, "Cost", "Kosten"},
    {57815, "Group the skills by their cost.", "Fertigkeiten nach ihren Kosten gruppieren."},
    {59867, "Elite", "Elite"},
    {59868, "Elite skills apart from the others.", "Elitefertigkeiten getrennt von den anderen."},
    {57816, "Profession", "Beruf"},
    {57817, "Group the skills by profession.", "Fertigkeiten nach Beruf gruppieren."},
    {57823, "Recharge", "Aufladung"},
    {57824, "Group the skills by their recharge time.", "Fertigkeiten nach ihrer Aufladezeit gruppieren."},
    {57825, "Kind", "Art"},
    {57826, "Group the skills by their kind.", "Fertigkeiten nach ihrer Art gruppieren."},
    {57827, "Activation", "Aktivierung"},
    {57828, "Group the skills by their activation time.", "Fertigkeiten nach ihrer Aktivierungszeit gruppieren."},
    {57751, "Details", "Details"},
    {57752, "A row for each skill with its costs and times.", "Eine Zeile je Fertigkeit mit Kosten und Zeiten."},
    {57753, "Large icons", "Gro\xC3\x9F" "e Symbole"},
    {57754, "The skills as large icons.", "Die Fertigkeiten als gro\xC3\x9F" "e Symbole."},
    {57755, "Small icons", "Kleine Symbole"},
    {57756, "The skills as small icons.", "Die Fertigkeiten als kleine Symbole."},
    // The skill list's group titles: skills of neither an attribute nor a
    // title, the costs and the two time fields.
    {886, "Other skills", "Andere Fertigkeiten"},
    {892, "No cost", "Keine Kosten"},
    {58915, "%num1% adrenaline", "%num1% Adrenalin"},
    {58916, "%num1% energy", "%num1% Energie"},
    {58917, "No recharge", "Keine Aufladung"},
    {58918, "Maintained", "Aufrechterhalten"},
    {58919, "Recharge %num1%", "Aufladung %num1%"},
    {58920, "Instant", "Sofort"},
    {58921, "Activation %str1%", "Aktivierung %str1%"},
    {68604, "<b>This link leaves the game.</b><br>Pages outside the game are not ours: open one only if you trust it.",
     "<b>Dieser Link f\xC3\xBChrt aus dem Spiel.</b><br>Seiten au\xC3\x9F" "erhalb des Spiels sind nicht von uns: "
     "\xC3\xB6" "ffne sie nur, wenn du ihnen vertraust."},
    {68605, "Do not warn me again", "Nicht mehr warnen"},
    {69099, "It opens the players' <c=@Quest>wiki</c>.", "Er \xC3\xB6" "ffnet das <c=@Quest>Wiki</c> der Spieler."},
    {73496, "Round %num1%", "Runde %num1%"},
    {73497, "Match %num1% of round %num2%", "Spiel %num1% der Runde %num2%"},
    {73499, "Quarterfinal %num1%", "Viertelfinale %num1%"},
    {73500, "Semifinal %num1%", "Halbfinale %num1%"},
    {73501, "Final", "Finale"},
    {73504, "Round %num1% of %num2%", "Runde %num1% von %num2%"},
    {77462, "Customized for a hero", "F\xC3\xBCr einen Helden angepasst"},
    {78987, "Extra Storage", "Zus\xC3\xA4tzlicher Lagerplatz"},
    {79790, "Cooperative mode", "Kooperativer Modus"},
    {79792, "Hard mode", "Schwerer Modus"},
    {79878, "Competitive mode", "Wettkampfmodus"},
    {81953, "Upgrade your account", "Konto erweitern"},
    {81954, "See what is new", "Neuigkeiten ansehen"},
    {81955, "Special Offers", "Sonderangebote"},
    {82404, "The Core Game", "Das Grundspiel"},
    {82405, "New Adventures", "Neue Abenteuer"},
    {82764, "A New Chapter", "Ein neues Kapitel"},
    {82766, "A new chapter awaits you.", "Ein neues Kapitel erwartet dich."},
    {82799, "Get the core game", "Hol dir das Grundspiel"},
    {82800, "All you need to begin", "Alles f\xC3\xBCr den Anfang"},
    {87515, "Guide: movement", "Anleitung: Bewegung"},
    {87516, "Guide: combat", "Anleitung: Kampf"},
    {87517, "Guide: skills", "Anleitung: Fertigkeiten"},
    {87518, "Guide: quests", "Anleitung: Quests"},
    {87519, "Guide: parties", "Anleitung: Gruppen"},
    {87520, "Guide: trading", "Anleitung: Handel"},
    {87521, "Guide: guilds", "Anleitung: Gilden"},
    {87522, "Guide: maps", "Anleitung: Karten"},
    {87523, "Guide: items", "Anleitung: Gegenst\xC3\xA4nde"},
    {87524, "Guide: chat", "Anleitung: Chat"},
    {87737, "Leave the game and return to the <c=@Quest>outpost</c>?",
     "Das Spiel verlassen und zum <c=@Quest>Au\xC3\x9F" "enposten</c> zur\xC3\xBC" "ckkehren?"},
    {88082, "More heroes join the fight.", "Weitere Helden ziehen in den Kampf."},
    {88083, "New lands to explore.", "Neue L\xC3\xA4nder zum Erkunden."},
    {89069, "Store", "Shop"},
    {100275, "%str1%:%str2%", "%str1%:%str2%"},
    // The engine controls' own texts: captions with mnemonics, check box and
    // radio labels, a text button and a label long enough to wrap.
    {100320, "_Accept", "_Annehmen"},
    {100321, "_Cancel", "_Abbrechen"},
    {100322, "_Save", "_Speichern"},
    {100323, "Show hints", "Hinweise zeigen"},
    {100324, "Easy", "Leicht"},
    {100325, "Normal", "Normal"},
    {100326, "Hard", "Schwer"},
    {100327, "Read more", "Weiterlesen"},
    {100328, "A long label wraps at word boundaries onto as many lines as its frame holds.",
     "Eine lange Beschriftung bricht an Wortgrenzen auf so viele Zeilen um, wie ihr Rahmen fasst."},
    // Marked-up texts: a panel with every kind of tag (its pictures 0 and 1
    // are the control's own), then one form each, the chat links as the chat
    // fills them in, a picture by the file id of the list bullet, and three
    // with markup errors.
    {100329,
     "<font=$Header1>The Marked Road</font><br>"
     "Colours: <c=@Quest>quest green</c>, <c=@itemrare>rare gold</c> and <c=#32F00d>hex green</c>. "
     "Styles: <b>bold</b>, <u>underlined</u>, <s>struck</s> and <b><u>both</u></b>.<br>"
     "<indent>One step in<br><indent>and two steps in</indent><br>back to one</indent><br>"
     "<li>the first item</li><li>the second item</li><li>a third one</li><br>"
     "<img=0 size=(48,48)>A picture on the left with the words of this sentence flowing round it until "
     "they pass below its bottom edge and take the whole width again.<br>"
     "<img=1 size=(40,40) halign=right>A picture on the right narrows the other edge of these lines, "
     "so that they wrap before it for as long as it lasts.<br>"
     "<img=0 size=(64,24) halign=center>Under the centred picture: <a=1>a short anchor</a> and "
     "<a=2 color=@Label hoverColor=#FFFFFF>an anchor long enough to wrap from the end of this line onto the next "
     "one</a>, and the end.",
     "<font=$Header1>Die markierte Stra\xC3\x9F" "e</font><br>"
     "Farben: <c=@Quest>Auftragsgr\xC3\xBCn</c>, <c=@itemrare>seltenes Gold</c> und <c=#32F00d>Hexgr\xC3\xBCn</c>. "
     "Stile: <b>fett</b>, <u>unterstrichen</u>, <s>durchgestrichen</s> und <b><u>beides</u></b>.<br>"
     "<indent>Eine Stufe hinein<br><indent>und zwei Stufen hinein</indent><br>zur\xC3\xBC" "ck auf eine</indent><br>"
     "<li>der erste Punkt</li><li>der zweite Punkt</li><li>ein dritter</li><br>"
     "<img=0 size=(48,48)>Ein Bild links, um das die W\xC3\xB6rter dieses Satzes flie\xC3\x9F" "en, bis sie unter "
     "seinen unteren Rand gelangen und wieder die ganze Breite nehmen.<br>"
     "<img=1 size=(40,40) halign=right>Ein Bild rechts engt den anderen Rand dieser Zeilen ein, sodass sie vor "
     "ihm umbrechen, solange es reicht.<br>"
     "<img=0 size=(64,24) halign=center>Unter dem mittigen Bild: <a=1>ein kurzer Anker</a> und "
     "<a=2 color=@Label hoverColor=#FFFFFF>ein Anker, lang genug, um vom Ende dieser Zeile auf die "
     "n\xC3\xA4" "chste umzubrechen</a>, und das Ende."},
    // The character selection, its information panel and its delete and
    // rename dialogs.
    {25, "Yes", "Ja"},
    {26, "No", "Nein"},
    {444, "Cancel", "Abbrechen"},
    {445, "Accept", "Annehmen"},
    {446, "%str1% must take a new name before entering the game.",
     "%str1% muss vor dem Spiel einen neuen Namen annehmen."},
    {447, "Create", "Erstellen"},
    {448, "Delete", "L\xC3\xB6schen"},
    {449, "Account", "Konto"},
    {450, "Log Out", "Abmelden"},
    {451, "Play", "Spielen"},
    {455, "Location: %str1%", "Ort: %str1%"},
    {456, "Roleplaying character", "Rollenspielcharakter"},
    {457, "PvP character", "PvP-Charakter"},
    {458, "No. %num1%", "Nr. %num1%"},
    {460, "This character's details cannot be shown.",
     "Die Angaben zu diesem Charakter k\xC3\xB6nnen nicht angezeigt werden."},
    {767, "%str1%/%str2%", "%str1%/%str2%"},  // a character's two professions
    {469, "To delete %str1%, type the character's name.",
     "Um %str1% zu l\xC3\xB6schen, gib den Namen des Charakters ein."},
    // Character creation: its buttons, state titles and tabs, choice cards,
    // profession descriptions, name label, mode option tips and refusal.
    {27, "Back", "Zur\xC3\xBC" "ck"},
    {28, "Next", "Weiter"},
    {346, "Appearance", "Aussehen"},
    {347, "Build", "K\xC3\xB6rperbau"},
    {348, "Chapter", "Kapitel"},
    {349, "Profession", "Beruf"},
    {350, "Name", "Name"},
    {351, "Sex", "Geschlecht"},
    {359, "Name your character:", "Benenne deinen Charakter:"},
    {360, "Choose an Appearance", "W\xC3\xA4hle ein Aussehen"},
    {361, "Choose a Build", "W\xC3\xA4hle einen K\xC3\xB6rperbau"},
    {362, "Choose a Chapter", "W\xC3\xA4hle ein Kapitel"},
    {364, "Choose a Profession", "W\xC3\xA4hle einen Beruf"},
    {365, "Choose a Name", "W\xC3\xA4hle einen Namen"},
    {366, "Choose a Sex", "W\xC3\xA4hle ein Geschlecht"},
    {379, "Create a Character", "Einen Charakter erschaffen"},
    {380, "Roleplaying Character", "Rollenspielcharakter"},
    {382, "PvP Character", "PvP-Charakter"},
    // The appearance pickers' and the body slider's labels, the colour
    // page's slot labels and its head piece check.
    {385, "Head", "Kopf"},
    {386, "Torso", "Rumpf"},
    {387, "Legs", "Beine"},
    {388, "Hands", "H\xC3\xA4nde"},
    {389, "Feet", "F\xC3\xBC\xC3\x9F" "e"},
    {409, "Show head piece", "Kopfteil zeigen"},
    {415, "Hair Style", "Frisur"},
    {416, "Hair Colour", "Haarfarbe"},
    {417, "Skin Colour", "Hautfarbe"},
    {418, "Body Size", "K\xC3\xB6rpergr\xC3\xB6\xC3\x9F" "e"},
    {419, "Face", "Gesicht"},
    {420, "Male", "M\xC3\xA4nnlich"},
    {421, "Female", "Weiblich"},
    {425, "A %str1% stands in the front line and takes the blows meant for others.",
     "Ein %str1% steht in vorderster Reihe und f\xC3\xA4ngt die Schl\xC3\xA4ge f\xC3\xBCr andere ab."},
    {426, "A %str1% fights at the edge of the world and beyond.",
     "Ein %str1% k\xC3\xA4mpft am Rand der Welt und jenseits davon."},
    {427, "A %str1% strikes with a sweeping blade and the favour of the old gods.",
     "Ein %str1% schl\xC3\xA4gt mit weiter Klinge und der Gunst der alten G\xC3\xB6tter zu."},
    {428, "A %str1% strikes from afar and knows the wild.",
     "Ein %str1% trifft aus der Ferne und kennt die Wildnis."},
    {429, "A %str1% mends wounds and keeps the party standing.",
     "Ein %str1% heilt Wunden und h\xC3\xA4lt die Gruppe aufrecht."},
    {430, "A %str1% calls on death and decay.", "Ein %str1% ruft Tod und Verfall herbei."},
    {431, "A %str1% bends the minds of foes.", "Ein %str1% beugt den Geist der Feinde."},
    {432, "A %str1% commands fire, water, earth and air.",
     "Ein %str1% gebietet \xC3\xBC" "ber Feuer, Wasser, Erde und Luft."},
    {31546, "A %str1% moves unseen and strikes first.", "Ein %str1% bewegt sich ungesehen und schl\xC3\xA4gt zuerst zu."},
    {31547, "A %str1% channels the spirits of the land.", "Ein %str1% leitet die Geister des Landes."},
    {438, "Drag with the right mouse button to turn the view.",
     "Ziehe mit der rechten Maustaste, um die Ansicht zu drehen."},
    {1273, "The name %str1% is already taken.", "Der Name %str1% ist bereits vergeben."},
    {79791, "Play the campaign with others.", "Spiele die Kampagne mit anderen."},
    {79793, "Foes are stronger from the start.", "Gegner sind von Anfang an st\xC3\xA4rker."},
    {79879, "Start with nothing but what you find.", "Beginne mit nichts als dem, was du findest."},
    {33901, "Slot order", "Platzfolge"},
    {33903, "By name", "Nach Name"},
    {34767, "By kind", "Nach Art"},
    {36213, "Sort:", "Sortieren:"},
    {41843, "Slots: %num2% of %num1%", "Pl\xC3\xA4tze: %num2% von %num1%"},
    {71968, "Away", "Abwesend"},
    {71969, "Busy", "Besch\xC3\xA4" "ftigt"},
    {71970, "Offline", "Offline"},
    {71971, "Online", "Online"},
    {87530, "Rename %str1%. Renames available: %num1%", "%str1% umbenennen. Verf\xC3\xBCgbare Umbenennungen: %num1%"},
    {87531, "Type the character's current name:", "Gib den jetzigen Namen des Charakters ein:"},
    {87532, "New name:", "Neuer Name:"},
    {87533, "Rename", "Umbenennen"},
    {87733, "No renames left", "Keine Umbenennungen mehr"},
    {87734, "A rename is available", "Eine Umbenennung ist verf\xC3\xBCgbar"},
    {87735, "The name does not match", "Der Name stimmt nicht \xC3\xBC" "berein"},
    {87736, "The name matches", "Der Name stimmt \xC3\xBC" "berein"},
    {87755, "Use one rename on this character?", "Eine Umbenennung f\xC3\xBCr diesen Charakter verwenden?"},
    {100330, "<c=@Quest>Quest</c> and <C=@qUEST>case</c> and <c=#32F00d>hex</c>",
     "<c=@Quest>Auftrag</c> und <C=@qUEST>Fall</c> und <c=#32F00d>Hex</c>"},
    {100331, "<font=$Header1>Road</font> <b>bold</b> <u>under</u> <s>struck</s>",
     "<font=$Header1>Weg</font> <b>fett</b> <u>unter</u> <s>durch</s>"},
    {100332, "<indent>in<br><indent>two</indent></indent><li>item</li>",
     "<indent>ein<br><indent>zwei</indent></indent><li>Punkt</li>"},
    {100333, "<quote>Type <b> for bold", "<quote>Tippe <b> f\xC3\xBCr fett"},
    {100334, "<a=12 color=@Quest>\\[Sword of Embers\\]</a>", "<a=12 color=@Quest>\\[Schwert der Glut\\]</a>"},
    {100335, "<a=7 color=4293980400><quote=5>Kira<</a> waves.", "<a=7 color=4293980400><quote=5>Kira<</a> winkt."},
    {100336, "<img fileId=192402 size=(16,16)>Bullet art by its file",
     "<img fileId=192402 size=(16,16)>Aufz\xC3\xA4hlungszeichen aus seiner Datei"},
    {100337, "<zap>Unknown tags are dropped", "<zap>Unbekannte Tags fallen weg"},
    {100338, "<c=@Nope>No such colour", "<c=@Nope>Keine solche Farbe"},
    {100339, "Cut short <c=@Quest", "Abgeschnitten <c=@Quest"},
    // The login screen: its dialog, the account fields, the network list, the
    // name rules' messages and the user agreement.
    {82, "User Agreement", "Nutzungsvereinbarung"},
    {83, "Accept", "Annehmen"},
    {84, "Decline", "Ablehnen"},
    {171, "E-mail", "E-Mail"},
    {172, "Password", "Passwort"},
    {173, "Log In", "Anmelden"},
    {174, "Create Account", "Konto erstellen"},
    {175, "Remember e-mail", "E-Mail merken"},
    {177, "Forgot password?", "Passwort vergessen?"},
    {292, "User Agreement", "Nutzungsvereinbarung"},
    {1276, "This account name cannot be used.<br>%str1%", "Dieser Kontoname ist nicht m\xC3\xB6glich.<br>%str1%"},
    {47364, "Network:", "Netzwerk:"},
    {47368, "First network", "Erstes Netzwerk"},
    {47369, "Standard", "Standard"},
    {47759, "Second network", "Zweites Netzwerk"},
    {79567, "Remember password", "Passwort merken"},
    {82770, "Network diagnostics", "Netzwerkdiagnose"},
    {89218, "Account", "Konto"},
    {100295, "Enter the whole e-mail address.", "Gib die ganze E-Mail-Adresse ein."},
    {100296, "The e-mail address holds characters it may not hold.",
     "Die E-Mail-Adresse enth\xC3\xA4lt Zeichen, die sie nicht enthalten darf."},
    {100297, "The e-mail address is too long.", "Die E-Mail-Adresse ist zu lang."},
    // The security card question and its keypad.
    {31, "OK", "OK"},
    {58760, "Security Card", "Sicherheitskarte"},
    {58761, "Enter the marked cells' values in order:", "Gib die Werte der markierten Felder der Reihe nach ein:"},
    {61655, "Clear", "L\xC3\xB6schen"},
    // The e-mail address change.
    {33, "Submit", "Absenden"},
    {310, "Change the e-mail address of %str1%", "E-Mail-Adresse von %str1% \xC3\xA4ndern"},
    {311, "Change E-mail Address", "E-Mail-Adresse \xC3\xA4ndern"},
    {312, "New e-mail address:", "Neue E-Mail-Adresse:"},
    {313, "New e-mail address again:", "Neue E-Mail-Adresse noch einmal:"},
    {315, "The e-mail address was changed from %str1% to %str2%. Log in with the new address.",
     "Die E-Mail-Adresse wurde von %str1% zu %str2% ge\xC3\xA4ndert. Melde dich mit der neuen Adresse an."},
    {316, "The two e-mail addresses differ.", "Die beiden E-Mail-Adressen sind verschieden."},
    {317, "The new e-mail address is the current one.", "Die neue E-Mail-Adresse ist die bisherige."},
    // The account creation wizard: its titles, the choice page and the
    // message of a created account.
    {76, "Create Account: E-mail and Password", "Konto erstellen: E-Mail und Passwort"},
    {78, "Create Account", "Konto erstellen"},
    {160, "How do you want to play?", "Wie m\xC3\xB6" "chtest du spielen?"},
    {162, "New account", "Neues Konto"},
    {298, "The account was created. Log in with its e-mail address.",
     "Das Konto wurde erstellt. Melde dich mit seiner E-Mail-Adresse an."},
    // The e-mail validation question and the validation mail.
    {333, "E-mail Validation", "E-Mail-Best\xC3\xA4tigung"},
    {334, "The e-mail address of %str1% could not be validated.",
     "Die E-Mail-Adresse von %str1% konnte nicht best\xC3\xA4tigt werden."},
    {335, "<a=1>Change the e-mail address</a>", "<a=1>E-Mail-Adresse \xC3\xA4ndern</a>"},
    {336, "<a=1>Send the validation mail again</a>", "<a=1>Best\xC3\xA4tigungsmail erneut senden</a>"},
    {337, "<a=1>Go on without validation</a>", "<a=1>Ohne Best\xC3\xA4tigung fortfahren</a>"},
    {338, "The validation mail was sent to %str1%.", "Die Best\xC3\xA4tigungsmail wurde an %str1% gesendet."},
    // The game account choice and the second-factor code.
    {88097, "This account holds several game accounts. Choose the one to play. <a=1>Help</a>",
     "Dieses Konto enth\xC3\xA4lt mehrere Spielkonten. W\xC3\xA4hle das, mit dem du spielen willst. <a=1>Hilfe</a>"},
    {88922, "A code was sent to your e-mail address. Enter it to sign in.",
     "Ein Code wurde an deine E-Mail-Adresse geschickt. Gib ihn zum Anmelden ein."},
    {99707, "Enter the code your authenticator app shows.", "Gib den Code ein, den deine Authentifizierungs-App zeigt."},
    {100276, "Code:", "Code:"},
    {100277, "Remember this computer", "Diesen Computer merken"},
    {100278, "No code? <a=1>%str1%</a>", "Kein Code? <a=1>%str1%</a>"},
    // The concise skill text offer: its answers, question and two examples.
    {81865, "Use concise descriptions", "Kurze Beschreibungen verwenden"},
    {81866, "Use full descriptions", "Vollst\xC3\xA4ndige Beschreibungen verwenden"},
    {81867, "Skill descriptions can be concise or full. Which do you prefer? You can change this in the options.",
     "Fertigkeitsbeschreibungen k\xC3\xB6nnen kurz oder vollst\xC3\xA4ndig sein. Was ist dir lieber? Du kannst es in "
     "den Optionen \xC3\xA4ndern."},
    {81868, "<c=@Label>%str1%</c> (concise):<br>%str2%", "<c=@Label>%str1%</c> (kurz):<br>%str2%"},
    {81869, "<c=@Label>%str1%</c> (full):<br>%str2%", "<c=@Label>%str1%</c> (vollst\xC3\xA4ndig):<br>%str2%"},
    // The graphics and quality option pages.
    {30, "Keep", "Behalten"},
    {1349, "Graphics", "Grafik"},
    {1350, "Resolution:", "Aufl\xC3\xB6sung:"},
    {1351, "Window", "Fenster"},
    {1352, "Full screen %str1%", "Vollbild %str1%"},
    {1353, "Refresh rate:", "Bildwiederholrate:"},
    {1354, "%num1% Hz", "%num1% Hz"},
    {1355, "Default", "Standard"},
    {1356, "The graphics device could not use this display mode; the previous mode is back.",
     "Das Grafikger\xC3\xA4t konnte diesen Anzeigemodus nicht verwenden; der vorige Modus ist zur\xC3\xBC" "ck."},
    {1357, "Overall quality:", "Gesamtqualit\xC3\xA4t:"},
    {1358, "Low", "Niedrig"},
    {1359, "High", "Hoch"},
    {1360, "None", "Keine"},
    {1361, "2x", "2x"},
    {1362, "4x", "4x"},
    {1363, "8x", "8x"},
    {1364, "Anti-aliasing:", "Kantengl\xC3\xA4ttung:"},
    {1365, "Post-processing effects", "Nachbearbeitungseffekte"},
    {1366, "Advanced", "Erweitert"},
    {1367, "Auto-detect", "Automatisch erkennen"},
    {1368, "Gamma:", "Gamma:"},
    {1369, "Vertical sync", "Vertikale Synchronisation"},
    {1370, "Graphics interface: %str1%", "Grafikschnittstelle: %str1%"},
    {1373, "Keep this display mode?", "Diesen Anzeigemodus behalten?"},
    {1374, "Revert", "Zur\xC3\xBC" "cksetzen"},
    {1383, "Reflections:", "Spiegelungen:"},
    {1384, "Off", "Aus"},
    {1385, "Low", "Niedrig"},
    {1386, "Medium", "Mittel"},
    {1387, "High", "Hoch"},
    {1388, "Terrain:", "Gel\xC3\xA4nde:"},
    {1389, "Low", "Niedrig"},
    {1390, "Medium", "Mittel"},
    {1391, "High", "Hoch"},
    {1395, "Interface size:", "Gr\xC3\xB6\xC3\x9F" "e der Oberfl\xC3\xA4" "che:"},
    {1396, "Small", "Klein"},
    {1397, "Automatic", "Automatisch"},
    {1398, "Normal", "Normal"},
    {1399, "Large", "Gro\xC3\x9F"},
    {1400, "Shadows:", "Schatten:"},
    {1401, "Off", "Aus"},
    {1402, "Low", "Niedrig"},
    {1403, "Medium", "Mittel"},
    {1404, "High", "Hoch"},
    {1406, "Textures:", "Texturen:"},
    {1407, "Low", "Niedrig"},
    {1408, "Medium", "Mittel"},
    {1409, "High", "Hoch"},
    {44168, "Shaders:", "Shader:"},
    {44169, "Low", "Niedrig"},
    {44170, "Medium", "Mittel"},
    {44171, "High", "Hoch"},
    {78864, "Borderless window", "Randloses Fenster"},
    {78865, "Frame rate limit:", "Bildratenbegrenzung:"},
    {78866, "30 per second", "30 pro Sekunde"},
    {78867, "60 per second", "60 pro Sekunde"},
    {78868, "Display refresh rate", "Bildwiederholrate des Bildschirms"},
    {78869, "No level of detail", "Keine Detailstufen"},
    {79607, "Post-processed (FXAA)", "Nachbearbeitet (FXAA)"},
    {79608, "HD bloom", "HD-Leuchten"},
    {79609, "Ambient occlusion", "Umgebungsverdeckung"},
    {79610, "High-resolution interface", "Hochaufgel\xC3\xB6ste Oberfl\xC3\xA4" "che"},
    {79617, "Larger", "Gr\xC3\xB6\xC3\x9F" "er"},
    {79618, "Largest", "Am gr\xC3\xB6\xC3\x9F" "ten"},
    {79619, "Scale with the screen's DPI", "Mit den DPI des Bildschirms skalieren"},
    {94122, "Full-resolution characters", "Figuren in voller Aufl\xC3\xB6sung"},
    {100267, "Full-screen window", "Vollbildfenster"},
    {100268, "16x", "16x"},
    {100274, "Ultra", "Ultra"},
    {73189, "Force texture filtering", "Texturfilterung erzwingen"},
    // The login screen's message of the day: the panel's heading, the yearly
    // events by their date windows, the weekly bonuses (A, then B).
    {33250, "Latest news", "Neuigkeiten"},
    {99835, "Lantern Fair", "Laternenmarkt"},
    {99836, "Paper lanterns hang over every town square until the seventh of February. Light one for a small gift.",
     "Bis zum siebten Februar h\xC3\xA4ngen Papierlaternen \xC3\xBC" "ber jedem Marktplatz. Entz\xC3\xBCnde eine f\xC3\xBCr ein kleines Geschenk."},
    {99837, "Green Hills Week", "Woche der gr\xC3\xBCnen H\xC3\xBCgel"},
    {99838, "Clover patches have sprouted across the hills. Find a four-leafed one before the twenty-first of March.",
     "Auf den H\xC3\xBCgeln spriesst Klee. Finde ein vierbl\xC3\xA4ttriges Kleeblatt vor dem einundzwanzigsten M\xC3\xA4rz."},
    {99839, "Topsy-Turvy Day", "Verkehrte Welt"},
    {99840, "For one day only, the town criers tell nothing but tall tales.",
     "Nur f\xC3\xBCr einen Tag erz\xC3\xA4hlen die Ausrufer nichts als L\xC3\xBCgengeschichten."},
    {99841, "Meadow Egg Hunt", "Eiersuche auf der Wiese"},
    {99842, "Painted eggs are hidden in the meadows until the seventeenth of April.",
     "Bis zum siebzehnten April sind bemalte Eier auf den Wiesen versteckt."},
    {99843, "Blossom Days", "Bl\xC3\xBCtentage"},
    {79553, "The orchards are in bloom until the sixth of May. Gather petals for the gardeners' guild.",
     "Bis zum sechsten Mai bl\xC3\xBChen die Obstg\xC3\xA4rten. Sammle Bl\xC3\xBCten f\xC3\xBCr die G\xC3\xA4rtnergilde."},
    {99845, "Midsummer Games", "Mittsommerspiele"},
    {99846, "Races, tug-of-war and a bonfire every evening until the fourth of July.",
     "Wettl\xC3\xA4ufe, Tauziehen und jeden Abend ein Feuer bis zum vierten Juli."},
    {99847, "Harbour Regatta", "Hafenregatta"},
    {99848, "Boats of every size race along the coast until the thirty-first of July.",
     "Bis zum einunddreissigsten Juli segeln Boote jeder Gr\xC3\xB6sse an der K\xC3\xBCste um die Wette."},
    {99849, "Harvest Market", "Erntemarkt"},
    {99850, "Farmers sell the first fruits of the year until the first of September.",
     "Bis zum ersten September verkaufen die Bauern die ersten Fr\xC3\xBC" "chte des Jahres."},
    {99851, "Stargazer Nights", "Sternguckern\xC3\xA4" "chte"},
    {99852, "The observatory opens its roof to visitors until the twentieth of September.",
     "Bis zum zwanzigsten September \xC3\xB6" "ffnet die Sternwarte ihr Dach f\xC3\xBCr Besucher."},
    {99853, "Gourd Carving Month", "K\xC3\xBCrbisschnitzmonat"},
    {99854, "Carve a gourd and set it on your doorstep before the first of November.",
     "Schnitze einen K\xC3\xBCrbis und stelle ihn vor dem ersten November vor deine T\xC3\xBCr."},
    {99855, "Night of Masks", "Nacht der Masken"},
    {99856, "Wear a mask in any town until the second of November and the innkeepers pour for free.",
     "Trage bis zum zweiten November in einer Stadt eine Maske, und die Wirte schenken umsonst aus."},
    {99857, "Feast of Plenty", "Fest der F\xC3\xBClle"},
    {99858, "Long tables are laid in every village hall until the twenty-eighth of November.",
     "Bis zum achtundzwanzigsten November sind in jedem Dorfsaal lange Tafeln gedeckt."},
    {99859, "Frostfall Holidays", "Frostfest"},
    {99860, "Snow lies on the rooftops and gifts wait under the great fir until the second of January.",
     "Bis zum zweiten Januar liegt Schnee auf den D\xC3\xA4" "chern, und unter der grossen Tanne warten Geschenke."},
    {100057, "Mapmaker's Week", "Woche der Kartenzeichner"},
    {100058, "Travel between towns costs nothing this week.",
     "Reisen zwischen den St\xC3\xA4" "dten kostet diese Woche nichts."},
    {100059, "Miner's Week", "Woche der Bergleute"},
    {100060, "Ore veins yield twice as much this week.",
     "Erzadern bringen diese Woche doppelten Ertrag."},
    {100061, "Lucky Week", "Gl\xC3\xBC" "ckswoche"},
    {100062, "Rare finds turn up twice as often this week.",
     "Seltene Funde tauchen diese Woche doppelt so oft auf."},
    {100063, "Alliance Week", "Woche der B\xC3\xBCndnisse"},
    {100064, "Points earned in alliance battles count double this week.",
     "Punkte aus B\xC3\xBCndnisschlachten z\xC3\xA4hlen diese Woche doppelt."},
    {100065, "Faction Week", "Woche der Fraktionen"},
    {100066, "Standing with every faction rises twice as fast this week.",
     "Das Ansehen bei jeder Fraktion steigt diese Woche doppelt so schnell."},
    {100067, "Mission Week", "Woche der Auftr\xC3\xA4ge"},
    {100068, "Every finished mission gives a second reward chest this week.",
     "Jeder erf\xC3\xBCllte Auftrag bringt diese Woche eine zweite Belohnungstruhe."},
    {100069, "Explorer's Week", "Woche der Entdecker"},
    {100070, "Exploring new regions earns twice the usual renown this week.",
     "Das Erkunden neuer Gegenden bringt diese Woche doppelten Ruhm."},
    {100071, "Artisan's Week", "Woche der Handwerker"},
    {100072, "Workbenches finish their work twice as fast this week.",
     "Werkb\xC3\xA4nke arbeiten diese Woche doppelt so schnell."},
    {100073, "Arena Week", "Arenawoche"},
    {100074, "Victories in the arena count double this week.",
     "Siege in der Arena z\xC3\xA4hlen diese Woche doppelt."},
    {100075, "Treasure Week", "Schatzwoche"},
    {100076, "Chests found in the wild hold an extra item this week.",
     "In der Wildnis gefundene Truhen enthalten diese Woche einen Gegenstand mehr."},
    {100077, "Tamer's Week", "Woche der Tierb\xC3\xA4ndiger"},
    {100078, "Companion animals learn twice as fast this week.",
     "Tierische Begleiter lernen diese Woche doppelt so schnell."},
    {100079, "Scholar's Week", "Woche der Gelehrten"},
    {100080, "Every lesson from a trainer costs half this week.",
     "Jede Lektion bei einem Lehrer kostet diese Woche die H\xC3\xA4lfte."},
    {100081, "Guild Week", "Gildenwoche"},
    {100082, "Guild halls welcome visitors free of charge this week.",
     "Gildenhallen empfangen diese Woche Besucher kostenlos."},
    {100083, "Angler's Week", "Woche der Angler"},
    {100084, "Rivers and lakes are teeming: every catch is doubled this week.",
     "Fl\xC3\xBCsse und Seen sind voller Fische: Jeder Fang z\xC3\xA4hlt diese Woche doppelt."},
    {100085, "Hunter's Week", "Woche der J\xC3\xA4ger"},
    {100086, "Bounties on wild beasts pay double this week.",
     "Kopfgelder auf wilde Tiere zahlen diese Woche doppelt."},
    // The options dialog: its tabs and the key, general, sound, gamepad and
    // window-layout pages.
    {20, "Assign", "Zuweisen"},
    {21, "Remove", "Entfernen"},
    {22, "Restore defaults", "Standardwerte"},
    {91, "Harbour at dusk", "Hafen in der D\xC3\xA4mmerung"},
    {92, "Mountain pass", "Gebirgspass"},
    {164, "This key now does: %str1%", "Diese Taste l\xC3\xB6st jetzt aus: %str1%"},
    {165, "nothing", "nichts"},
    {167, "Actions", "Aktionen"},
    {168, "Press a key:", "Taste dr\xC3\xBC" "cken:"},
    {169, "Keys for this action", "Tasten f\xC3\xBCr diese Aktion"},
    {481, "The music plug-in is loaded.", "Das Musik-Modul ist geladen."},
    {482, "The music plug-in is loading.", "Das Musik-Modul wird geladen."},
    {483, "The music plug-in could not be loaded.", "Das Musik-Modul konnte nicht geladen werden."},
    {758, "Show", "Zeigen"},
    {760, "Window", "Fenster"},
    {1346, "Options", "Optionen"},
    {1377, "Text language", "Textsprache"},
    {1378, "Chat filter", "Chatfilter"},
    {1379, "Off", "Aus"},
    {1380, "Mild", "Mild"},
    {1381, "Strict", "Streng"},
    {1382, "%str1% cannot be chosen in your region.", "%str1% kann in deiner Region nicht gew\xC3\xA4hlt werden."},
    {1392, "Mouse buttons start actions", "Maustasten l\xC3\xB6sen Aktionen aus"},
    {1393, "Both mouse buttons walk", "Beide Maustasten laufen"},
    {1394, "Invert the mouse's vertical axis", "Senkrechte Mausachse umkehren"},
    {1405, "Highlight the target", "Ziel hervorheben"},
    {1410, "Sound", "Ton"},
    {1411, "Background", "Hintergrund"},
    {1412, "Effects", "Effekte"},
    {1413, "Music", "Musik"},
    {1414, "Sound quality", "Tonqualit\xC3\xA4t"},
    {1415, "Double tap to dodge", "Doppelt tippen zum Ausweichen"},
    {1476, "Show other players' names", "Namen anderer Spieler zeigen"},
    {1478, "Show the targets' names", "Namen der Ziele zeigen"},
    {2573, "%str1% (traditional script)", "%str1% (traditionelle Schrift)"},
    {31686, "Floating text size", "Gr\xC3\xB6\xC3\x9F" "e schwebender Texte"},
    {38697, "General", "Allgemein"},
    {38698, "Window layout", "Fensteranordnung"},
    {38699, "Key bindings", "Tastenbelegung"},
    {38700, "Graphics", "Grafik"},
    {38701, "Sound", "Ton"},
    {38702, "General options", "Allgemeine Optionen"},
    {38703, "Key bindings", "Tastenbelegung"},
    {38704, "Window layout", "Fensteranordnung"},
    {38705, "Dialogue", "Dialoge"},
    {38706, "Interface", "Oberfl\xC3\xA4" "che"},
    {40930, "%str1% cannot be chosen now.", "%str1% kann jetzt nicht gew\xC3\xA4hlt werden."},
    {41930, "Defaults", "Standard"},
    {41982, "Undo", "R\xC3\xBC" "ckg\xC3\xA4ngig"},
    {50541, "Lower quality frees the processor.", "Geringere Qualit\xC3\xA4t entlastet den Prozessor."},
    {50542, "Quality", "Qualit\xC3\xA4t"},
    {50543, "Mute in the background", "Im Hintergrund stumm"},
    {51763, "Forest clearing", "Waldlichtung"},
    {55110, "No tips on skill hotkeys", "Keine Hinweise auf Fertigkeitstasten"},
    {55111, "Escape closes no windows", "Escape schlie\xC3\x9Ft keine Fenster"},
    {55297, "No tips on skill effects", "Keine Hinweise auf Fertigkeitseffekte"},
    {56289, "Show skill names in floating text", "Fertigkeitsnamen in schwebendem Text zeigen"},
    {56290, "Voice language", "Sprachausgabe"},
    {56291, "As the text", "Wie der Text"},
    {57877, "Snowy peaks", "Schneegipfel"},
    {71289, "%str1% (%str2%)", "%str1% (%str2%)"},
    {73529, "Target enemies in combat by themselves", "Gegner im Kampf selbst anvisieren"},
    {73530, "Target others outside combat by themselves", "Andere au\xC3\x9F" "erhalb des Kampfes selbst anvisieren"},
    {73953, "Show the age ratings", "Altersfreigaben zeigen"},
    {76863, "Concise skill descriptions", "Knappe Fertigkeitsbeschreibungen"},
    {78225, "Target tags fade with distance", "Zielmarken verblassen mit der Entfernung"},
    {78870, "Master volume", "Gesamtlautst\xC3\xA4rke"},
    {78871, "Lock the compass to the north", "Kompass nach Norden ausrichten"},
    {78873, "Clock", "Uhr"},
    {78874, "Hidden", "Verborgen"},
    {78875, "Local time", "Ortszeit"},
    {78876, "Server time", "Serverzeit"},
    {79554, "Custom", "Eigene"},
    {79555, "Off", "Aus"},
    {79556, "On", "An"},
    {79571, "Gamepad", "Gamepad"},
    {79605, "Gamepad", "Gamepad"},
    {79606, "Gamepad options", "Gamepad-Optionen"},
    {79612, "Dynamic targeting", "Dynamisches Anvisieren"},
    {79613, "Normal", "Normal"},
    {79614, "Fast", "Schnell"},
    {79615, "Slow", "Langsam"},
    {79616, "Cursor speed", "Zeigergeschwindigkeit"},
    {79620, "Software 3D sound", "3D-Ton in Software"},
    {79621, "Hide the account name", "Kontonamen verbergen"},
    {79622, "Pin dialogs in place", "Dialoge anheften"},
    {79623, "Drag from the start menu", "Aus dem Startmen\xC3\xBC ziehen"},
    // The platform's own texts for its login and link dialogs.
    {79624, "Create an account with your platform account", "Konto mit deinem Plattformkonto erstellen"},
    {79625, "Continue with your platform account", "Mit deinem Plattformkonto fortfahren"},
    {79626, "Signing in with your platform account...", "Anmeldung mit deinem Plattformkonto ..."},
    {79627, "A new game account will be tied to your platform account. Continue?",
     "Ein neues Spielkonto wird an dein Plattformkonto gebunden. Fortfahren?"},
    {79628, "Creating your account...", "Dein Konto wird erstellt ..."},
    {79629, "Link Accounts", "Konten verkn\xC3\xBCpfen"},
    {79630, "Link your game account to your platform account to sign in without a password.",
     "Verkn\xC3\xBCpfe dein Spielkonto mit deinem Plattformkonto, um dich ohne Passwort anzumelden."},
    {79631, "Your accounts stay apart. You can link them at a later sign-in.",
     "Deine Konten bleiben getrennt. Du kannst sie bei einer sp\xC3\xA4teren Anmeldung verkn\xC3\xBCpfen."},
    {79632, "This game account is not linked to your platform account. Sign in anyway?",
     "Dieses Spielkonto ist nicht mit deinem Plattformkonto verkn\xC3\xBCpft. Trotzdem anmelden?"},
    // The platform's login dialog and its link dialog.
    {32, "OK", "OK"},
    {345, "Cancel", "Abbrechen"},
    {79558, "Do not ask again", "Nicht mehr fragen"},
    {79559, "Sign In", "Anmelden"},
    {79560, "Sign in with a game account", "Mit einem Spielkonto anmelden"},
    {79561, "Do Not Link", "Nicht verkn\xC3\xBCpfen"},
    {79562, "Choose a Display Name", "Anzeigenamen w\xC3\xA4hlen"},
    {79563, "Your display name is 3 to 27 characters long. Other players see it.",
     "Dein Anzeigename ist 3 bis 27 Zeichen lang. Andere Spieler sehen ihn."},
    {79564, "Create", "Erstellen"},
    {79565, "Signing in with your saved account...", "Anmeldung mit deinem gespeicherten Konto ..."},
    {79566, "Signing in...", "Anmeldung ..."},
    {79794, "Pre-game scene", "Szene vor dem Spiel"},
    {83470, "Sound output: %str1%", "Tonausgabe: %str1%"},
    {83471, "Other", "Andere"},
    {83472, "Stereo", "Stereo"},
    {83473, "Quadraphonic", "Quadrophonie"},
    {83474, "5.1 surround", "5.1-Surround"},
    {83475, "7.1 surround", "7.1-Surround"},
    {83476, "Optimise for stereo", "F\xC3\xBCr Stereo optimieren"},
    {100269, "Ignore whispers from non-friends", "Fl\xC3\xBCstern von Nicht-Freunden ignorieren"},
    {100271, "Time stamps in chat", "Zeitstempel im Chat"},
    {100272, "Field of view", "Sichtfeld"},
    {100273, "Camera rotation speed", "Kameradrehgeschwindigkeit"},
    {100286, "Collapse the bags", "Taschen zusammenklappen"},
    {100287, "Show the items' rarity", "Seltenheit der Gegenst\xC3\xA4nde zeigen"},
    // The chat log's lines: the sender formats (anchor 1 is the sender's
    // name, and what the player typed after "<quote>" shows literally), a
    // name with its suffix, the notice channel's mark, the template links'
    // disclaimers and the time stamp (%str1% its colour).
    {1643, "<a=1>%str1%</a>: <quote>%str2%", "<a=1>%str1%</a>: <quote>%str2%"},
    {1644, "<a=1>%str1%</a> (watching): <quote>%str2%", "<a=1>%str1%</a> (zuschauend): <quote>%str2%"},
    {2067, "%str1% [lbracket]%str2%[rbracket]", "%str1% [lbracket]%str2%[rbracket]"},
    {36304, "<a=1>%str1%</a> to all: <quote>%str2%", "<a=1>%str1%</a> an alle: <quote>%str2%"},
    {57736, "[Notice] ", "[Hinweis] "},
    {75647, "Equipment: ", "Ausr\xC3\xBCstung: "},
    {75648, "Skills: ", "Fertigkeiten: "},
    {100270, "<c=%str1%>[%str2%]</c>", "<c=%str1%>[%str2%]</c>"},
};

// English has to come first, because LanguageOf copies the first list it built for most of the
// others. Beyond that the order is free: a language is looked up by its value here and not by its
// number.
const uint32_t s_languages[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

// Marks the second Korean file, which is deliberately not supplied. The id is reported by
// ContentStringMissingBaseId, while ContentStringFileBaseId gives 0 for that file and
// ContentStringFileRows leaves out the row carrying it.
constexpr uint32_t MISSING_BASE_ID = 0x3F7B;
// The one shared file of empty records. A file number within a language's count that has no row of
// its own, and no English one to borrow, resolves to this id.
constexpr uint32_t EMPTY_BASE_ID = CONST_TEXT_EMPTY_FILE;

// Guards LanguageOf, which indexes with the position found and would run past its vector for a
// number that is not listed. ContentStringsOf asks here first and is the way in for the other
// lookups.
bool HasStrings(uint32_t language) {
    return std::find(std::begin(s_languages), std::end(s_languages), language) != std::end(s_languages);
}

// One language's strings, ids ascending: its fixture rows and, for English
// and German, the interface's texts; then the languages' names in it.
struct Language {
    // Ids are ascending and distinct once the constructor is done, and Put keeps them so. The
    // binary searches in Put and Find give wrong answers if that order is broken, so rows should
    // not be appended directly after construction.
    std::vector<ContentString> strings;
    // Used for English and German. The other languages start as a copy of the finished English
    // list and are then changed through Put, so they skip the sorting and the duplicate check
    // below.
    Language(uint32_t language, const ContentString* fixture, size_t count) : strings(fixture, fixture + count) {
        // s_ui has just an English and a German column. The remaining languages get the English
        // texts too, but through the copy made in LanguageOf.
        if (language == 0 || language == 3) {
            // Inside this branch the language is 0 or 3, so a nonzero number is enough to choose
            // the German column. Interface texts are packed and carry no key.
            for (const ContentUiString& u : s_ui)
                strings.push_back({u.id, language ? u.german : u.english, CONTENT_STRING_PACKED, 0});
        }
        // The tables are grouped by topic and the included rows sit in the middle, so the order
        // they are written in says nothing about the ids. The sort need not be stable, since equal
        // ids end the program just below.
        std::sort(strings.begin(), strings.end(),
                  [](const ContentString& a, const ContentString& b) { return a.id < b.id; });
        // Sorting has brought equal ids together, so comparing neighbours finds every duplicate.
        // The index starts at 1, which also makes an empty or one-row list pass without a look at
        // a row before the first.
        for (size_t i = 1; i < strings.size(); ++i) {
            if (strings[i].id == strings[i - 1].id) {
                std::fprintf(stderr, "kv_content: string %u is given twice\n", strings[i].id);
                // A repeated id would make the text that Find returns depend on the sort, so it
                // stops the tool instead. The check runs when the lists are first built, and a
                // clash between a fixture and an interface text is caught as well as one within
                // s_ui.
                std::abort();
            }
        }
    }
    // One string in place of any of its id there.
    void Put(const ContentString& string) {
        // Gives the first row whose id is not below the wanted one. That is either the row to
        // replace or the place where a new row keeps the ids ascending, so one search serves both
        // cases.
        auto at = std::lower_bound(strings.begin(), strings.end(), string.id,
                                   [](const ContentString& s, uint32_t i) { return s.id < i; });
        // The end test has to come first, because an id above all others yields the end iterator,
        // which must not be read. Replacing here also means that a second string for an id is
        // accepted, unlike in the constructor.
        if (at != strings.end() && at->id == string.id)
            *at = string;
        else
            strings.insert(at, string);
    }
    // The names written in the language, in place of any there.
    void PutNames(uint32_t language) {
        // Goes through Put and not through appended rows, because a copied list already holds
        // these ids with the English names. For language 3 the row of id 2563 becomes "Englisch".
        // The number also picks the column, so it has to be below CONTENT_LANGUAGE_NAMES.
        for (const LanguageNames& n : s_languageNames)
            Put({n.id, n.in[language], CONTENT_STRING_PACKED, 0});
    }
};

// Expects a language that HasStrings accepts. The reference stays good for the rest of the run,
// because the lists are not changed once they are built.
const Language& LanguageOf(uint32_t language) {
    // A local static is set up on the first call and just once, even with several threads calling.
    // Callers can therefore keep pointers into the lists, and a duplicate id shows up at the first
    // lookup rather than at program start.
    static const std::vector<Language> s_all = [] {
        std::vector<Language> all;
        // Fills the lists in the order of s_languages, so that list n belongs to entry n there.
        // The lookup at the end depends on this match.
        for (uint32_t l : s_languages) {
            if (l == 0)
                all.emplace_back(l, s_english, std::size(s_english));
            else if (l == 1) {
                // English's interface texts stand in for translations, as
                // for the further languages, beside Korean's own fixtures.
                all.push_back(Language(all.front()));
                // Lays the Korean rows over the copy one at a time. String 1001 turns Korean,
                // while an interface text such as 1145 keeps its English wording.
                for (const ContentString& s : s_korean)
                    all.back().Put(s);
            } else if (l == 3)
                all.emplace_back(l, s_german, std::size(s_german));
            else
                all.push_back(Language(all.front()));  // English's texts
            // Has to follow the branch that created the list, since it works on the newest one.
            // Running it for English too gives the later copies rows to replace.
            all.back().PutNames(l);
        }
        return all;
    }();
    // Turns the language into its position in s_languages, which is also its position in the
    // vector. A number that is not listed would give the position after the last list.
    return s_all[std::find(std::begin(s_languages), std::end(s_languages), language) - std::begin(s_languages)];
}

// Replaces the body with its RC4 ciphertext under a key derived from the string's own key. RC4 is
// a stream cipher, so the length does not change and the size in the record's header is the same
// as for a plain body. The header itself is written later and stays readable.
void Encipher(uint64_t key, std::vector<uint8_t>* body) {
    // An empty body has nothing to encipher, so the providers are not loaded for it. A keyed empty
    // text therefore yields the same bytes as an unkeyed one.
    if (body->empty())
        return;
    uint8_t keyBytes[8];
    // Spells the key out with its lowest byte first, whatever the byte order of the machine, so
    // the files are the same on each build host. A key of 0x0102 starts with the bytes 02 and 01.
    for (int i = 0; i < 8; ++i)
        keyBytes[i] = uint8_t(key >> (8 * i));
    TArray<uint8_t> derived;
    // The derivation is the client's own function, so both sides arrive at the same cipher key by
    // the same code. The independent check mentioned below covers the cipher alone.
    CptKeyDerive(CPT_ALGORITHM_RC4, sizeof(keyBytes), keyBytes, &derived);
    // RC4 of OpenSSL's legacy provider, so that the client's cipher is checked
    // against one it did not write.
    // A library context of its own: loading providers into the global one
    // would stop the default one from loading there by itself.
    OSSL_LIB_CTX*  library = OSSL_LIB_CTX_new();
    // RC4 is among the older algorithms that OpenSSL 3 keeps in a separate module, so it has to be
    // loaded by name. The load gives null if an installation lacks that module.
    OSSL_PROVIDER* legacy  = OSSL_PROVIDER_load(library, "legacy");
    OSSL_PROVIDER* general = OSSL_PROVIDER_load(library, "default");
    // Asks for the cipher once both providers are there. A provider that did not load leaves this
    // null, so the one test below covers each way of failing.
    EVP_CIPHER*    rc4     = legacy && general ? EVP_CIPHER_fetch(library, "RC4", nullptr) : nullptr;
    // Stopping is better than going on with a plain body: the file would look complete but hold an
    // unenciphered string in a record whose table row has a key.
    if (!rc4) {
        std::fprintf(stderr, "kv_content: OpenSSL's legacy provider has no RC4\n");
        std::abort();
    }
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // The first call sets the cipher without a key, so that the key length can be set before the
    // key is given. With the key passed here, OpenSSL would read as many bytes as the cipher's
    // default length asks for.
    EVP_EncryptInit_ex2(ctx, rc4, nullptr, nullptr, nullptr);
    EVP_CIPHER_CTX_set_key_length(ctx, CPT_DERIVED_KEY_BYTES);
    // Passing null for the cipher keeps the one already set, along with its new key length. There
    // is no initialisation vector, because RC4 does not use one.
    EVP_EncryptInit_ex2(ctx, nullptr, derived.Ptr(), nullptr, nullptr);
    // The output needs no room for padding: a stream cipher gives one byte for each byte it takes.
    std::vector<uint8_t> out(body->size());
    int                  len = 0;
    // One call handles the whole body and no finishing call is needed, since there is no partial
    // block to flush.
    EVP_EncryptUpdate(ctx, out.data(), &len, body->data(), int(body->size()));
    // Frees in the reverse order of use: the context holds the cipher, the cipher comes from a
    // provider, and the providers live in the library context, which goes last.
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(rc4);
    OSSL_PROVIDER_unload(general);
    OSSL_PROVIDER_unload(legacy);
    OSSL_LIB_CTX_free(library);
    *body = std::move(out);
}

// Gives the short code of a common character, or 0 if it has none. The search is linear, which is
// enough for 31 entries and a tool that writes its files once.
uint32_t TableCode(char16_t ch) {
    // Starts at 1 because entry 0 is a placeholder. A zero character is thus treated as having no
    // short code instead of being given code 0.
    for (uint32_t c = 1; c < TABLE_CODES; ++c) {
        if (s_table[c] == ch)
            return c;
    }
    return 0;
}

// False when the text's range does not fit 16-bit codes.
bool Pack(const std::u16string& text, uint16_t* charBase, uint8_t* bits, std::vector<uint8_t>* body) {
    // The limits start crossed, low at the top and high at the bottom, so the first character
    // without a table code sets both. If they are still crossed after the loop, there was no such
    // character.
    uint32_t low = 0xFFFF, high = 0;
    for (char16_t ch : text) {
        // Table characters are left out of the range, because they do not use the base. In "sword"
        // the s and r are in the table, so the range is from d, 100, to w, 119. Counting a space,
        // 32, would have widened it for nothing.
        if (!TableCode(ch)) {
            low  = ch < low ? ch : low;
            high = ch > high ? ch : high;
        }
    }
    // Reached for an empty text and for one made of table characters alone, such as "%str1%".
    // Without the reset the subtraction below would wrap round and the text would be taken as too
    // wide.
    if (low > high)
        low = high = 0;
    // The largest code the text can need. For "sword" it is 119 - 100 + 32 = 51; for a text with
    // no character outside the table it is 32, although no character then uses it.
    uint32_t maxCode = high - low + TABLE_CODES;
    // Tested before the outputs are written, so the caller's values are untouched on failure. A
    // tab, 9, beside U+FFFD, 65533, would need code 65556 and sends the text to the raw form.
    if (maxCode > 0xFFFF)
        return false;
    // The starting width is what the table codes alone need. As the largest code is at least 32,
    // the loop raises it at least once, and the narrowest width written is 6.
    uint32_t b = 5;
    // Finds the smallest width whose range lies above the largest code. 51 needs 6 bits, since 32
    // is too small and 64 is enough. The check above caps the code at 65535, so the width ends at
    // 16 at most.
    while ((1u << b) <= maxCode)
        ++b;
    *charBase = uint16_t(low);
    *bits     = uint8_t(b);
    // Rounds the bits up to whole bytes: "sword" takes 5 * 6 = 30 bits and so 4 bytes. The bytes
    // must begin as zero, because the loop below sets bits and does not clear them. The unused
    // high bits of the last byte stay zero.
    body->assign((text.size() * b + 7) / 8, 0);
    uint32_t bit = 0;
    for (char16_t ch : text) {
        // Looks the character up again with the same test as the first pass. The two passes have
        // to agree, or a character outside the measured range could get a code too large for the
        // width.
        uint32_t code = TableCode(ch);
        // Distances start right after the table codes, so the lowest character gets 32. With a
        // base of 100, w becomes 119 - 100 + 32 = 51.
        if (!code)
            code = ch - low + TABLE_CODES;
        // The bit position runs on from one character to the next without realignment, so a code
        // may straddle two bytes. With six bits, the second character takes the top two bits of
        // the first byte and the low four of the next.
        for (uint32_t i = 0; i < b; ++i, ++bit) {
            // Bits go out lowest first and fill each byte from its low end. In "sword", s is 8 and
            // w is 51, so the first byte is 8 plus the low two bits of 51 moved up by six: 8 + 192
            // = 200.
            if (code >> i & 1)
                (*body)[bit / 8] |= uint8_t(1u << (bit % 8));
        }
    }
    return true;
}

// Accepts null for an id without a string, so WriteFile can pass on the result of Find as it is.
void Record(const ContentString* s, ContentBytes* out) {
    if (!s) {
        // An id without a string still takes a record, because the position in the file is what
        // identifies it. These bytes are the same as for string 1009, which exists with an empty
        // text, so the file cannot tell the two apart.
        ContentStringRecord(u"", CONTENT_STRING_PACKED, 0, out);
        return;
    }
    // The form is a request: a packed text that is too wide for packing is still written raw.
    ContentStringRecord(ContentUtf16(s->text), s->form, s->key, out);
}

// Returns null when the language has no strings as well as when it lacks this id. For a language
// without strings the list is empty, the search ends where it starts and the test at the end
// fails.
const ContentString* Find(uint32_t language, uint32_t id) {
    uint32_t             count   = 0;
    const ContentString* strings = ContentStringsOf(language, &count);
    // Relies on the ascending ids that Language keeps. The comparison takes a row on one side and
    // a bare id on the other, so no dummy row has to be made for the search.
    const ContentString* at      = std::lower_bound(strings, strings + count, id,
                                                    [](const ContentString& s, uint32_t i) { return s.id < i; });
    // The search stops at the first id that is not smaller, which may be a later one: asking for
    // 1008 arrives at 1009 or a row before it, so equality has to be checked.
    return at != strings + count && at->id == id ? at : nullptr;
}

// Every record of a file; the offset of each record in *offsets.
void WriteFile(uint32_t language, uint32_t file, ContentBytes* out, std::vector<size_t>* offsets) {
    // Writes each slot of the file, used or not. Skipping one would shift every later record to a
    // wrong id.
    for (uint32_t i = 0; i < CONTENT_STRINGS_PER_FILE; ++i) {
        // The id follows from the file and the slot: with 1024 records in a file, slot 1 of file 1
        // is string 1025.
        uint32_t id = file * CONTENT_STRINGS_PER_FILE + i;
        // Taken before the record is appended, so it is the record's first byte. It counts from
        // the start of the buffer and not from the start of this file, and stays right if the
        // buffer already held something.
        offsets->push_back(out->size());
        // The argument of the empty file stands in for a language here and sends every slot to an
        // empty record without a search.
        Record(language == CONTENT_STRING_EMPTY_ARG ? nullptr : Find(language, id), out);
    }
}

}  // namespace

// Indexed by fault number, so the order has to follow the enum. The array is sized by the enum's
// count: a fault added without a name here would leave a null pointer at the end.
const char* const g_contentStringFaultNames[CONTENT_STRING_FAULTS] = {
    "cut", "zero-bits", "bits-17", "short-record", "past-end",
};

// The first argument is the language being named and the second the one it is written in, and
// swapping them gives a different text: 3 and 2 give "Allemand", 2 and 3 give
// "Franz\xC3\xB6sisch".
const char* ContentLanguageName(uint32_t named, uint32_t written) {
    // Both numbers index the table, so both are checked. The caller gets null for a number outside
    // it and has to test for that.
    if (named >= CONTENT_LANGUAGE_NAMES || written >= CONTENT_LANGUAGE_NAMES)
        return nullptr;
    return s_languageNames[named].in[written];
}

// Hands out the interface table as it is written, both languages side by side and unsorted, with
// the included rows among the others. A binary search by id works on the lists of
// ContentStringsOf, not on this one.
const ContentUiString* ContentUiStrings(uint32_t* count) {
    *count = uint32_t(std::size(s_ui));
    return s_ui;
}

// Gives the merged and sorted list of one language, with the text still in UTF-8. The first
// successful call builds the lists of all languages, so it takes longer than later ones.
const ContentString* ContentStringsOf(uint32_t language, uint32_t* count) {
    // A language without strings gets a count of 0 and null, so a loop over the count needs no
    // test of its own.
    if (!HasStrings(language)) {
        *count = 0;
        return nullptr;
    }
    // Held by reference: a copy would be destroyed on return and leave the caller with a pointer
    // to freed rows.
    const Language& l = LanguageOf(language);
    *count            = uint32_t(l.strings.size());
    return l.strings.data();
}

// These are the languages for which ContentStringsOf returns a list. Whether a language also has
// files is a separate question, answered by ContentStringFileCount.
const uint32_t* ContentStringLanguages(uint32_t* count) {
    *count = uint32_t(sizeof(s_languages) / sizeof(s_languages[0]));
    return s_languages;
}

// The number of file slots, not of files with something in them. File numbers run from 0 to one
// below it, and ContentStringFileBaseId uses it as its range check.
uint32_t ContentStringFileCount(uint32_t language) {
    switch (language) {
        case 0:
        case 3: return CONTENT_STRING_FILES;
        // A language that is based on English has as many files as English, since a file it lacks
        // is taken from there. One that is neither listed above nor based on English has none.
        default: return ConstTextIsEnglishBased(language) ? CONTENT_STRING_FILES : 0;
    }
}

// Tells whether the language's list has a row in this file. It looks at the strings and not at the
// base ids, so it can be true for a file that is not supplied: Korean file 1 holds string 1025.
bool ContentStringFileHasTexts(uint32_t language, uint32_t file) {
    uint32_t             count   = 0;
    const ContentString* strings = ContentStringsOf(language, &count);
    for (uint32_t i = 0; i < count; ++i) {
        // Whole-number division maps an id to its file, the inverse of the multiplication in
        // WriteFile. A row with an empty text counts too, so file 0 would pass on string 1009
        // alone.
        if (strings[i].id / CONTENT_STRINGS_PER_FILE == file)
            return true;
    }
    return false;
}

// Resolves a file in steps, and their order matters: outside the range and the withheld file give
// 0, then comes the language's own row, then what it falls back on.
uint32_t ContentStringFileBaseId(uint32_t language, uint32_t file) {
    // Zero means that there is no such file. A language without files has a count of 0 and always
    // ends here.
    if (file >= ContentStringFileCount(language))
        return 0;
    // Has to come before the search and the fallback. Otherwise the withheld file would get the id
    // of a row in the set or quietly resolve to a substitute, and the case of a file that cannot
    // be had would be lost.
    if (language == 1 && file == 1)
        return 0;
    // A row of the language's own wins over the fallback. The first match is taken, so a language
    // and file pair should be listed once.
    for (const ConstTextFile& f : CONST_TEXT_SET_FILES) {
        if (f.language == language && f.file == file)
            return f.baseId;
    }
    // An English-based language borrows English's file of the same number by asking again with
    // language 0. Another language, such as German where it has no row, gets the shared empty
    // file, so its slot is still filled.
    return ConstTextIsEnglishBased(language) ? ContentStringFileBaseId(0, file) : EMPTY_BASE_ID;
}

// The counterpart of the gap in ContentStringFileBaseId: for the one file where that gives 0
// within the range, this gives the id that goes unanswered. For the rest it is 0. The two
// conditions have to be changed together.
uint32_t ContentStringMissingBaseId(uint32_t language, uint32_t file) {
    return language == 1 && file == 1 ? MISSING_BASE_ID : 0;
}

// Lists the files to be written: a name, a base id and the argument that makes ContentWriteStrings
// produce the content. Built on the first call and kept, so the pointer stays good.
const ContentStringFileRow* ContentStringFileRows(uint32_t* count) {
    static const std::vector<ContentStringFileRow> s_rows = [] {
        std::vector<ContentStringFileRow> rows;
        for (const ConstTextFile& f : CONST_TEXT_SET_FILES) {
            // Leaves the withheld file out of the list, so nothing is written under its id and a
            // request for it fails as intended.
            if (f.baseId == MISSING_BASE_ID)
                continue;
            // The braces zero the whole row first, so the tail of the name and the fields not set
            // below have a fixed value.
            ContentStringFileRow r{};
            // Language 3 and file 10 give "strings-3-10.bin". The size limits the write, so a name
            // too long for the field would be cut and still end in a zero.
            std::snprintf(r.name, sizeof(r.name), "strings-%u-%u.bin", f.language, f.file);
            r.baseId = f.baseId;
            // Packs both numbers into one argument, which ContentWriteStrings takes apart again:
            // language 3 and file 10 give 3 * 256 + 10 = 778. The file number has to stay below
            // 256, or it would spill into the language.
            r.arg    = f.language << 8 | f.file;
            rows.push_back(r);
        }
        // Added once after the loop, because one empty file serves every language that falls back
        // on it. Its row does not come from the set.
        ContentStringFileRow empty{};
        std::snprintf(empty.name, sizeof(empty.name), "strings-empty.bin");
        empty.baseId = EMPTY_BASE_ID;
        // A value of its own and not a language and file pair, so the writer has to recognise it
        // before it splits the argument.
        empty.arg    = CONTENT_STRING_EMPTY_ARG;
        rows.push_back(empty);
        return rows;
    }();
    *count = uint32_t(s_rows.size());
    return s_rows.data();
}

// Turns the tables' UTF-8 into the 16-bit units that the records hold. It expects well-formed
// UTF-8 ended by a zero, as the literals here are, and follows the length each lead byte
// announces.
std::u16string ContentUtf16(const char* utf8) {
    std::u16string out;
    // Reads the text as unsigned bytes. Where plain char is signed, a byte such as 0xC3 would be
    // negative and pass the test for ASCII.
    const auto*    p = reinterpret_cast<const uint8_t*>(utf8);
    while (*p) {
        uint32_t cp, extra;
        // The lead byte gives the sequence length and the first bits of the character. The tests
        // go upwards, so each one only needs an upper bound: below 0x80 a byte stands for itself
        // and nothing follows.
        if (*p < 0x80) {
            cp = *p, extra = 0;
        } else if (*p < 0xE0) {
            // Two bytes, with five bits in the lead. For C3 A9 that is 3, and adding the six bits
            // of A9 gives 3 * 64 + 41 = 233, U+00E9.
            cp = *p & 0x1F, extra = 1;
        } else if (*p < 0xF0) {
            // Three bytes, with four bits in the lead, as for the Korean texts. EA B2 80 gives 10,
            // then 690, then 44160, which is U+AC80.
            cp = *p & 0x0F, extra = 2;
        } else {
            // Four bytes, with three bits in the lead. These are the characters beyond U+FFFF,
            // which take two units below.
            cp = *p & 0x07, extra = 3;
        }
        ++p;
        // Each following byte adds its low six bits. The pointer moves with the count, so
        // afterwards it stands on the next lead byte or on the closing zero.
        for (; extra; --extra, ++p)
            cp = cp << 6 | (*p & 0x3F);
        // A character above U+FFFF does not fit one unit and becomes a surrogate pair. Taking off
        // 0x10000 leaves 20 bits, ten for each half.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            // The high half goes first. U+1F409 leaves 0xF409, whose upper ten bits are 0x3D and
            // lower ten 0x009, so the pair is D83D DC09. Packing and raw storage then treat the
            // two as separate characters.
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
    }
    return out;
}

// Appends one complete record. The body is made first, because the header in front of it needs the
// final size, base and width. The cipher comes after packing, so a reader has to decipher before
// it unpacks.
void ContentStringRecord(const std::u16string& text, uint32_t form, uint64_t key, ContentBytes* out) {
    uint16_t             charBase = 0;
    uint8_t              bits     = 16;
    std::vector<uint8_t> body;
    // A raw string skips packing altogether. For a packed one the call does the work as well as
    // the test: when it succeeds, the three outputs are already filled in.
    if (form != CONTENT_STRING_PACKED || !Pack(text, &charBase, &bits, &body)) {
        // A raw body has no base and full-width codes, so these two values go into the header for
        // it, whether raw was asked for or packing was not possible.
        charBase = 0;
        bits     = 16;
        body.clear();
        // Each unit becomes two bytes, low one first, so U+00E9 is written E9 00. Table codes are
        // not used in this form.
        for (char16_t ch : text) {
            body.push_back(uint8_t(ch));
            body.push_back(uint8_t(ch >> 8));
        }
    }
    // Works for either form, since the cipher sees plain bytes. A key of zero marks an open string
    // and is not used as a key.
    if (key)
        Encipher(key, &body);
    // The size counts the header too: "sword" has a body of 4 bytes and a size of 10, and an empty
    // text has a size of 6. The field has 16 bits, so header and body together have to stay below
    // 65536 bytes, which for raw text is at most 32764 units.
    ContentPut16(out, uint16_t(HEADER_BYTES + body.size()));
    // The character that code 32 stands for. It is 0 for raw text and for text made of table
    // characters alone.
    ContentPut16(out, charBase);
    ContentPut8(out, bits);
    // A constant byte that fills the header up to HEADER_BYTES. Without it the size above would be
    // one too large and the next record would be looked for in the wrong place.
    ContentPut8(out, 0);
    // An empty text adds nothing here, and its record is the header alone.
    ContentPutBytes(out, body.data(), body.size());
}

// The generator is taken to match the other content writers but not drawn from, so a given
// argument produces the same bytes in each run.
void ContentWriteStrings(ContentRng&, uint32_t arg, ContentBytes* out) {
    std::vector<size_t> offsets;
    // Tested before the split below, which would otherwise read this special value as a language
    // and a file.
    if (arg == CONTENT_STRING_EMPTY_ARG) {
        WriteFile(CONTENT_STRING_EMPTY_ARG, 0, out, &offsets);
        return;
    }
    // Undoes the packing of ContentStringFileRows: 778 gives language 3 and file 10.
    uint32_t language = arg >> 8, file = arg & 0xFF;
    // The offsets matter for the one file that is cut. Its end is put three bytes into record 6,
    // so the size and half of the base character are left and the header itself is incomplete. The
    // records before it stay whole, and string 10256 is lost.
    WriteFile(language, file, out, &offsets);
    // A German file comes cut inside one record.
    if (language == 3 && file == CUT_FILE)
        out->resize(offsets[CUT_ID - CUT_FILE * CONTENT_STRINGS_PER_FILE] + 3);
}

// Writes a correct English file 0 and then spoils a single place in it, so what a reader does
// wrong can be traced to that one fault. The strings in front of the damaged record stay readable
// in each variant.
void ContentWriteStringsMalformed(ContentStringFault fault, ContentBytes* out) {
    // Starts from an empty buffer, because the faults below measure from the end of the buffer and
    // the buffer must hold this file alone.
    out->clear();
    std::vector<size_t> offsets;
    WriteFile(0, 0, out, &offsets);
    // The start of the damaged record. Its size is at this offset and the next, its width four
    // bytes in.
    size_t at = offsets[FAULT_ID];
    switch (fault) {
        case CONTENT_STRING_CUT:
            // Keeps the size and the base but not the width, so the file ends inside the header,
            // one byte later than in the cut German file.
            out->resize(at + 4);
            break;
        // Sets the width of "sword" from 6 to 0, so its body of four bytes no longer gives a
        // number of characters. A reader that divides by the width has to catch this first.
        case CONTENT_STRING_ZERO_BITS:
            (*out)[at + 4] = 0;
            break;
        // One more than the 16 bits that Pack gives at most, and more than a 16-bit character can
        // hold.
        case CONTENT_STRING_BITS_17:
            (*out)[at + 4] = 17;
            break;
        // A size of 5 is one below the header's own, so taking the header off an unsigned size
        // would wrap round. The high byte is cleared as well, to make the whole field 5.
        case CONTENT_STRING_SHORT_RECORD:
            (*out)[at]     = 5;
            (*out)[at + 1] = 0;
            break;
        case CONTENT_STRING_PAST_END: {
            // The bytes from this record to the end of the file, plus one. If 100 remain, the size
            // becomes 101, the smallest that reaches past the end, which tests the limit exactly.
            uint32_t bytes = uint32_t(out->size() - at + 1);
            (*out)[at]     = uint8_t(bytes);
            (*out)[at + 1] = uint8_t(bytes >> 8);
            break;
        }
        // The count of faults is not a fault itself, so the file is left as written. Naming it
        // makes the switch cover the whole enum.
        case CONTENT_STRING_FAULTS:
            break;
    }
}
