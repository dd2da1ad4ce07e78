#include "config/settings.h"

SettingsRecord Settings;

// FIXME: the settings file is not read or written yet.
OpeningMode ReadConfig(WindowHandle, std::string&, std::uint32_t&)
{
    return OpeningMode::Default;
}

int SaveConfig(WindowHandle)
{
    return 0;
}

void ShowHeldConfigWarning(WindowHandle) {}
