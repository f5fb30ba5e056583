#include "shell/services/fs/file_watch.hpp"

#include "shell/core/app/executor.hpp"

namespace shell {

Result<std::shared_ptr<FileWatch>> FileWatch::start(App& app,
                                                    std::unique_ptr<FolderWatcher> watcher,
                                                    Channel channel) {
  std::shared_ptr<FileWatch> watch(new FileWatch(app, std::move(watcher), std::move(channel)));
  auto readable = app.platform().watch_readable(watch->watcher_->descriptor(),
                                                [weak = std::weak_ptr<FileWatch>(watch)] {
                                                  if (auto alive = weak.lock()) alive->forward();
                                                });
  if (!readable) return readable.error();
  watch->readable_ = readable.value();
  return watch;
}

void FileWatch::forward() {
  for (auto& event : watcher_->take_events()) channel_.send(std::move(event));
}

FileWatch::~FileWatch() {
  channel_.close();
  // The last holder may be a worker thread that looked the id up; only the
  // loop may stop polling, and the descriptor must outlive the polling.
  app_.executor().post_to_loop(
      [&port = app_.platform(), readable = readable_, watcher = watcher_]() mutable {
        port.unwatch_readable(readable);
        watcher.reset();
      });
}

}  // namespace shell
