// Holds the backend chosen by the program entry.
#include "platform/platform.h"

#include <cassert>

namespace {
std::unique_ptr<Platform> CurrentPlatform;
}

WindowHandle MainWindow = nullptr;

Platform& ThePlatform()
{
    assert(CurrentPlatform && "SetPlatform must run before the platform is used");
    return *CurrentPlatform;
}

void SetPlatform(std::unique_ptr<Platform> platform)
{
    CurrentPlatform = std::move(platform);
}
