/*
 * Keeps a byte vector and one cursor that reads, writes and seeks share, so a write followed by a
 * read continues at the end of the written bytes unless the stream is rewound or sought first.
 * Reads can be cut short or have their count misreported, as set at construction. The size calls
 * work on the vector alone and leave the cursor where it is.
 */
#include "Vst3MemoryStream.h"

#include <algorithm>
#include <cstring>

Vst3MemoryStream::Vst3MemoryStream (std::vector<char> initialContent, bool sizeable, Steinberg::int32 maxBytesPerRead,
                                    Steinberg::int32 misstatement)
    : data (std::move (initialContent)),
      isSizeable (sizeable),
      readLimit (maxBytesPerRead),
      readMisstatement (misstatement)
{}

bool Vst3MemoryStream::offersInterface (const Steinberg::TUID iid) const
{
    // Refuses just the size interface. A plug-in that asks for it then gets kNoInterface from
    // queryInterface, while IBStream is still found.
    return isSizeable || ! Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::ISizeableStream::iid.toTUID());
}

Steinberg::tresult PLUGIN_API Vst3MemoryStream::read (void* buffer, Steinberg::int32 numBytes,
                                                      Steinberg::int32* numBytesRead)
{
    if (buffer == nullptr || numBytes < 0)
        return Steinberg::kInvalidArgument;

    // A seek or a shrink can leave the cursor past the end; the difference is then negative, and
    // the clamp makes such a read return 0 bytes.
    const auto available = std::max<Steinberg::int64> (0, (Steinberg::int64) data.size() - cursor);
    auto count = (Steinberg::int32) std::min<Steinberg::int64> (numBytes, available);

    if (readLimit > 0)
        count = std::min (count, readLimit);

    if (count > 0)
        std::memcpy (buffer, data.data() + cursor, (size_t) count);

    // The cursor moves by the bytes really copied, not by the count told below, so a misstatement
    // never shifts later reads.
    cursor += count;

    // A read at the end still tells 0, so a loop that reads until nothing comes back can finish.
    // With a misstatement of 4, a read of 8 that copies 8 tells 12, which is impossible; one that
    // copies 3 tells 7, which the caller cannot detect. The flag stays set once raised.
    const auto told = count > 0 ? count + readMisstatement : count;
    impossibleCountTold = impossibleCountTold || told < 0 || told > numBytes;

    if (numBytesRead != nullptr)
        *numBytesRead = told;

    return Steinberg::kResultOk;
}

Steinberg::tresult PLUGIN_API Vst3MemoryStream::write (void* buffer, Steinberg::int32 numBytes,
                                                       Steinberg::int32* numBytesWritten)
{
    if (buffer == nullptr || numBytes < 0)
        return Steinberg::kInvalidArgument;

    const auto end = (size_t) cursor + (size_t) numBytes;

    // Writing inside the content overwrites it and keeps the tail; writing from beyond the end
    // fills the gap with zero bytes.
    if (data.size() < end)
        data.resize (end);

    std::memcpy (data.data() + cursor, buffer, (size_t) numBytes);
    cursor += numBytes;

    if (numBytesWritten != nullptr)
        *numBytesWritten = numBytes;

    return Steinberg::kResultOk;
}

Steinberg::tresult PLUGIN_API Vst3MemoryStream::seek (Steinberg::int64 pos, Steinberg::int32 mode,
                                                      Steinberg::int64* result)
{
    Steinberg::int64 target = 0;

    switch (mode)
    {
        case Steinberg::IBStream::kIBSeekSet: target = pos; break;
        case Steinberg::IBStream::kIBSeekCur: target = cursor + pos; break;
        case Steinberg::IBStream::kIBSeekEnd: target = (Steinberg::int64) data.size() + pos; break;
        default:                              return Steinberg::kInvalidArgument;
    }

    // A rejected seek leaves the cursor unchanged. There is no upper limit: a target past the end
    // is accepted.
    if (target < 0)
        return Steinberg::kInvalidArgument;

    cursor = target;

    if (result != nullptr)
        *result = cursor;

    return Steinberg::kResultTrue;
}

Steinberg::tresult PLUGIN_API Vst3MemoryStream::tell (Steinberg::int64* pos)
{
    if (pos == nullptr)
        return Steinberg::kInvalidArgument;

    *pos = cursor;
    return Steinberg::kResultTrue;
}

Steinberg::tresult PLUGIN_API Vst3MemoryStream::getStreamSize (Steinberg::int64& size)
{
    size = (Steinberg::int64) data.size();
    return Steinberg::kResultTrue;
}

Steinberg::tresult PLUGIN_API Vst3MemoryStream::setStreamSize (Steinberg::int64 size)
{
    if (size < 0)
        return Steinberg::kInvalidArgument;

    // Growing appends zero bytes, and shrinking drops the tail.
    data.resize ((size_t) size);
    return Steinberg::kResultTrue;
}
