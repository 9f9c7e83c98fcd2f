/*
 * Turns a text script into the steps the peer plays. Loading reads the whole file and parses it
 * line by line: each line is split into tokens, its values are typed by how they are written, and
 * a message is packed once as a trial against its server format before its steps are added. The
 * first bad line stops the parse with its number and a reason, and the script kept from an earlier
 * load stays in place. A script that parses whole replaces the kept one under a lock, and the game
 * role's steps are handed out as a copy taken under the same lock.
 */
#include "peer/PeerCharScript.h"

#include <cctype>
#include <charconv>
#include <fstream>
#include <mutex>
#include <sstream>

#include "Net/Msg/MsgChannel.h"

namespace {

constexpr uint32_t SCRIPT_REPEAT_MAX = 100000;
constexpr uint32_t SCRIPT_SLEEP_MAX  = 60000;
// A script is held whole before it plays: bounded so that a mistyped count
// refuses the file instead of taking the machine's memory.
constexpr size_t SCRIPT_STEPS_MAX = 200000;
// Counts the packed bytes of the messages with their repeats, not the size of the script's own
// text.
constexpr size_t SCRIPT_BYTES_MAX = size_t(32) << 20;
// In UTF-16 units, measured after a *N repeat: a text of 256 units may be repeated 256 times, but
// not 257.
constexpr size_t SCRIPT_TEXT_MAX  = 65536;

// Both the load and the read of the steps must hold the lock, since a load replaces the whole
// vector.
struct ScriptKept {
    std::mutex            lock;
    std::vector<PeerStep> steps;
};

// A function's static, so it is built at the first call, and the language makes that first call
// safe between threads.
ScriptKept& Kept() {
    static ScriptKept s_kept;
    return s_kept;
}

// A token of a line: its text, and whether it was quoted (then unescaped).
struct ScriptToken {
    // The word itself for a bare token; for a quoted one only what follows the closing quote, such
    // as *3.
    std::string    text;
    std::u16string quoted;
    bool           isText = false;
};

// Takes one to eight hex digits without sign or prefix; eight is as many as 32 bits hold. The
// check of the end pointer refuses "12G4", which would otherwise read as 0x12.
bool ScriptHex(const std::string& digits, uint32_t* value) {
    if (digits.empty() || digits.size() > 8)
        return false;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), *value, 16);
    return ec == std::errc() && end == digits.data() + digits.size();
}

// Reads decimal or 0x hex, with an optional minus, from -2147483648 to 4294967295. A negative is
// stored as its two's complement: -1 gives 0xFFFFFFFF and -0x10 gives 0xFFFFFFF0. A caller with an
// upper bound therefore refuses negatives by that bound alone.
bool ScriptNumber(const std::string& token, uint32_t* value) {
    bool        negative = !token.empty() && token[0] == '-';
    std::string digits   = negative ? token.substr(1) : token;
    uint64_t    magnitude = 0;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        uint32_t hex;
        if (!ScriptHex(digits.substr(2), &hex))
            return false;
        magnitude = hex;
    } else {
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
            return false;
    }
    if (negative ? magnitude > 0x80000000ull : magnitude > 0xFFFFFFFFull)
        return false;
    *value = negative ? uint32_t(0u - uint32_t(magnitude)) : uint32_t(magnitude);
    return true;
}

// Read without the locale, which may take a comma for the point.
bool ScriptFloat(const std::string& token, float* value) {
    // A float must show a point, or be inf or nan, so that "5" stays an integer and "5.0" becomes
    // a float. An exponent alone is not enough: "1e3" is refused here and by ScriptNumber too,
    // while "1.5e3" reads as 1500.
    std::string lower;
    for (char c : token)
        lower += char(std::tolower(static_cast<unsigned char>(c)));
    const std::string bare = lower[0] == '-' ? lower.substr(1) : lower;
    if (token.find('.') == std::string::npos && bare != "inf" && bare != "nan")
        return false;
    auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), *value);
    return ec == std::errc() && end == token.data() + token.size();
}

