/*
 * Writes one of four fixed agreement texts as UTF-16 lines after a byte-order mark. The arg picks
 * a row of the table, and the row's three strings go out in order.
 */
#include "content/ContentEula.h"

#include <iterator>

namespace {

// Rows follow the file index. Strings hold Latin-1 bytes, not UTF-8. The split after \xDF is
// needed: a hex escape would otherwise swallow the "e" that follows.
const char* const kTexts[CONTENT_EULA_FILES][3] = {
    {"USER AGREEMENT (version 25)",
     "By playing you agree to treat other players fairly and to keep your account to yourself.",
     "The game's servers may change or close; your characters stay with your account."},
    {"CONTRAT D'UTILISATION (version 25)",
     "En jouant, vous acceptez de traiter les autres joueurs \xE9quitablement et de garder votre compte pour vous.",
     "Les serveurs du jeu peuvent changer ou fermer ; vos personnages restent li\xE9s \xE0 votre compte."},
    {"NUTZUNGSVEREINBARUNG (Version 25)",
     "Mit dem Spielen stimmst du zu, andere Spieler fair zu behandeln und dein Konto f\xFCr dich zu behalten.",
     "Die Server des Spiels k\xF6nnen sich \xE4ndern oder schlie\xDF" "en; deine Charaktere bleiben bei deinem Konto."},
    {"ACUERDO DE USUARIO (versi\xF3n 25)",
     "Al jugar aceptas tratar a los dem\xE1s jugadores con justicia y guardar tu cuenta para ti.",
     "Los servidores del juego pueden cambiar o cerrar; tus personajes siguen con tu cuenta."},
};

}  // namespace

void ContentWriteEula(ContentRng&, uint32_t arg, ContentBytes* out) {
    ContentPut16(out, 0xFEFF);
    // An index past the table falls back to the English row.
    for (const char* line : kTexts[arg < CONTENT_EULA_FILES ? arg : 0])
        ContentPutUtf16Line(out, line);
}
