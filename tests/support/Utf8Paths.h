#pragma once

#if defined(_WIN32)
#include <windows.h>

#include <string>

/** The tests keep paths in UTF-8; Windows' file functions take them as UTF-16. */
inline std::wstring utf8ToWide (const std::string& text)
{
    if (text.empty())
        return {};

    const auto length = ::MultiByteToWideChar (CP_UTF8, 0, text.data(), (int) text.size(), nullptr, 0);
    std::wstring wide ((size_t) length, L'\0');
    ::MultiByteToWideChar (CP_UTF8, 0, text.data(), (int) text.size(), wide.data(), length);
    return wide;
}
#endif
