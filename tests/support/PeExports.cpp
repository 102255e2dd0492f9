/*
 * Lists what a 64-bit Windows library exports by parsing the file's bytes, without loading it. The
 * headers are followed in file order, each giving the position of the next, up to the section
 * table. The export directory and its names are given as addresses in the loaded image, so the
 * sections must be collected before any of those can be turned into file offsets. The first check
 * that fails ends the reading with a reason in error.
 */
#include "PeExports.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace
{
    struct Section
    {
        std::uint32_t virtualAddress, virtualSize, rawOffset, rawSize;
    };

    class PeImage
    {
    public:
        explicit PeImage (std::vector<unsigned char> fileBytes) : bytes (std::move (fileBytes)) {}

        bool has (std::size_t offset, std::size_t count) const
        {
            // Subtracting after the first test avoids the sum offset + count, which could wrap
            // around for a huge count.
            return offset <= bytes.size() && count <= bytes.size() - offset;
        }

        std::uint32_t read (std::size_t offset, int size) const
        {
            // Goes from the last byte to the first, as PE numbers are little-endian: the bytes 4D
            // 5A give 0x5A4D. The range is not checked here.
            std::uint32_t value = 0;

            for (int i = size; i > 0; --i)
                value = (value << 8) | bytes[offset + (std::size_t) i - 1];

            return value;
        }

        /** The file offset of a relative virtual address, or 0 when no section holds it. */
        std::size_t fileOffset (std::uint32_t rva) const
        {
            // With a section at address 0x1000 and raw offset 0x400, the address 0x1010 gives
            // 0x410. The result can lie past the end of the file, so it needs a check before use.
            for (const auto& section : sections)
                if (rva >= section.virtualAddress
                    && rva - section.virtualAddress < std::max (section.virtualSize, section.rawSize))
                    return section.rawOffset + (rva - section.virtualAddress);

            return 0;
        }

        std::string stringAt (std::uint32_t rva) const
        {
            // Ends at a zero byte or the end of the file; an address in no section gives an empty
            // string.
            std::string text;

            for (auto offset = fileOffset (rva); offset != 0 && offset < bytes.size() && bytes[offset] != 0; ++offset)
                text.push_back ((char) bytes[offset]);

            return text;
        }

        std::vector<unsigned char> bytes;
        std::vector<Section> sections;
    };
}

bool readPeExports (const std::string& libraryPath, PeExports& exports, std::string& error)
{
    std::ifstream file (libraryPath, std::ios::binary);

    if (! file)
        return (error = "cannot open " + libraryPath), false;

    PeImage image ({ std::istreambuf_iterator<char> (file), std::istreambuf_iterator<char>() });

    if (! image.has (0, 0x40) || image.read (0, 2) != 0x5A4D)
        return (error = "no MZ header"), false;

    // The 4-byte signature and the 20-byte COFF header follow each other: with peHeader at 0x80
    // they start at 0x80 and 0x84, and the optional header at 0x98.
    const auto peHeader = (std::size_t) image.read (0x3C, 4);
    const auto coffHeader = peHeader + 4;
    const auto optionalHeader = coffHeader + 20;

    if (! image.has (peHeader, 24) || image.read (peHeader, 4) != 0x00004550)
        return (error = "no PE signature"), false;

    const auto sectionCount = image.read (coffHeader + 2, 2);
    const auto optionalHeaderSize = image.read (coffHeader + 16, 2);

    if (! image.has (optionalHeader, optionalHeaderSize) || image.read (optionalHeader, 2) != 0x20B
        || optionalHeaderSize < 112 + 8)
        return (error = "not a PE32+ image"), false;

    // The optional header varies in length, so the table is found by the size the COFF header
    // states.
    const auto sectionTable = optionalHeader + optionalHeaderSize;

    for (std::uint32_t i = 0; i < sectionCount; ++i)
    {
        const auto header = sectionTable + i * 40;

        if (! image.has (header, 40))
            return (error = "truncated section table"), false;

        image.sections.push_back ({ image.read (header + 12, 4), image.read (header + 8, 4),
                                    image.read (header + 20, 4), image.read (header + 16, 4) });
    }

    // Data directory 0 of the PE32+ optional header: the export table.
    const auto exportRva = image.read (optionalHeader + 112, 4);
    const auto directory = image.fileOffset (exportRva);

    if (exportRva == 0 || directory == 0 || ! image.has (directory, 40))
        return (error = "no export directory"), false;

    exports.moduleName = image.stringAt (image.read (directory + 12, 4));
    exports.functionCount = image.read (directory + 20, 4);

    const auto nameCount = image.read (directory + 24, 4);
    const auto nameTable = image.fileOffset (image.read (directory + 32, 4));

    // Widening the count before the multiplication keeps 0x40000000 names from wrapping to 0 bytes
    // in 32 bits. A library without names needs no table.
    if (nameCount > 0 && (nameTable == 0 || ! image.has (nameTable, (std::size_t) nameCount * 4)))
        return (error = "truncated export name table"), false;

    exports.names.clear();

    for (std::uint32_t i = 0; i < nameCount; ++i)
        exports.names.push_back (image.stringAt (image.read (nameTable + i * 4, 4)));

    return true;
}
