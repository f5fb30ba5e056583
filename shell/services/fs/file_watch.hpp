#pragma once

#include <memory>

#include "shell/core/app/app.hpp"
#include "shell/core/app/platform_port.hpp"
#include "shell/core/ipc/channel.hpp"
#include "shell/core/ipc/resource_table.hpp"
#include "shell/core/result.hpp"
#include "shell/services/fs/folder_watcher.hpp"

namespace shell {

// A running watch that the page holds by resource id: its change records
// reach the page's channel as they arrive, on the event loop, in order. It
// ends, with the channel's end marker, when the page lets go of it.
class FileWatch final : public Resource, public std::enable_shared_from_this<FileWatch> {
 public:
  // Loop thread.
  static Result<std::shared_ptr<FileWatch>> start(App& app, std::unique_ptr<FolderWatcher> watcher,
                                                  Channel channel);
  // Any thread: the loop stops polling the descriptor before it is closed.
  ~FileWatch() override;

 private:
  FileWatch(App& app, std::shared_ptr<FolderWatcher> watcher, Channel channel)
      : app_(app), watcher_(std::move(watcher)), channel_(std::move(channel)) {}
  void forward();

  App& app_;
  std::shared_ptr<FolderWatcher> watcher_;
  Channel channel_;
  ReadableWatchId readable_ = 0;
};

}  // namespace shell
