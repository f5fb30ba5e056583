/*
 * Builds GTK file choosers and message dialogs that return at once and give their result later
 * through a callback. Each show function configures its dialog, ties a heap-held pending answer to
 * the "response" signal with a destroy notifier that deletes it, and shows the dialog. The
 * response handler moves the answer out, releases the dialog, and only then calls the answer.
 * pattern_for and add_filters turn extension lists into case-insensitive glob filters. start_at
 * picks the starting folder and, for a save, the suggested file name.
 */
#include "shell/gtk/gtk_dialogs.hpp"

#include <cctype>
#include <filesystem>
#include <memory>

namespace shell {
namespace {

// Extensions match in any letter case, as the operator expects from file
// names on Windows: "qorv" becomes "*.[qQ][oO][rR][vV]".
std::string pattern_for(const std::string& extension) {
  // A lone "*" means every file and is passed through unchanged rather than becoming "*.*".
  if (extension == "*") return "*";
  std::string pattern = "*.";
  for (const unsigned char c : extension) {
    const auto lower = static_cast<char>(std::tolower(c));
    const auto upper = static_cast<char>(std::toupper(c));
    // Characters with no case, such as digits, go in once. For example, "mp3" gives "*.[mM][pP]3".
    if (lower == upper) {
      // Characters special to the pattern are taken literally.
      if (c == '*' || c == '?' || c == '[') pattern += '[';
      pattern += static_cast<char>(c);
      if (c == '*' || c == '?' || c == '[') pattern += ']';
    } else {
      pattern += std::string("[") + lower + upper + "]";
    }
  }
  return pattern;
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileTypeChoice>& filters) {
  for (const auto& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& extension : filter.extensions) {
      gtk_file_filter_add_pattern(gtk_filter, pattern_for(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
  }
}

void start_at(GtkFileChooser* chooser, GtkFileChooserAction action, const std::string& path) {
  std::error_code error;
  // With an error_code, is_directory does not throw. A missing or unreadable path counts as not a
  // directory and falls through to the file case.
  if (std::filesystem::is_directory(path, error)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  const std::filesystem::path file(path);
  // A bare name such as "a.txt" has no parent path, so the chooser keeps its own default folder.
  if (file.has_parent_path()) {
    gtk_file_chooser_set_current_folder(chooser, file.parent_path().c_str());
  }
  // Only a save dialog takes a suggested name. An open dialog just starts in the file's folder.
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE && file.has_filename()) {
    gtk_file_chooser_set_current_name(chooser, file.filename().c_str());
  }
}

struct PendingPath {
  PathAnswer answer;
};

void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingPath*>(data);
  std::optional<std::string> picked;
  if (response == GTK_RESPONSE_ACCEPT) {
    // Null for a location that is not a local file; the caller needs a path.
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      picked = name;
      g_free(name);
    }
  }
  // The answer is moved out first because unreffing the dialog frees the handler's data, which
  // would destroy the answer before it could run.
  PathAnswer answer = std::move(pending->answer);
  g_object_unref(dialog);  // frees pending once the signal's emission is over
  // Called last, after the dialog is released. nullopt covers a cancel, any response other than
  // accept, and a pick that is not a local file.
  answer(std::move(picked));
}

struct PendingChoice {
  ChoiceAnswer answer;
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingChoice*>(data);
  // The answer is moved out before the widget is destroyed, for the same reason as in
  // on_file_response: destroying the widget frees its pending data.
  ChoiceAnswer answer = std::move(pending->answer);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  // Only OK and Yes count as agreement. Cancel, No, closing the window and any other response all
  // give false.
  answer(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
}

// The destroy notifier for a handler's data. GLib calls it when the handler is disconnected, at
// the latest when the dialog is finalized.
template <class T>
void delete_pending(gpointer data, GClosure*) {
  delete static_cast<T*>(data);
}

}  // namespace

void show_file_dialog(GtkWindow* parent, GtkFileChooserAction action,
                      const PathPickRequest& options, PathAnswer answer) {
  const bool save = action == GTK_FILE_CHOOSER_ACTION_SAVE;
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(options.title ? options.title->c_str() : nullptr, parent, action,
                                  save ? "_Save" : "_Open", "_Cancel");
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  // Modal, a single file and local files only, so the answer is always at most one filesystem
  // path. A save also asks before overwriting.
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, options.filters);
  if (options.default_path) start_at(chooser, action, *options.default_path);
  // The pending answer lives on the heap and is owned by this connection. delete_pending frees it
  // when the dialog goes away.
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_file_response),
                        new PendingPath{std::move(answer)}, delete_pending<PendingPath>,
                        GConnectFlags{});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void show_message_dialog(GtkWindow* parent, const MessagePrompt& options, ChoiceAnswer answer) {
  // Any severity other than Warning or Error shows as information. Any button set other than YesNo
  // or OkCancel shows a lone OK.
  const GtkMessageType type = options.kind == MessageSeverity::Warning ? GTK_MESSAGE_WARNING
                              : options.kind == MessageSeverity::Error ? GTK_MESSAGE_ERROR
                                                                       : GTK_MESSAGE_INFO;
  const GtkButtonsType buttons = options.buttons == AnswerButtons::YesNo ? GTK_BUTTONS_YES_NO
                                 : options.buttons == AnswerButtons::OkCancel
                                     ? GTK_BUTTONS_OK_CANCEL
                                     : GTK_BUTTONS_OK;
  // The text passes through "%s", so percent signs in it are shown as written and not read as
  // format directives.
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type, buttons,
      "%s", options.text.c_str());
  if (options.title) gtk_window_set_title(GTK_WINDOW(dialog), options.title->c_str());
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_message_response),
                        new PendingChoice{std::move(answer)}, delete_pending<PendingChoice>,
                        GConnectFlags{});
  gtk_widget_show(dialog);
}

}  // namespace shell
