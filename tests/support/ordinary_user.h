// Running part of a test with the rights of an ordinary user.
//
// Root may write any file, so a read-only file is not read-only to it. When the tests run
// as root, the action runs in a child process that has given root up (user and group
// 65534, "nobody"); otherwise it runs in the test's own process.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/headless/headless_platform.h"

// Runs `action` as an ordinary user, with `folder` open to that user for writing, and
// returns the texts of the message boxes it showed. Nothing when root could not give up
// its rights (the caller skips its test then).
std::optional<std::vector<std::string>> MessagesAsOrdinaryUser(HeadlessPlatform& desk,
                                                               const std::filesystem::path& folder,
                                                               const std::function<void()>& action);
