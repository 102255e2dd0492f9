/*
 * Turns planar float blocks into an interleaved float32 WAV file through raw file descriptor
 * calls. A placeholder header goes out first, blocks are appended behind it, and the header is
 * later rewritten in place from the running byte count. Appends rely on the descriptor's own
 * offset staying at the end of the data, so header rewrites must not move it. Failures go through
 * one helper that stores a message prefixed with the path and returns false.
 */
#include "WavWriter.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace receiver
{

namespace
{
    constexpr uint16_t waveFormatIeeeFloat = 3;

    // Takes the pointer by reference and advances it, so successive puts lay fields out back to
    // back. Only the low 16 bits of value are stored.
    void putU16 (unsigned char*& p, uint32_t value) noexcept
    {
        *p++ = (unsigned char) value;
        *p++ = (unsigned char) (value >> 8);
    }

    void putU32 (unsigned char*& p, uint32_t value) noexcept
    {
        for (int i = 0; i < 4; ++i)
            *p++ = (unsigned char) (value >> (8 * i));
    }

    void putTag (unsigned char*& p, const char* tag) noexcept
    {
        // Copies exactly four characters, leaving out the terminating null, so "fmt " needs its
        // trailing space.
        std::memcpy (p, tag, 4);
        p += 4;
    }

    // Copies the bits rather than converting the number: 1.0f gives 0x3F800000, which putU32
    // stores as 00 00 80 3F.
    uint32_t floatBits (float value) noexcept
    {
        uint32_t bits;
        std::memcpy (&bits, &value, 4);
        return bits;
    }
}

WavWriter::~WavWriter() { close(); }

bool WavWriter::open (const std::string& filePath, int channels, uint32_t rate)
{
    close();

    // Set before the format check because fail() puts the path into its message.
    path = filePath;
    numChannels = channels;
    sampleRate = rate;
    dataBytes = 0;
    error.clear();

    // The header holds the channel count in 16 bits. Refusing here, before the file is opened,
    // leaves an existing file of that name untouched.
    if (channels < 1 || channels > 0xFFFF || rate == 0)
        return fail ("unsupported format: " + std::to_string (channels) + " channels at " + std::to_string (rate)
                     + " Hz");

#if defined(_WIN32)
    // Binary, or every 0x0A byte of the audio would gain a 0x0D in front of it.
    fd = ::_open (path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, 0644);
#else
    fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
#endif

    if (fd < 0)
        return fail ("cannot create: " + std::string (std::strerror (errno)));

    unsigned char header[headerSize];
    makeHeader (header);
    headerIsCurrent = true;
    return writeAll (header, headerSize);
}

bool WavWriter::hasRoomFor (uint32_t numSamples) const noexcept
{
    // The RIFF size field counts everything after its own 8 bytes and must fit in 32 bits.
    return headerSize - 8 + dataBytes + (uint64_t) numSamples * bytesPerFrame() <= 0xFFFFFFFFu;
}

bool WavWriter::writePlanar (const float* planar, uint32_t numSamples)
{
    if (! isOpen())
        return fail ("not open");

    if (! hasRoomFor (numSamples))
        return fail ("the file would exceed the 4 GiB that a WAV file can hold");

    // With 2 channels of 512 samples, frame 3 takes planar[3] and planar[515] and fills bytes 24
    // to 31 of scratch.
    const auto frameBytes = (size_t) bytesPerFrame();
    scratch.resize ((size_t) numSamples * frameBytes);
    auto* out = scratch.data();

    // WAV data is interleaved little-endian, whatever the host's byte order.
    for (uint32_t i = 0; i < numSamples; ++i)
        for (int ch = 0; ch < numChannels; ++ch)
            putU32 (out, floatBits (planar[(size_t) ch * numSamples + i]));

    if (! writeAll (scratch.data(), scratch.size()))
        return false;

    dataBytes += scratch.size();
    // An empty block changes no size, so it leaves the flag as it was.
    headerIsCurrent = scratch.empty() && headerIsCurrent;
    return true;
}

bool WavWriter::updateHeader()
{
    if (! isOpen())
        return false;

    if (headerIsCurrent)
        return true;

    unsigned char header[headerSize];
    makeHeader (header);

    // The file offset stays at the end of the data, where the next block goes.
    size_t done = 0;

    // A write may be partial, so done serves as both the position in the header and the offset in
    // the file.
    while (done < headerSize)
    {
        const auto written = writeAt (header + done, headerSize - done, done);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return fail ("cannot update the header: "
                         + std::string (written < 0 ? std::strerror (errno) : "nothing written"));

        done += (size_t) written;
    }

    headerIsCurrent = true;
    return true;
}

void WavWriter::makeHeader (unsigned char* header) const noexcept
{
    const auto blockAlign = (uint32_t) bytesPerFrame();
    auto* p = header;

    putTag (p, "RIFF");
    // For 512 stereo frames dataBytes is 4096, so this field is 4146, the 'fact' count 512 and the
    // 'data' size 4096.
    putU32 (p, (uint32_t) (headerSize - 8 + dataBytes));
    putTag (p, "WAVE");

    putTag (p, "fmt ");
    putU32 (p, 18);
    putU16 (p, waveFormatIeeeFloat);
    putU16 (p, (uint32_t) numChannels);
    putU32 (p, sampleRate);
    putU32 (p, sampleRate * blockAlign);
    putU16 (p, blockAlign);
    putU16 (p, 32);
    putU16 (p, 0); // cbSize: no extension

    putTag (p, "fact");
    putU32 (p, 4);
    putU32 (p, (uint32_t) getNumSampleFrames());

    putTag (p, "data");
    putU32 (p, (uint32_t) dataBytes);
}

bool WavWriter::close()
{
    if (! isOpen())
        return true;

    // The header needs the open descriptor, so it comes first; the descriptor is closed even if
    // that update failed.
    const bool headerOk = updateHeader();
    const bool closeOk = ::close (fd) == 0 || errno == EINTR;
    fd = -1;

    if (! closeOk)
        return fail ("cannot close: " + std::string (std::strerror (errno)));

    return headerOk;
}

long WavWriter::writeAt (const unsigned char* data, size_t size, uint64_t offset)
{
#if defined(_WIN32)
    // No pwrite: seek there and back. Only the receiver's one thread touches the file.
    const auto end = ::_lseeki64 (fd, 0, SEEK_CUR);

    if (end < 0 || ::_lseeki64 (fd, (long long) offset, SEEK_SET) < 0)
        return -1;

    const auto written = ::_write (fd, data, (unsigned int) size);
    // The seek back may overwrite errno, which updateHeader() reads to decide whether to retry.
    const auto savedErrno = errno;

    if (::_lseeki64 (fd, end, SEEK_SET) < 0)
        return -1;

    errno = savedErrno;
    return written;
#else
    return (long) ::pwrite (fd, data, size, (off_t) offset);
#endif
}

bool WavWriter::writeAll (const unsigned char* data, size_t size)
{
    while (size > 0)
    {
        const auto written = ::write (fd, data, size);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return fail ("cannot write: " + std::string (written < 0 ? std::strerror (errno) : "nothing written"));

        data += written;
        size -= (size_t) written;
    }

    return true;
}

bool WavWriter::fail (const std::string& what)
{
    error = path + ": " + what;
    return false;
}

} // namespace receiver