// Splits a line into tokens; a quoted text may hold spaces and escapes.
bool ScriptTokens(const std::string& line, std::vector<ScriptToken>* tokens, std::string* error) {
    size_t at = 0;
    for (;;) {
        while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at])))
            ++at;
        if (at >= line.size())
            return true;
        ScriptToken token;
        if (line[at] != '"') {
            // A bare token runs to the next space, so a quote inside it is an ordinary character.
            while (at < line.size() && !std::isspace(static_cast<unsigned char>(line[at])))
                token.text += line[at++];
            tokens->push_back(std::move(token));
            continue;
        }
        token.isText = true;
        for (++at;; ++at) {
            if (at >= line.size()) {
                *error = "a text without its closing quote";
                return false;
            }
            const unsigned char c = static_cast<unsigned char>(line[at]);
            if (c == '"')
                break;
            if (c >= 0x80) {
                *error = "a character past ASCII in a text (write it as \\uXXXX)";
                return false;
            }
            if (c != '\\') {
                token.quoted += char16_t(c);
                continue;
            }
            if (++at >= line.size()) {
                *error = "a text without its closing quote";
                return false;
            }
            const char escape = line[at];
            uint32_t   unit;
            if (escape == '"' || escape == '\\')
                token.quoted += char16_t(escape);
            else if (escape == 'n')
                token.quoted += u'\n';
            else if (escape == 't')
                token.quoted += u'\t';
            else if (escape == 'u' && at + 4 < line.size() && ScriptHex(line.substr(at + 1, 4), &unit)) {
                token.quoted += char16_t(unit);
                // Stops on the last digit; the loop's own step moves past it.
                at += 4;
            } else {
                *error = std::string("an unknown escape \\") + escape + " in a text";
                return false;
            }
        }
        ++at;  // the closing quote
        // "text"*N repeats the text.
        while (at < line.size() && !std::isspace(static_cast<unsigned char>(line[at])))
            token.text += line[at++];
        if (!token.text.empty()) {
            uint32_t times;
            // "ab"*3 gives ababab and *0 an empty text. A negative count wraps to a large number
            // and fails the bound.
            if (token.text[0] != '*' || !ScriptNumber(token.text.substr(1), &times) || times > 0xFFFF) {
                *error = "a text followed by \"" + token.text + "\" (a repeat is *N, N at most 65535)";
                return false;
            }
            // Checked before the text grows, so an oversized repeat costs no memory.
            if (size_t(times) * token.quoted.size() > SCRIPT_TEXT_MAX) {
                *error = "a repeated text past " + std::to_string(SCRIPT_TEXT_MAX) + " units";
                return false;
            }
            std::u16string once = std::move(token.quoted);
            for (uint32_t i = 0; i < times; ++i)
                token.quoted += once;
        }
        tokens->push_back(std::move(token));
    }
}

// The quoted case comes first, so a text that begins with x: or w: stays a text. The float and
// integer forms do not overlap, as ScriptFloat asks for a point, inf or nan and ScriptNumber
// accepts none of them.
bool ScriptValue(const ScriptToken& token, PeerArg* arg, std::string* error) {
    const std::string& t = token.text;
    if (token.isText) {
        *arg = PeerArg::T(token.quoted);
        return true;
    }
    if (t.rfind("x:", 0) == 0) {
        std::vector<uint8_t> bytes;
        // x:0aff gives the bytes 0A FF, and x: alone gives no bytes. An odd digit at the end is
        // refused.
        for (size_t i = 2; i < t.size(); i += 2) {
            uint32_t byte;
            if (i + 1 >= t.size() || !ScriptHex(t.substr(i, 2), &byte)) {
                *error = "bytes \"" + t + "\" are not pairs of hex digits";
                return false;
            }
            bytes.push_back(uint8_t(byte));
        }
        *arg = PeerArg::B(std::move(bytes));
        return true;
    }
    if (t.rfind("w:", 0) == 0) {
        std::vector<uint8_t> bytes;
        std::stringstream    words(t.substr(2));
        // Words are written low byte first: w:1,0x200 gives 01 00 00 00 00 02 00 00. An empty word
        // between two commas is refused.
        for (std::string word; std::getline(words, word, ',');) {
            uint32_t v;
            if (!ScriptNumber(word, &v)) {
                *error = "word \"" + word + "\" of \"" + t + "\" is no 32-bit number";
                return false;
            }
            bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
        }
        *arg = PeerArg::B(std::move(bytes));
        return true;
    }
    float real;
    if (ScriptFloat(t, &real)) {
        *arg = PeerArg::F(real);
        return true;
    }
    uint32_t number;
    if (ScriptNumber(t, &number)) {
        *arg = PeerArg::N(number);
        return true;
    }
    *error = "cannot read the value \"" + t + "\"";
    return false;
}

