/*
 * Keeps one login per product in the desktop's credential store through blocking libsecret calls.
 * Store, lookup and clear each probe for a session bus and a service first, and return
 * LX_SECRET_UNAVAILABLE when the probe fails. Items are found by attributes, which one helper
 * builds for all three. The bus test reads the environment and the runtime folder, and
 * LxSessionBusNoAutostart plants an address that this test later recognises as no bus.
 */
#include "Base/Os/Linux/LxSecret.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "Base/Os/Linux/LxLockFile.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"

namespace {

// Items are matched by their attributes alone, not by the schema name. Both attributes are plain
// strings that identify the item; the login blob belongs in the secret.
const SecretSchema kSchema = {
    "com.velmorax.Login",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {{"product", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"user", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// A desktop without a credential store is an ordinary setup, not a fault: the
// login is then simply not remembered, which the login screen shows by
// offering no "remember" choice.
LxSecretResult Unavailable(const char why[]) {
    LogMsgOnceA(LOG_DEBUG, __FILE__, __LINE__, "Saved login: no credential store (%s), logins are not remembered",
                why);
    return LX_SECRET_UNAVAILABLE;
}

// Connects to the service (starting it when the bus can); false when none answers.
bool ServiceAnswers() {
    // Unavailable only ever returns LX_SECRET_UNAVAILABLE, so this comparison logs the reason and
    // yields false.
    if (!LxHasSessionBus())
        return Unavailable("no session bus") == LX_SECRET_OK;
    GError*        error   = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!service) {
        Unavailable(error ? error->message : "no Secret Service");
        g_clear_error(&error);
        return false;
    }
    g_object_unref(service);
    return true;
}

// The table has no free functions and borrows its strings, so product and user must outlive it. A
// null user leaves that attribute out, and a search then matches the product's item under any
// account name.
GHashTable* Attributes(const char product[], const char user[]) {
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("product"), const_cast<char*>(product));
    if (user)
        g_hash_table_insert(attributes, const_cast<char*>("user"), const_cast<char*>(user));
    return attributes;
}

// Takes over the error and frees it, so callers must not touch it afterwards; null is accepted.
LxSecretResult Failed(GError* error) {
    LogMsg(LOG_ERROR, "Saved login: %s", error ? error->message : "failed");
    g_clear_error(&error);
    return LX_SECRET_FAILED;
}

}  // namespace

bool LxSecretAvailable() {
    return ServiceAnswers();
}

LxSecretResult LxSecretStore(const char product[], const char user[], const void* blob, size_t bytes) {
    if (!ServiceAnswers())
        return LX_SECRET_UNAVAILABLE;
    // One saved login: the item of another account name goes first.
    LxSecretClear(product);
    GError*      error      = nullptr;
    GHashTable*  attributes = Attributes(product, user);
    // The value holds its own copy of the bytes, so blob remains the caller's to clear and free.
    SecretValue* value      = secret_value_new(static_cast<const gchar*>(blob), gssize(bytes), "application/octet-stream");
    gboolean     stored     = secret_password_storev_binary_sync(&kSchema, attributes, SECRET_COLLECTION_DEFAULT,
                                                                 product, value, nullptr, &error);
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    return stored ? LX_SECRET_OK : Failed(error);
}

LxSecretResult LxSecretLookup(const char product[], char user[], unsigned userBytes, uint8_t** blob,
                              size_t* bytes) {
    *blob  = nullptr;
    *bytes = 0;
    if (!ServiceAnswers())
        return LX_SECRET_UNAVAILABLE;
    GError*     error      = nullptr;
    GHashTable* attributes = Attributes(product, nullptr);
    // Without SECRET_SEARCH_ALL the search gives at most one item. The unlock flag may prompt the
    // user, so this call can block for as long as the prompt is open.
    GList*      found      = secret_password_searchv_sync(
        &kSchema, attributes, SecretSearchFlags(SECRET_SEARCH_LOAD_SECRETS | SECRET_SEARCH_UNLOCK), nullptr, &error);
    g_hash_table_unref(attributes);
    if (error)
        return Failed(error);
    LxSecretResult result = LX_SECRET_NOT_FOUND;
    if (found) {
        SecretRetrievable* item  = static_cast<SecretRetrievable*>(found->data);
        GHashTable*        names = secret_retrievable_get_attributes(item);
        const char*        name  = static_cast<const char*>(g_hash_table_lookup(names, "user"));
        SecretValue*       value = secret_retrievable_retrieve_secret_sync(item, nullptr, &error);
        // The name needs room for its terminator: with userBytes 16, 15 characters fit, while 16
        // leave the result at LX_SECRET_NOT_FOUND and the outputs empty.
        if (value && name && std::strlen(name) < userBytes) {
            gsize        size;
            const gchar* data = secret_value_get(value, &size);
            // Both copies must be made before the value and the attribute table are released
            // below, since name and data point into them. An empty secret still asks for a
            // one-byte block, with *bytes 0.
            std::memcpy(user, name, std::strlen(name) + 1);
            *blob  = static_cast<uint8_t*>(MEMALLOC(size ? size : 1, 0));
            *bytes = size;
            std::memcpy(*blob, data, size);
            result = LX_SECRET_OK;
        } else if (error) {
            result = Failed(error);
        }
        if (value)
            secret_value_unref(value);
        g_hash_table_unref(names);
        g_list_free_full(found, g_object_unref);
    }
    return result;
}

LxSecretResult LxSecretClear(const char product[]) {
    if (!ServiceAnswers())
        return LX_SECRET_UNAVAILABLE;
    GError*     error      = nullptr;
    GHashTable* attributes = Attributes(product, nullptr);
    // With only the product given, this removes its items for every account name. False without an
    // error means nothing matched.
    gboolean    cleared    = secret_password_clearv_sync(&kSchema, attributes, nullptr, &error);
    g_hash_table_unref(attributes);
    if (error)
        return Failed(error);
    return cleared ? LX_SECRET_OK : LX_SECRET_NOT_FOUND;
}

namespace {

// An address of no transport: the bus libraries fail on it at once.
constexpr char kNoBus[] = "disabled:";

// Tests that the socket exists, not that a bus answers on it: for /run/user/1000 it looks at
// /run/user/1000/bus. A null or empty folder gives false.
bool RuntimeBusSocket(const char runtime[]) {
    struct stat st;
    return runtime && *runtime && stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

// Without a session bus GLib would start one itself (through X11); a game
// must not leave daemons behind, so no bus means no store.
bool LxHasSessionBus() {
    // A non-empty address decides alone, and the runtime folder is not consulted.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address)
        return std::strcmp(address, kNoBus) != 0;
    return RuntimeBusSocket(LxRuntimeFolder());
}

// Read straight from the environment: this runs before the log does.
void LxSessionBusNoAutostart() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if ((!address || !*address) && !RuntimeBusSocket(std::getenv("XDG_RUNTIME_DIR")))
        setenv("DBUS_SESSION_BUS_ADDRESS", kNoBus, 1);
}
