/*
 * Asks the desktop, through GIO and the session D-Bus, to show a notification, open a URL or path
 * with its default program, or reveal a file in the file manager, all without blocking. Each
 * public call puts its inputs and answer on the heap and passes them as user data to a GLib async
 * call. The completion callback takes them back into a unique_ptr, which frees them when it
 * returns. Revealing falls back to opening the item's folder when there is no session bus or
 * ShowItems fails; other failures reach the answer as the GError's message.
 */
#include "shell/gtk/desktop_services.hpp"

#include <gio/gio.h>

#include <filesystem>

namespace shell {
namespace {

struct Notification {
  std::string app_name, desktop_entry, summary, body;
};

void on_flushed(GObject* bus, GAsyncResult* result, gpointer) {
  g_dbus_connection_flush_finish(G_DBUS_CONNECTION(bus), result, nullptr);
  // Releases the bus reference taken in on_session_bus_for_notification, and only once the queued
  // message has been flushed.
  g_object_unref(bus);
}

void on_session_bus_for_notification(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Notification> note(static_cast<Notification*>(data));
  GDBusConnection* bus = g_bus_get_finish(result, nullptr);
  // Without a session bus the notification is dropped; the record is still freed by the
  // unique_ptr.
  if (!bus) return;
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                        g_variant_new_string(note->desktop_entry.c_str()));
  // No reply callback: the call goes out flagged as expecting no reply.
  g_dbus_connection_call(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "Notify",
      g_variant_new("(susssasa{sv}i)", note->app_name.c_str(), 0u, "", note->summary.c_str(),
                    note->body.c_str(), nullptr, &hints, -1),
      nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  // The last reference to the bus connection would drop the unsent message.
  g_dbus_connection_flush(bus, nullptr, on_flushed, nullptr);
}

// Takes ownership of error: its message is copied before the error is freed, and a null error
// reads as "unknown error".
Result<void> error_result(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return fail(std::move(text));
}

// A text with a scheme is a URL; anything else is a path.
std::string uri_of(const std::string& url_or_path) {
  // A text starting "https:" or "file:" comes back unchanged, while "docs/a.txt" has no scheme and
  // becomes a file URI built by GFile.
  if (char* scheme = g_uri_parse_scheme(url_or_path.c_str())) {
    g_free(scheme);
    return url_or_path;
  }
  GFile* file = g_file_new_for_path(url_or_path.c_str());
  char* uri = g_file_get_uri(file);
  std::string text = uri;
  g_free(uri);
  g_object_unref(file);
  return text;
}

struct PendingDone {
  DoneAnswer done;
};

void on_launched(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingDone> pending(static_cast<PendingDone*>(data));
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri_finish(result, &error)) {
    pending->done({});
  } else {
    pending->done(error_result(error));
  }
}

struct PendingReveal {
  std::string path;
  DoneAnswer done;
};

void open_folder_of(const PendingReveal& reveal) {
  // A bare name such as "a.txt" has an empty parent, so the current folder "." is opened; the same
  // answer callback is handed on.
  const auto folder = std::filesystem::path(reveal.path).parent_path();
  open_with_default_program(folder.empty() ? std::string(".") : folder.string(), reveal.done);
}

void on_shown(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingReveal> pending(static_cast<PendingReveal*>(data));
  // A null reply means the call failed for any reason, and the folder is opened instead; the error
  // itself is not kept.
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
  if (reply) {
    g_variant_unref(reply);
    pending->done({});
  } else {
    open_folder_of(*pending);
  }
}

void on_session_bus_for_reveal(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingReveal> pending(static_cast<PendingReveal*>(data));
  GDBusConnection* bus = g_bus_get_finish(result, nullptr);
  if (!bus) {
    open_folder_of(*pending);
    return;
  }
  const std::string uri = uri_of(pending->path);
  const char* uris[] = {uri.c_str(), nullptr};
  // The call carries one URI and an empty startup id; ownership of the record passes to on_shown
  // through release().
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems",
                         g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                         nullptr, on_shown, pending.release());
  g_object_unref(bus);
}

}  // namespace

void send_desktop_notification(const std::string& app_name, const std::string& desktop_entry,
                               const std::string& summary, const std::string& body) {
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_session_bus_for_notification,
            new Notification{app_name, desktop_entry, summary, body});
}

void open_with_default_program(const std::string& url_or_path, DoneAnswer done) {
  g_app_info_launch_default_for_uri_async(uri_of(url_or_path).c_str(), nullptr, nullptr,
                                          on_launched, new PendingDone{std::move(done)});
}

void reveal_in_file_manager(const std::string& path, DoneAnswer done) {
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_session_bus_for_reveal,
            new PendingReveal{path, std::move(done)});
}

}  // namespace shell