// What a format's fields take, for the refusal of values that do not fit.
std::string ScriptFields(const MsgSendRow& row) {
    std::string out;
    // The values a script line gives begin at field 1 of the format.
    for (uint32_t f = 1; f < row.count; ++f) {
        const uint32_t code = row.format[f], max = MSG_FIELD_COUNT_GET(code);
        if (!out.empty())
            out += ", ";
        switch (MSG_FIELD_TYPE_GET(code)) {
        case MSG_FIELD_POINT2: out += "float float"; break;
        case MSG_FIELD_POINT3: out += "float float float"; break;
        case MSG_FIELD_STRING: out += "text of at most " + std::to_string(max - 1) + " units"; break;
        case MSG_FIELD_BYTES: out += std::to_string(max) + " bytes"; break;
        // The element size is a power of two: an index of 2 means 4 bytes. The field after this
        // one belongs to the same value, so it is skipped.
        case MSG_FIELD_DATA_COUNT:
            out += "at most " + std::to_string(max) + " elements of " +
                   std::to_string(1u << MSG_FIELD_INDEX_GET(code)) + " bytes";
            ++f;
            break;
        // The fields left in the row describe one entry, so the listing ends here: with 6 fields
        // and the struct at 2, an entry has 3.
        case MSG_FIELD_STRUCT:
            return out + "a count of at most " + std::to_string(max) + " then " + std::to_string(row.count - f - 1) +
                   " fields per entry";
        default: out += "number"; break;
        }
    }
    return out.empty() ? "no fields" : out;
}

