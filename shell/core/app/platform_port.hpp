#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/app/app.hpp"
#include "shell/core/app/context_types.hpp"
#include "shell/core/result.hpp"

namespace shell {

class Runtime;

struct FileTypeChoice {
  std::string name;
  std::vector<std::string> extensions;  // without the dot, e.g. "qorv"
};

struct PathPickRequest {
  std::optional<std::string> title;
  std::vector<FileTypeChoice> filters;
  // A folder to start in, or a file whose folder to start in; the save dialog
  // also proposes the file's name.
  std::optional<std::string> default_path;
};

enum class MessageSeverity { Info, Warning, Error };
enum class AnswerButtons { Ok, YesNo, OkCancel };

struct MessagePrompt {
  std::optional<std::string> title;
  std::string text;
  MessageSeverity kind = MessageSeverity::Info;
  AnswerButtons buttons = AnswerButtons::Ok;
};

// The picked file's absolute path, or nothing when the operator cancels.
using PathAnswer = std::function<void(std::optional<std::string>)>;
// True for Ok or Yes; false for No, Cancel, or a dialog closed otherwise.
using ChoiceAnswer = std::function<void(bool)>;
// Success, or the system's text for why not.
using DoneAnswer = std::function<void(Result<void>)>;

using ReadableWatchId = std::uint64_t;

// Everything the shell needs of the operating system and its desktop. Each
// backend (GTK here) fills all of it; the services reach it through
// App::platform() and never touch a toolkit themselves.
//
// Unless a method says otherwise it is called on the event-loop thread, and
// every callback it takes is called there too, later, never from inside the
// call that hands it over.
class PlatformPort {
 public:
  virtual ~PlatformPort() = default;

  // --- the event loop and windows --------------------------------------------

  // Creates the event loop.
  virtual Result<void> init(Runtime& runtime) = 0;
  // Makes a window from its description; the runtime owns it. page_scripts
  // run in the top frame of the program's own page, in this order, before
  // the page's own script.
  virtual Result<std::unique_ptr<Window>> create_window(
      const WindowDescription& config, const std::vector<std::string>& page_scripts) = 0;
  // Runs the loop on the calling thread: on_ready once as it starts, then
  // events until quit() is asked for.
  virtual void run_loop(std::function<void()> on_ready) = 0;
  virtual void quit() = 0;
  // Runs task on the loop's thread. Any thread.
  virtual void post(std::function<void()> task) = 0;
  // Runs a script in the page of the window with this label, if there is one.
  // done, when given, runs on the loop once the page has run it, or at once
  // when there is no such window, so that a sender pacing itself on it is
  // never left waiting.
  virtual void run_page_script(const std::string& window_label, const std::string& script,
                               std::function<void()> done = {}) = 0;

  // --- the tray --------------------------------------------------------------

  // Shows a tray icon; its pointer events go to Runtime::deliver_tray_pointer
  // and its menu's choices to Runtime::deliver_menu_choice.
  virtual Result<void> build_tray(const TrayIconDescription& tray) = 0;
  // Removes every tray icon; the last step before the process ends.
  virtual void clear_tray_icons() = 0;

  // --- dialogs, modal to the window "main"; none blocks other calls ----------

  // One existing file.
  virtual void open_file_dialog(const PathPickRequest& options, PathAnswer answer) = 0;
  // A file to write; the platform asks before an existing file is chosen.
  virtual void save_file_dialog(const PathPickRequest& options, PathAnswer answer) = 0;
  virtual void message_dialog(const MessagePrompt& options, ChoiceAnswer answer) = 0;

  // --- the desktop -----------------------------------------------------------

  // A desktop notification under the program's name. Sent without waiting;
  // a desktop without a notification server simply shows nothing.
  virtual void notify(const std::string& summary, const std::string& body) = 0;
  // Opens a URL, or a file or folder given by its path, with the desktop's
  // default program for it.
  virtual void open_with_default(const std::string& url_or_path, DoneAnswer done) = 0;
  // Shows the item selected in the file manager, or else opens its folder.
  virtual void reveal_in_file_manager(const std::string& path, DoneAnswer done) = 0;

  // --- the loop half of a file watch -----------------------------------------

  // Calls on_readable on the loop each time the descriptor has data to read,
  // until unwatch_readable. The caller owns the descriptor and closes it
  // after unwatching.
  virtual Result<ReadableWatchId> watch_readable(int fd, std::function<void()> on_readable) = 0;
  // Safe from inside that descriptor's own on_readable.
  virtual void unwatch_readable(ReadableWatchId id) = 0;

  // --- processes -------------------------------------------------------------

  // Starts argv[0] with these arguments, without a shell, detached from this
  // process: it outlives it and leaves no zombie. Any thread.
  virtual Result<void> spawn_detached(const std::vector<std::string>& argv) = 0;
  // Ends the process at once with code, without the orderly exit: no exit
  // event, nothing saved. Standard output and error are flushed first. Does
  // not return on a real platform. Any thread.
  virtual void exit_now(int code) = 0;
};

}  // namespace shell
