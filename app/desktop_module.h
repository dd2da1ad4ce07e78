// The entry of the desktop module (qob-desktop.so): runs the program in its desktop window
// with the command line's words and returns the program's exit code.
#pragma once

#include <string>
#include <vector>

extern "C" int QobRunDesktop(int* argc, char** argv, const std::vector<std::string>* arguments);

// The file name of the module, looked for beside the program and then in the installed
// library folder.
inline constexpr const char* DesktopModuleName = "qob-desktop.so";
