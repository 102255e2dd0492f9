#pragma once

#include <string>
#include <vector>

/** The names that a 64-bit ELF shared library exports: the defined global, weak and unique
    symbols of its dynamic symbol table with default or protected visibility, as the dynamic
    linker sees them. Read from the file, without loading it. Returns an empty list and fills
    `error` when the file is not a readable ELF64 library.
*/
std::vector<std::string> readElfExports (const std::string& libraryPath, std::string& error);
