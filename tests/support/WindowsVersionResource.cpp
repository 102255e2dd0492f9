/*
 * Loads a DLL's version resource through Windows and copies its fixed version numbers and its
 * strings into a WindowsVersionResource. readBlock parses one block and tells where its children
 * start and where it ends. readWindowsVersionResource applies it to the root, then in three nested
 * loops to the root's children, their string tables and the entries. A loop moves to the next
 * sibling from the end of the current block and stops at the first one that cannot be read. Blocks
 * point into the loaded data and are valid only as long as it is.
 */
#include "WindowsVersionResource.h"

#if defined(_WIN32)
#include "Utf8Paths.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
    /** One block of the resource: a key, an optional value and the blocks inside it. Every
        block starts with its length, the length of its value and its type, then the key as
        UTF-16; the value and each child start on a 32-bit boundary.
    */
    struct Block
    {
        std::u16string key;
        const unsigned char* value = nullptr;
        std::size_t valueLength = 0; // in words for text values, in bytes otherwise
        const unsigned char* children = nullptr;
        const unsigned char* end = nullptr;
    };

    // Puts the low byte first, and reads byte by byte so that p needs no alignment.
    std::uint16_t word (const unsigned char* p) { return (std::uint16_t) (p[0] | (p[1] << 8)); }

    const unsigned char* alignTo32Bits (const unsigned char* base, const unsigned char* p)
    {
        // Rounds the offset from base, not the address: offset 38 becomes 40, and 40 stays 40.
        return base + ((std::size_t) (p - base) + 3) / 4 * 4;
    }

    bool readBlock (const unsigned char* base, const unsigned char* at, const unsigned char* limit, Block& block)
    {
        // The three 16-bit header fields take 6 bytes.
        if (limit - at < 6)
            return false;

        const auto length = word (at);

        // Refusing lengths below 6 also keeps the callers' loops moving: a block of length 0 would
        // send them back to the same place.
        if (length < 6 || at + length > limit)
            return false;

        block.end = at + length;
        block.valueLength = word (at + 2);
        block.key.clear();

        auto* p = at + 6;

        for (; p + 1 < block.end && word (p) != 0; p += 2)
            block.key.push_back ((char16_t) word (p));

        // p stands on the key's closing zero and the 2 steps over it. For the 15 characters of
        // VS_VERSION_INFO that gives 6 + 30 + 2 = 38, so the value starts at offset 40.
        p = alignTo32Bits (base, p + 2);
        block.value = p;

        // Type 1 marks text, whose length counts 16-bit words: a length of 5 takes 10 bytes.
        const auto valueBytes = word (at + 4) == 1 ? block.valueLength * 2 : block.valueLength;
        // Rounding up can pass the end of the block. The limit makes children equal to end for a
        // block without any, so a loop over them does not run.
        block.children = std::min (alignTo32Bits (base, p + valueBytes), block.end);
        return true;
    }

    std::string toUtf8 (const std::u16string& text)
    {
        std::string result;

        // Only ASCII is kept. Any other UTF-16 unit becomes a question mark, so a character stored
        // as a surrogate pair gives two.
        for (auto c : text)
            result.push_back (c < 0x80 ? (char) c : '?');

        return result;
    }

    std::u16string textValue (const Block& block)
    {
        std::u16string text;

        for (std::size_t i = 0; i < block.valueLength; ++i)
        {
            const auto c = word (block.value + i * 2);

            // Stops at the closing zero when the stored length counts it, so it does not end up in
            // the string.
            if (c == 0)
                break;

            text.push_back ((char16_t) c);
        }

        return text;
    }
}

bool readWindowsVersionResource (const std::string& libraryPath, WindowsVersionResource& resource, std::string& error)
{
    const auto path = utf8ToWide (libraryPath);
    DWORD ignored = 0;
    const auto size = ::GetFileVersionInfoSizeW (path.c_str(), &ignored);

    if (size == 0)
        return (error = "no version resource (error " + std::to_string (::GetLastError()) + ")"), false;

    std::vector<unsigned char> data (size);

    if (! ::GetFileVersionInfoW (path.c_str(), 0, size, data.data()))
        return (error = "GetFileVersionInfo failed"), false;

    const auto* base = data.data();
    Block root;

    // The root's value is binary, so its length is in bytes. One declared shorter than the
    // structure copied below is refused.
    if (! readBlock (base, base, base + data.size(), root) || root.key != u"VS_VERSION_INFO"
        || root.valueLength < sizeof (VS_FIXEDFILEINFO))
        return (error = "no VS_VERSION_INFO block"), false;

    VS_FIXEDFILEINFO fixed {};
    std::memcpy (&fixed, root.value, sizeof (fixed));

    if (fixed.dwSignature != 0xFEEF04BD)
        return (error = "bad fixed file info signature"), false;

    resource.fileVersionMS = fixed.dwFileVersionMS;
    resource.fileVersionLS = fixed.dwFileVersionLS;
    resource.productVersionMS = fixed.dwProductVersionMS;
    resource.productVersionLS = fixed.dwProductVersionLS;
    resource.fileType = fixed.dwFileType;

    Block info;

    for (auto* at = root.children; at < root.end && readBlock (base, at, root.end, info);
         at = alignTo32Bits (base, info.end))
    {
        // Other children of the root, such as VarFileInfo, hold no string tables.
        if (info.key != u"StringFileInfo")
            continue;

        Block table;

        for (auto* t = info.children; t < info.end && readBlock (base, t, info.end, table);
             t = alignTo32Bits (base, table.end))
        {
            // Creates the table even if it has no entries. Tables with the same key are merged,
            // and a repeated entry name keeps the last value.
            auto& entries = resource.stringTables[toUtf8 (table.key)];
            Block entry;

            for (auto* e = table.children; e < table.end && readBlock (base, e, table.end, entry);
                 e = alignTo32Bits (base, entry.end))
                entries[toUtf8 (entry.key)] = toUtf8 (textValue (entry));
        }
    }

    return true;
}
#endif
