#pragma once

#include <memory>
#include <string>
#include <vector>

#include "shell/core/app/service.hpp"

namespace shell {

// How the registration starts the program where the system offers two ways:
// the default one, or the other. The choice matters on no system this
// program runs on.
enum class LoginLauncher { Default, Alternative };

// "autostart": is_enabled, enable, disable of the current user's start-at-login
// registration, named after the package, starting the running executable.
std::unique_ptr<Service> start_at_login_service(LoginLauncher launcher,
                                                std::vector<std::string> launch_arguments);

}  // namespace shell
