#pragma once

#if defined(_WIN32)
#include <cstdint>
#include <map>
#include <string>

/** A DLL's version resource as Windows hands it to Explorer and to hosts (GetFileVersionInfo),
    walked block by block so that every string table and every entry in it is seen.
*/
struct WindowsVersionResource
{
    std::uint32_t fileVersionMS = 0, fileVersionLS = 0;
    std::uint32_t productVersionMS = 0, productVersionLS = 0;
    std::uint32_t fileType = 0;

    /** String table key ("040904E4") -> entry name -> value. */
    std::map<std::string, std::map<std::string, std::string>> stringTables;
};

/** Returns false and fills `error` when the file has no readable version resource. */
bool readWindowsVersionResource (const std::string& libraryPath, WindowsVersionResource& resource, std::string& error);
#endif
