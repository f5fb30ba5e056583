#pragma once

#include <gtk/gtk.h>

#include "shell/core/app/platform_port.hpp"

namespace shell {

// Each shows its dialog and returns at once; the answer comes through the
// dialog's "response" signal, so the loop keeps serving other calls meanwhile.
// parent may be null.
void show_file_dialog(GtkWindow* parent, GtkFileChooserAction action,
                      const PathPickRequest& options, PathAnswer answer);
void show_message_dialog(GtkWindow* parent, const MessagePrompt& options, ChoiceAnswer answer);

}  // namespace shell