// One line's steps (none for a comment), their packed bytes added to
// `bytes`; false with the reason.
bool ScriptLine(const std::string& line, std::vector<PeerStep>* steps, size_t* bytes, std::string* error) {
    const size_t start = line.find_first_not_of(" \t");
    // Only a # that comes first makes a comment; later in the line it is part of a token.
    if (start == std::string::npos || line[start] == '#')
        return true;
    std::vector<ScriptToken> tokens;
    if (!ScriptTokens(line, &tokens, error))
        return false;
    if (tokens.empty())
        return true;
    // A quoted first token becomes a lone quote mark, so "wait" in quotes is not taken for the
    // command.
    const std::string kind  = tokens[0].isText ? std::string("\"") : tokens[0].text;
    size_t            first = 0;
    uint32_t          times = 1, number = 0;
    // Reads every token from `from` on as a number and words the error itself, so callers only
    // return false.
    auto numbers = [&](size_t from, std::vector<uint32_t>* out) {
        for (size_t i = from; i < tokens.size(); ++i) {
            if (tokens[i].isText || !ScriptNumber(tokens[i].text, &number)) {
                *error = kind + " takes numbers, not \"" + tokens[i].text + "\"";
                return false;
            }
            out->push_back(number);
        }
        return true;
    };
    if (kind == "wait") {
        std::vector<uint32_t> ids;
        if (!numbers(1, &ids))
            return false;
        if (ids.empty()) {
            *error = "wait names no request";
            return false;
        }
        steps->push_back(PeerWait(std::move(ids)));
        return true;
    }
    if (kind == "sleep") {
        std::vector<uint32_t> ms;
        if (!numbers(1, &ms))
            return false;
        if (ms.size() != 1 || ms[0] > SCRIPT_SLEEP_MAX) {
            *error = "sleep takes one time of at most " + std::to_string(SCRIPT_SLEEP_MAX) + " ms";
            return false;
        }
        // The step's id field carries the milliseconds here.
        steps->push_back({PeerStep::WAIT_MS, ms[0], {}, {}});
        return true;
    }
    // For "repeat 3 49 ..." the count is 3 and the message id is token 2. That token must be a
    // number, so a wait or sleep cannot be repeated.
    if (kind == "repeat") {
        if (tokens.size() < 3 || tokens[1].isText || !ScriptNumber(tokens[1].text, &times) || !times ||
            times > SCRIPT_REPEAT_MAX) {
            *error = "repeat takes a count from 1 to " + std::to_string(SCRIPT_REPEAT_MAX) + " and a message";
            return false;
        }
        first = 2;
    }
    uint32_t id;
    if (tokens[first].isText || !ScriptNumber(tokens[first].text, &id)) {
        *error = "a line starts with a message id, repeat, wait or sleep, not \"" + tokens[first].text + "\"";
        return false;
    }
    const MsgSendRow* row = PeerScenarioServerFormat(id);
    if (!row) {
        *error = "no server message has the id " + std::to_string(id);
        return false;
    }
    std::vector<PeerArg> args(tokens.size() - first - 1);
    for (size_t i = 0; i < args.size(); ++i)
        if (!ScriptValue(tokens[first + 1 + i], &args[i], error))
            return false;
    // The trial packing finds values that do not fit while the line number is still known, and its
    // size feeds the byte bound. An empty record means a misfit.
    const size_t record = PeerScenarioBuild(id, args).size();
    if (!record) {
        *error = "the values do not fit message " + std::to_string(id) + ", which takes: " + ScriptFields(*row);
        return false;
    }
    *bytes += record * times;
    // Tested before the copies are made: with 199,990 steps held, a repeat of 10 passes and one of
    // 11 is refused.
    if (steps->size() + times > SCRIPT_STEPS_MAX || *bytes > SCRIPT_BYTES_MAX) {
        *error = "the script passes " + std::to_string(SCRIPT_STEPS_MAX) + " messages or " +
                 std::to_string(SCRIPT_BYTES_MAX >> 20) + " MiB";
        return false;
    }
    for (uint32_t i = 0; i < times; ++i)
        steps->push_back(PeerSend(id, args));
    return true;
}

} // namespace

// Parses into a vector of its own, so *steps changes only when every line is good. Blank and
// comment lines count too, which keeps the reported number the one an editor shows.
bool PeerCharScriptParse(const std::string& text, std::vector<PeerStep>* steps, std::string* error) {
    std::stringstream     lines(text);
    std::vector<PeerStep> parsed;
    uint32_t              number = 0;
    size_t                bytes  = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        // The file is read in binary, so lines ending in CR LF still carry the CR here.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string reason;
        if (!ScriptLine(line, &parsed, &bytes, &reason)) {
            *error = "line " + std::to_string(number) + ": " + reason;
            return false;
        }
    }
    *steps = std::move(parsed);
    return true;
}

bool PeerCharScriptLoad(const std::string& path, std::string* error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *error = "cannot read the script " + path;
        return false;
    }
    std::stringstream text;
    // An empty file inserts nothing and sets the stream's fail bit, but str() still gives an empty
    // text, which parses to no steps.
    text << file.rdbuf();
    std::vector<PeerStep> steps;
    std::string           reason;
    // The cut of 5 is the length of "line ", so it must change together with the prefix
    // PeerCharScriptParse writes.
    if (!PeerCharScriptParse(text.str(), &steps, &reason)) {
        // "line N: ..." as "FILE:N: ...".
        *error = path + ":" + reason.substr(5);
        return false;
    }
    // Taken only once the parse has succeeded, so readers never wait for file work.
    std::lock_guard<std::mutex> held(Kept().lock);
    Kept().steps = std::move(steps);
    return true;
}

// The copy is made before the lock is released, so a later load does not alter steps already
// handed out. Before the first load it is empty.
std::vector<PeerStep> PeerCharScriptSteps() {
    std::lock_guard<std::mutex> held(Kept().lock);
    return Kept().steps;
}
