// Small text helpers shared by every subsystem: printf-style formatting into a string
// (the format is always a literal of the program; paths and file texts are arguments),
// case-free search, and the path cuts the program uses.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Formats like printf. Never pass outside text as the format.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Position of the first match of `pattern` in `text`, comparing ASCII letters 'a'..'z'
// without regard to case, or nothing.
std::optional<std::size_t> FindTextNoCase(std::string_view text, std::string_view pattern);

// True when `text` starts with `prefix`, ASCII letters compared without regard to case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

// Removes trailing line-feed and space characters (carriage returns too: a file written
// on another system keeps them before its line feeds).
void TrimTrailingBlanks(std::string& text);

// The part of a path after its last '/'; the whole text when it has none.
std::string_view FileNamePart(std::string_view path);

// The path up to and including its last '/'; empty when it has none.
std::string_view DirectoryPart(std::string_view path);

// Cuts `path` at the last '.' of its file-name part (a '.' in a folder name is kept).
void CutExtension(std::string& path);

// Keeps at most `limit` characters, as the program's fixed-size text buffers do.
void LimitText(std::string& text, std::size_t limit);
