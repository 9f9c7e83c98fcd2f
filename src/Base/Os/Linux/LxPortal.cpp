/*
 * Asks the desktop for a folder and turns an asynchronous D-Bus exchange into one blocking call.
 * LxPortalChooseFolder sets up a private main context and the session bus, and Choose sends the
 * request and loops until OnResponse has filled the Wait record on its stack. The method reply
 * carries just the handle of a request object; the user's choice arrives later as a Response
 * signal on that object. The signal is dispatched while Choose iterates the context, so Wait needs
 * no lock.
 */
#include "Base/Os/Linux/LxPortal.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "Base/Os/Linux/LxSecret.h"
#include "Base/Rtl/Log.h"

namespace {

constexpr char kPortalName[]    = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[]    = "/org/freedesktop/portal/desktop";
constexpr int  kCallTimeoutMs   = 10000;
constexpr int  kPumpMs          = 10;

// Shared between Choose and OnResponse. The initial response of 2 is neither success (0) nor
// cancelled (1), so it ends as LX_PORTAL_UNAVAILABLE.
struct Wait {
    bool        answered = false;
    uint32_t    response = 2;
    std::string uri;
};

void OnResponse(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                void* data) {
    auto* wait = static_cast<Wait*>(data);
    // A signal of another shape is ignored and the wait goes on, since g_variant_get needs an
    // exact match of the format.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})")))
        return;
    guint32   response = 2;
    GVariant* results  = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &response, &results);
    const char** uris = nullptr;
    // The lookup allocates the array but borrows its strings from results, so the first one is
    // copied before results is released, and g_free drops the array alone.
    if (response == 0 && g_variant_lookup(results, "uris", "^a&s", &uris) && uris && uris[0])
        wait->uri = uris[0];
    g_free(uris);
    g_variant_unref(results);
    wait->response = response;
    wait->answered = true;
}

