/*
 * Lists the symbols a library exports by parsing its bytes in memory. The path runs from the ELF
 * header to the section headers, from there to each dynamic symbol table, and on to the string
 * table holding its names. Structures are copied out through readAt(), which refuses to go past
 * the end of the file. An empty result comes with a message in error.
 */
#include "ElfExports.h"

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>

namespace
{
    template <typename Struct>
    bool readAt (const std::vector<char>& file, size_t offset, Struct& result)
    {
        // Testing the offset first keeps the subtraction from wrapping below zero.
        if (offset > file.size() || file.size() - offset < sizeof (Struct))
            return false;

        // Copied rather than cast, because the offset need not be aligned for the structure.
        std::memcpy (&result, file.data() + offset, sizeof (Struct));
        return true;
    }
}

std::vector<std::string> readElfExports (const std::string& libraryPath, std::string& error)
{
    std::ifstream stream (libraryPath, std::ios::binary);

    if (! stream)
    {
        error = "cannot open " + libraryPath;
        return {};
    }

    stream.seekg (0, std::ios::end);
    // tellg() gives -1 on failure, which must not become a huge size.
    std::vector<char> file ((size_t) std::max<std::streamoff> (0, stream.tellg()));
    stream.seekg (0, std::ios::beg);
    stream.read (file.data(), (std::streamsize) file.size());

    if (! stream)
    {
        error = "cannot read " + libraryPath;
        return {};
    }

    Elf64_Ehdr header {};

    if (! readAt (file, 0, header) || std::memcmp (header.e_ident, ELFMAG, SELFMAG) != 0
        || header.e_ident[EI_CLASS] != ELFCLASS64)
    {
        error = "not an ELF64 file";
        return {};
    }

    const auto sectionHeader = [&] (size_t index, Elf64_Shdr& section) {
        return readAt (file, (size_t) header.e_shoff + index * header.e_shentsize, section);
    };

    std::vector<std::string> names;

    for (size_t i = 0; i < header.e_shnum; ++i)
    {
        Elf64_Shdr symbols {};
        Elf64_Shdr strings {};

        if (! sectionHeader (i, symbols) || symbols.sh_type != SHT_DYNSYM)
            continue;

        // For a dynamic symbol table, sh_link is the index of its string table. The entry size
        // check also keeps the loop below from standing still on a size of 0.
        if (! sectionHeader (symbols.sh_link, strings) || symbols.sh_entsize < sizeof (Elf64_Sym))
        {
            error = "malformed dynamic symbol table";
            return {};
        }

        for (size_t offset = 0; offset + symbols.sh_entsize <= symbols.sh_size; offset += symbols.sh_entsize)
        {
            Elf64_Sym symbol {};

            if (! readAt (file, (size_t) symbols.sh_offset + offset, symbol))
                break;

            // An undefined section index marks a symbol that the library imports.
            const auto binding = ELF64_ST_BIND (symbol.st_info);
            const auto visibility = ELF64_ST_VISIBILITY (symbol.st_other);
            const auto isExported = (binding == STB_GLOBAL || binding == STB_WEAK || binding == STB_GNU_UNIQUE)
                                    && (visibility == STV_DEFAULT || visibility == STV_PROTECTED)
                                    && symbol.st_shndx != SHN_UNDEF;

            const auto nameOffset = (size_t) strings.sh_offset + symbol.st_name;

            // Name offset 0 means no name. The length is bounded by the end of the file in case
            // the terminating zero is absent.
            if (isExported && symbol.st_name != 0 && nameOffset < file.size())
                names.emplace_back (file.data() + nameOffset,
                                    ::strnlen (file.data() + nameOffset, file.size() - nameOffset));
        }
    }

    if (names.empty())
        error = "no exported symbols found";

    return names;
}
