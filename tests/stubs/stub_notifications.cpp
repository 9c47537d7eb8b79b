// A stand-in for the desktop's notification server on the session bus: it owns
// org.freedesktop.Notifications and appends every Notify call to the file named on its command
// line as one line of tab-separated fields: "Notify", the id it answered, app name, summary,
// body, the actions joined by commas, and the hints as GVariant text. SIGUSR1 clicks the newest
// notification (ActionInvoked with "default"). Prints "ready" once it owns the name; SIGTERM ends
// it.
//
//   pondrel_stub_notifications RECORD

#include <gio/gio.h>
#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/handle.h"

namespace {

using pondrel::platform::Handle;

constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterfaceName = "org.freedesktop.Notifications";
// GDBus checks incoming calls against this description before on_call runs, so the format string
// in record_notify must match the eight input arguments of Notify.
constexpr const char* kInterface =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/>"
    "<arg type='i' direction='in'/><arg type='u' direction='out'/></method>"
    "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
    "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "<method name='GetServerInformation'><arg type='s' direction='out'/>"
    "<arg type='s' direction='out'/><arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "</method>"
    "<signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>"
    "<signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>"
    "</interface></node>";

void unref_node(GDBusNodeInfo* node) {
  g_dbus_node_info_unref(node);
}
void unref_loop(GMainLoop* loop) {
  g_main_loop_unref(loop);
}
void free_text(gchar* text) {
  g_free(text);
}

// Lives on main's stack and reaches the callbacks as their user data, so it must outlast the main
// loop. The pointers are borrowed. bus stays null until the connection is up, and newest is 0
// until the first Notify.
struct Stub {
  const char* record = nullptr;
  GDBusInterfaceInfo* interface = nullptr;
  GMainLoop* loop = nullptr;
  GDBusConnection* bus = nullptr;
  guint32 newest = 0;
};

// Updates stub.newest, which on_call then sends as the reply, so this has to run first.
void record_notify(Stub& stub, GVariant* parameters) {
  const char* app = nullptr;
  guint32 replaces = 0;
  const char* icon = nullptr;
  const char* summary = nullptr;
  const char* body = nullptr;
  GVariantIter* actions = nullptr;
  GVariant* hints = nullptr;
  gint32 timeout = 0;
  // The "&s" strings point into parameters and must not be freed, while the actions iterator and
  // the hints are new references that this function releases.
  g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body,
                &actions, &hints, &timeout);
  std::string joined;
  const char* action = nullptr;
  while (g_variant_iter_next(actions, "&s", &action) != FALSE) {
    // The comma goes in only once something is there, so "default" and "open" give "default,open".
    joined += joined.empty() ? "" : ",";
    joined += action;
  }
  g_variant_iter_free(actions);
  // Printed before the hints are released. FALSE leaves out the type annotations.
  const Handle<gchar*, free_text> printed(g_variant_print(hints, FALSE));
  g_variant_unref(hints);
  // A replacing call keeps the id it names; others get the next one. With newest at 3, replaces 0
  // yields 4, and a following call with replaces 4 yields 4 again.
  stub.newest = replaces != 0 ? replaces : stub.newest + 1;
  // The stream closes when the function returns, so the line has been handed to the file before
  // the caller gets its reply.
  std::ofstream out(stub.record, std::ios::app);
  out << "Notify\t" << stub.newest << '\t' << app << '\t' << summary << '\t' << body << '\t'
      << joined << '\t' << printed.get() << '\n';
}

void on_call(GDBusConnection* /*bus*/, const char* /*sender*/, const char* /*path*/,
             const char* /*interface*/, const char* method, GVariant* parameters,
             GDBusMethodInvocation* invocation, gpointer data) {
  auto& stub = *static_cast<Stub*>(data);
  const std::string name = method;
  if (name == "Notify") {
    record_notify(stub, parameters);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", stub.newest));
  } else if (name == "GetCapabilities") {
    const char* capabilities[] = {"actions", "body", nullptr};
    // "^as" copies the array up to its closing nullptr. The invocation takes over the floating
    // variant, so there is nothing to release here.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
  } else if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(ssss)", "stub", "pondrel", "1", "1.2"));
  } else {
    // CloseNotification ends up here. It is answered with no values and leaves newest as it was.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

const GDBusInterfaceVTable kVTable = {on_call, nullptr, nullptr, {}};

void on_bus(GDBusConnection* bus, const char* /*name*/, gpointer data) {
  auto* stub = static_cast<Stub*>(data);
  // Kept for on_click, which gets no connection of its own. GDBus calls this before it requests
  // the name, so the object is already registered when clients can find the name.
  stub->bus = bus;
  g_dbus_connection_register_object(bus, kPath, stub->interface, &kVTable, stub, nullptr, nullptr);
}

// The flush matters when stdout is a pipe, where the line would otherwise sit in the buffer while
// the process keeps running.
void on_name(GDBusConnection* /*bus*/, const char* /*name*/, gpointer /*data*/) {
  (void)std::puts("ready");
  (void)std::fflush(stdout);
}

// GDBus also calls this when no connection can be made or when another process already holds the
// name, so the loop ends in those cases too.
void on_lost(GDBusConnection* /*bus*/, const char* /*name*/, gpointer data) {
  g_main_loop_quit(static_cast<Stub*>(data)->loop);
}

// The user clicks the newest notification's body.
gboolean on_click(gpointer data) {
  const auto& stub = *static_cast<const Stub*>(data);
  // A signal that arrives before the connection or before the first notification does nothing.
  if (stub.bus != nullptr && stub.newest != 0) {
    g_dbus_connection_emit_signal(stub.bus, nullptr, kPath, kInterfaceName, "ActionInvoked",
                                  g_variant_new("(us)", stub.newest, "default"), nullptr);
    // Emitting only queues the message; the flush blocks until it has been written out.
    g_dbus_connection_flush_sync(stub.bus, nullptr, nullptr);
  }
  // Keeps the source installed so that later SIGUSR1 signals click again.
  return G_SOURCE_CONTINUE;
}

// GLib runs this from the main loop and not in signal context, so ordinary GLib calls are allowed.
gboolean on_term(gpointer data) {
  g_main_loop_quit(static_cast<GMainLoop*>(data));
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    (void)std::fputs("usage: pondrel_stub_notifications RECORD\n", stderr);
    return 2;
  }
  const Handle<GDBusNodeInfo*, unref_node> node(g_dbus_node_info_new_for_xml(kInterface, nullptr));
  const Handle<GMainLoop*, unref_loop> loop(g_main_loop_new(nullptr, FALSE));
  // The interface description belongs to node, which therefore has to outlive the registration.
  // Being declared earlier, node and loop are destroyed after stub.
  Stub stub{argv[1], node.get()->interfaces[0], loop.get()};
  // Owning the name is asynchronous: the callbacks run only once the loop does, by which time both
  // signal sources are in place.
  const guint owner =
      g_bus_own_name(G_BUS_TYPE_SESSION, kInterfaceName, G_BUS_NAME_OWNER_FLAGS_NONE, on_bus,
                     on_name, on_lost, &stub, nullptr);
  g_unix_signal_add(SIGUSR1, on_click, &stub);
  g_unix_signal_add(SIGTERM, on_term, loop.get());
  g_main_loop_run(loop.get());
  g_bus_unown_name(owner);
  return 0;
}
