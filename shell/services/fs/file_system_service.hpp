#pragma once

#include <memory>

#include "shell/core/app/service.hpp"
#include "shell/services/fs/runtime_scope.hpp"

namespace shell {

// "fs": the page's files, within the permission set's scope for the service
// and the run-time scope of the operator's picks.
class FileSystemService final : public Service {
 public:
  FileSystemService();
  void handle(App& app, const std::string& command, PageCall& call) override;
  const std::shared_ptr<RuntimeScope>& runtime_scope() const { return runtime_scope_; }

 private:
  std::shared_ptr<RuntimeScope> runtime_scope_;
};

std::unique_ptr<Service> file_system_service();

}  // namespace shell