// The request object the portal will answer on, from our unique name and token.
std::string RequestPath(GDBusConnection* bus, const char token[]) {
    // The portal derives the path from the sender name without its colon and with dots as
    // underscores: ":1.42" with token "kv7_9" gives
    // "/org/freedesktop/portal/desktop/request/1_42/kv7_9".
    std::string sender = g_dbus_connection_get_unique_name(bus);
    if (!sender.empty() && sender[0] == ':')
        sender.erase(0, 1);
    for (char& c : sender)
        if (c == '.')
            c = '_';
    return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

void CloseRequest(GDBusConnection* bus, const std::string& path) {
    // Nobody waits for the outcome of Close; the flush makes sure the message has left before the
    // caller goes on.
    g_dbus_connection_call(bus, kPortalName, path.c_str(), "org.freedesktop.portal.Request", "Close", nullptr,
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

LxPortalResult Choose(GDBusConnection* bus, GMainContext* context, const char title[], const char current[],
                      char out[], uint32_t bytes, LxPortalPumpProc pump, void* param) {
    char token[32];
    // Process id and random number keep the request paths of successive choosers apart, so a late
    // answer to one is not taken for another's.
    std::snprintf(token, sizeof(token), "kv%d_%u", int(getpid()), g_random_int());
    std::string path = RequestPath(bus, token);
    Wait        wait;
    // Subscribing comes before the call, because the answer could otherwise be sent before anyone
    // listens. The handler will run on the context that is the thread's default at this moment.
    guint subscription = g_dbus_connection_signal_subscribe(
        bus, kPortalName, "org.freedesktop.portal.Request", "Response", path.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, OnResponse, &wait, nullptr);

    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token));
    g_variant_builder_add(&options, "{sv}", "directory", g_variant_new_boolean(TRUE));
    g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
    if (current && *current)
        g_variant_builder_add(&options, "{sv}", "current_folder", g_variant_new_bytestring(current));
    GError*   error = nullptr;
    // Blocks for at most kCallTimeoutMs, without pumping, until the portal has accepted the
    // request. g_variant_new takes over the content of options, so the builder needs no clearing
    // afterwards.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kPortalName, kPortalPath, "org.freedesktop.portal.FileChooser", "OpenFile",
        g_variant_new("(ssa{sv})", "", title, &options), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
        kCallTimeoutMs, nullptr, &error);
    if (!reply) {
        LogMsg(LOG_DEBUG, "Portal: no folder chooser (%s)", error ? error->message : "no reply");
        g_clear_error(&error);
        g_dbus_connection_signal_unsubscribe(bus, subscription);
        return LX_PORTAL_UNAVAILABLE;
    }
    const char* handle = nullptr;
    g_variant_get(reply, "(&o)", &handle);
    if (path != handle) {
        // An older portal names its own request object.
        g_dbus_connection_signal_unsubscribe(bus, subscription);
        // The handle points into reply, so it is copied here, before the reply is released below.
        // CloseRequest later uses this path too.
        path         = handle;
        subscription = g_dbus_connection_signal_subscribe(
            bus, kPortalName, "org.freedesktop.portal.Request", "Response", path.c_str(), nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, OnResponse, &wait, nullptr);
    }
    g_variant_unref(reply);

    bool gaveUp = false;
    while (!wait.answered) {
        // Dispatches whatever is ready without blocking; OnResponse runs from inside this loop.
        while (g_main_context_iteration(context, FALSE)) {
        }
        // An answer that has just arrived wins over the pump, which could still ask to give up.
        // Without a pump the loop ends on the answer alone.
        if (wait.answered)
            break;
        if (pump && !pump(param)) {
            gaveUp = true;
            break;
        }
        g_usleep(kPumpMs * 1000);
    }
    if (gaveUp)
        CloseRequest(bus, path);
    // Must happen before this function returns, since the subscription holds a pointer to the
    // local wait.
    g_dbus_connection_signal_unsubscribe(bus, subscription);
    if (gaveUp || wait.response == 1)
        return LX_PORTAL_CANCELLED;
    if (wait.response != 0)
        return LX_PORTAL_UNAVAILABLE;
    // Only a folder of this machine's file system can take the game.
    char* file = g_filename_from_uri(wait.uri.c_str(), nullptr, nullptr);
    // The conversion yields null for a URI that is not a file URI. The terminator counts too: a
    // path of 10 bytes needs a buffer of 11.
    if (!file || std::strlen(file) + 1 > bytes) {
        LogMsg(LOG_ERROR, "Portal: the chosen folder is not a local path (%s)", wait.uri.c_str());
        g_free(file);
        return LX_PORTAL_UNAVAILABLE;
    }
    std::memcpy(out, file, std::strlen(file) + 1);
    g_free(file);
    return LX_PORTAL_CHOSEN;
}

}  // namespace

LxPortalResult LxPortalChooseFolder(const char title[], const char current[], char out[], uint32_t bytes,
                                    LxPortalPumpProc pump, void* param) {
    if (!bytes || !LxHasSessionBus())
        return LX_PORTAL_UNAVAILABLE;
    // A context of our own: the answer is dispatched here, whatever else runs GLib.
    GMainContext* context = g_main_context_new();
    // Must precede the subscription in Choose, which binds to the thread's default context, and is
    // undone by the pop below before the context is released.
    g_main_context_push_thread_default(context);
    GError*          error = nullptr;
    GDBusConnection* bus   = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    LxPortalResult   result = LX_PORTAL_UNAVAILABLE;
    if (bus) {
        result = Choose(bus, context, title, current, out, bytes, pump, param);
        // Drops our reference only; GLib shares one session connection within the process.
        g_object_unref(bus);
    } else {
        LogMsg(LOG_DEBUG, "Portal: no session bus (%s)", error ? error->message : "");
        g_clear_error(&error);
    }
    // Runs what is still queued on the context before it is taken down.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return result;
}
