#pragma once

#include <cstdint>
#include <string>
#include <vector>

/** What the export directory of a 64-bit Windows DLL (PE32+) says, read from the file without
    loading it: the module name it records and its exported functions.
*/
struct PeExports
{
    std::string moduleName;
    std::vector<std::string> names;  // exported by name
    std::uint32_t functionCount = 0; // every exported function, with a name or by ordinal only
};

/** Returns false and fills `error` when the file is not a readable PE32+ DLL with an export directory. */
bool readPeExports (const std::string& libraryPath, PeExports& exports, std::string& error);
