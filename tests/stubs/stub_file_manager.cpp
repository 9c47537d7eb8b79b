// A stand-in for the desktop's file manager on the session bus: it owns
// org.freedesktop.FileManager1 and appends every URI that ShowItems is asked to show, as
// "ShowItems URI", to the file named on its command line. Prints "ready" once it owns the name;
// SIGTERM ends it.
//
//   pondrel_stub_file_manager RECORD

#include <gio/gio.h>
#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <fstream>

#include "platform/handle.h"

namespace {

using pondrel::platform::Handle;

constexpr const char* kInterface =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/>"
    "</method></interface></node>";

void unref_node(GDBusNodeInfo* node) {
  g_dbus_node_info_unref(node);
}
void unref_loop(GMainLoop* loop) {
  g_main_loop_unref(loop);
}

struct Stub {
  const char* record = nullptr;
  GDBusInterfaceInfo* interface = nullptr;
  GMainLoop* loop = nullptr;
};

void on_call(GDBusConnection* /*bus*/, const char* /*sender*/, const char* /*path*/,
             const char* /*interface*/, const char* /*method*/, GVariant* parameters,
             GDBusMethodInvocation* invocation, gpointer data) {
  const auto* stub = static_cast<const Stub*>(data);
  GVariantIter* uris = nullptr;
  const char* startup = nullptr;
  g_variant_get(parameters, "(as&s)", &uris, &startup);
  std::ofstream out(stub->record, std::ios::app);
  const char* uri = nullptr;
  while (g_variant_iter_next(uris, "&s", &uri) != FALSE) {
    out << "ShowItems " << uri << '\n';
  }
  g_variant_iter_free(uris);
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

const GDBusInterfaceVTable kVTable = {on_call, nullptr, nullptr, {}};

void on_bus(GDBusConnection* bus, const char* /*name*/, gpointer data) {
  auto* stub = static_cast<Stub*>(data);
  g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", stub->interface, &kVTable,
                                    stub, nullptr, nullptr);
}

void on_name(GDBusConnection* /*bus*/, const char* /*name*/, gpointer /*data*/) {
  (void)std::puts("ready");
  (void)std::fflush(stdout);
}

void on_lost(GDBusConnection* /*bus*/, const char* /*name*/, gpointer data) {
  g_main_loop_quit(static_cast<Stub*>(data)->loop);
}

gboolean on_term(gpointer data) {
  g_main_loop_quit(static_cast<GMainLoop*>(data));
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    (void)std::fputs("usage: pondrel_stub_file_manager RECORD\n", stderr);
    return 2;
  }
  const Handle<GDBusNodeInfo*, unref_node> node(g_dbus_node_info_new_for_xml(kInterface, nullptr));
  const Handle<GMainLoop*, unref_loop> loop(g_main_loop_new(nullptr, FALSE));
  Stub stub{argv[1], node.get()->interfaces[0], loop.get()};
  const guint owner =
      g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.FileManager1",
                     G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, on_name, on_lost, &stub, nullptr);
  g_unix_signal_add(SIGTERM, on_term, loop.get());
  g_main_loop_run(loop.get());
  g_bus_unown_name(owner);
  return 0;
}
