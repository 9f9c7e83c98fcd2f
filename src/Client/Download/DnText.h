// The download windows' texts, by number (English): the embedded texts
// 0..26 and one of this system's own.
#pragma once
#include <cstdint>

constexpr uint32_t DNTEXT_INSTALLED_AT      = 0;
constexpr uint32_t DNTEXT_WHAT_TO_DO        = 1;
constexpr uint32_t DNTEXT_RUN               = 3;
constexpr uint32_t DNTEXT_REINSTALL         = 4;
constexpr uint32_t DNTEXT_UNINSTALL         = 5;
constexpr uint32_t DNTEXT_REPAIRING        = 7;
constexpr uint32_t DNTEXT_CONNECT_FAILED    = 8;
constexpr uint32_t DNTEXT_INSTALL_FAILED    = 9;
constexpr uint32_t DNTEXT_ARCHIVE_FAILED    = 10;  // %S: the archive's path
constexpr uint32_t DNTEXT_ALREADY_RUNNING   = 11;
constexpr uint32_t DNTEXT_CHANGE            = 12;
constexpr uint32_t DNTEXT_OK                = 13;
constexpr uint32_t DNTEXT_CONNECTING        = 14;
constexpr uint32_t DNTEXT_CONNECTING_DOTS   = 15;
constexpr uint32_t DNTEXT_DOWNLOADING       = 16;
constexpr uint32_t DNTEXT_DOWNLOADING_MB    = 17;
constexpr uint32_t DNTEXT_DOWNLOADING_KB    = 18;
constexpr uint32_t DNTEXT_DECOMPRESSING     = 19;
constexpr uint32_t DNTEXT_LOADING           = 20;
constexpr uint32_t DNTEXT_DOWNLOAD_FAILED   = 21;
constexpr uint32_t DNTEXT_FILE_REMAINING    = 22;
constexpr uint32_t DNTEXT_FILES_REMAINING   = 23;
constexpr uint32_t DNTEXT_INSTALLING        = 24;
constexpr uint32_t DNTEXT_INSERT_DISC       = 25;  // %u: the disc's number
constexpr uint32_t DNTEXT_VIRUS_SCANNER     = 26;
// This system's own: a newer client comes through the package.
constexpr uint32_t DNTEXT_NEWER_CLIENT      = 27;

constexpr char16_t DN_WINDOW_TITLE[] = u"Kestrovane Umbrasel";

// The text of that number; "" for a number without text.
const char* DnTextGet(uint32_t index);
