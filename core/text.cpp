/*
 * Formats printf-style into a string and searches and cuts text and paths; every helper works on
 * bytes and treats only '/' as a folder separator.
 */
#include "core/text.h"

#include <cstdarg>
#include <cstdio>

std::string FormatText(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The length pass consumes a va_list, so it runs on a copy and the real pass gets the
    // untouched one.
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string result;
    // A zero or negative length (empty output or an encoding error) gives an empty string; the
    // size+1 lets vsnprintf put its terminating NUL into the string's own terminator slot.
    if (length > 0) {
        result.resize(static_cast<std::size_t>(length));
        std::vsnprintf(result.data(), result.size() + 1, format, args);
    }
    va_end(args);
    return result;
}

namespace {
char FoldCase(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
} // namespace

std::optional<std::size_t> FindTextNoCase(std::string_view text, std::string_view pattern)
{
    if (pattern.size() > text.size())
        return std::nullopt;
    // A plain shift-by-one scan; an empty pattern matches at 0.
    for (std::size_t at = 0; at + pattern.size() <= text.size(); ++at) {
        std::size_t k = 0;
        while (k < pattern.size() && FoldCase(text[at + k]) == FoldCase(pattern[k]))
            ++k;
        if (k == pattern.size())
            return at;
    }
    return std::nullopt;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (prefix.size() > text.size())
        return false;
    for (std::size_t k = 0; k < prefix.size(); ++k)
        if (FoldCase(text[k]) != FoldCase(prefix[k]))
            return false;
    return true;
}

void TrimTrailingBlanks(std::string& text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r'))
        text.pop_back();
}

std::string_view FileNamePart(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view DirectoryPart(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

void CutExtension(std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    // "a.b/name" is kept whole because its dot comes before the last slash; "dir/x.tar.gz" becomes
    // "dir/x.tar".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        path.erase(dot);
}

void LimitText(std::string& text, std::size_t limit)
{
    if (text.size() > limit)
        text.resize(limit);
}
