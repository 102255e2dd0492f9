#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace receiver
{

/**
    Writes one float32 WAV file (WAVE_FORMAT_IEEE_FLOAT, with the 'fact' chunk that non-PCM WAVs
    require) from planar blocks, interleaving them.

    The header is written at open() with zero sizes and rewritten by updateHeader() and close(),
    so calling updateHeader() now and then keeps a file that is still growing readable.

    Not thread-safe. Errors are reported by the return values and getError(); after a failed
    write the file stays open so that close() can still fix its header.
*/
class WavWriter
{
public:
    WavWriter() = default;
    ~WavWriter();

    WavWriter (const WavWriter&) = delete;
    WavWriter& operator= (const WavWriter&) = delete;

    /** Creates the file, replacing one of the same name, and writes the header of an empty stream.
        Closes any file this writer had open first.
    */
    bool open (const std::string& path, int numChannels, uint32_t sampleRate);

    /** Appends numSamples sample frames given as numChannels planar channels of numSamples floats each. */
    bool writePlanar (const float* planar, uint32_t numSamples);

    /** Writes the current sizes into the header; does nothing if they have not changed. */
    bool updateHeader();

    /** Updates the header and closes the file. Returns false if either failed; does nothing when closed. */
    bool close();

    /** True if numSamples more sample frames keep the file within the 32-bit sizes of a RIFF file. */
    bool hasRoomFor (uint32_t numSamples) const noexcept;

    bool isOpen() const noexcept { return fd >= 0; }
    int getNumChannels() const noexcept { return numChannels; }
    uint32_t getSampleRate() const noexcept { return sampleRate; }
    uint64_t getNumSampleFrames() const noexcept { return dataBytes / bytesPerFrame(); }
    const std::string& getPath() const noexcept { return path; }
    const std::string& getError() const noexcept { return error; }

    /** RIFF header, 'fmt ' chunk with its 18-byte WAVEFORMATEX body, 'fact' chunk, 'data' chunk header. */
    static constexpr size_t headerSize = 12 + (8 + 18) + (8 + 4) + 8;

private:
    //==============================================================================
    uint64_t bytesPerFrame() const noexcept { return 4u * (uint64_t) (numChannels > 0 ? numChannels : 1); }
    void makeHeader (unsigned char* header) const noexcept;
    bool fail (const std::string& what);
    bool writeAll (const unsigned char* data, size_t size);

    /** Writes at an offset and leaves the file offset where it was, at the end of the data. */
    long writeAt (const unsigned char* data, size_t size, uint64_t offset);

    int fd = -1;
    int numChannels = 0;
    uint32_t sampleRate = 0;
    uint64_t dataBytes = 0;
    bool headerIsCurrent = true;
    std::string path, error;
    std::vector<unsigned char> scratch;
};

} // namespace receiver
