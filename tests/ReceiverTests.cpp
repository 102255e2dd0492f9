// Tests of the loopback receiver: the strict frame reader and the WAV writer on their own, then
// the built tambrello-receiver program driven over real loopback sockets.
//
// Frames are built here by a small encoder of their own, written from the wire layout, and WAV
// files are read back by an independent chunk parser.

#include "support/BuiltPrograms.h"
#include "FrameReader.h"
#include "SampleRates.h"
#include "WavWriter.h"
#include "WireFormat.h"

#include "support/ChildProcess.h"
#include "support/FloatWav.h"
#include "support/TemporaryFolder.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

    using Bytes = std::vector<unsigned char>;
    using receiver::AudioFrame;
    using receiver::FrameReader;
    namespace fs = std::filesystem;

    //==============================================================================
    // Little-endian helpers and an independent encoder for test frames.

    void putU16 (Bytes& out, uint32_t value)
    {
        // Keeps the low 16 bits and drops the rest without complaint: 70000 is written as 4464.
        out.push_back ((unsigned char) value);
        out.push_back ((unsigned char) (value >> 8));
    }

    // Low byte first, so 0xF2B49E2C goes out as 2C 9E B4 F2.
    void putU32 (Bytes& out, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back ((unsigned char) (value >> (8 * i)));
    }

    void putFloat (Bytes& out, float value)
    {
        // Copying the bytes keeps the exact bit pattern and is the well-defined way to read a
        // float as an integer.
        uint32_t bits;
        std::memcpy (&bits, &value, 4);
        putU32 (out, bits);
    }

    // Overwrites four bytes in place without changing the length; the caller must make sure that
    // offset + 4 lies within the vector.
    void setU32 (Bytes& bytes, size_t offset, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes[offset + (size_t) i] = (unsigned char) (value >> (8 * i));
    }

    /** Planar test audio: channel after channel, distinct for every (seed, channel, index). */
    std::vector<float> makeSamples (int numChannels, uint32_t numSamples, uint32_t seed)
    {
        // One generator runs on through the channels, so they differ from each other, and the same
        // seed repeats the same audio. Zero samples give an empty vector.
        std::vector<float> samples ((size_t) numChannels * numSamples);
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> level (-1.0f, 1.0f);

        for (auto& sample : samples)
            sample = level (random);

        return samples;
    }

    // Holds one audio block with the rule that samples has numChannels * numSamples entries, which
    // encode and interleave rely on.
    struct Block
    {
        int numChannels = 2;
        uint32_t numSamples = 0;
        // The rate as the 16-bit wire field holds it, so higher rates must be given wrapped: 96000
        // becomes 30464.
        uint16_t rateField = 48000;
        std::vector<float> samples; // planar

        Block (int channels, uint32_t samplesPerChannel, uint16_t rate, uint32_t seed)
            : numChannels (channels),
              numSamples (samplesPerChannel),
              rateField (rate),
              samples (makeSamples (channels, samplesPerChannel, seed))
        {}
    };

    /** The frame as the plug-in sends it: header, audio message, planar float32 samples. */
    Bytes encode (const Block& block)
    {
        // The layout is 4 bytes of magic, 4 bytes of size and then the message, whose header is 1
        // + 1 + 2 + 2 + 8 = 14 bytes. The offsets patched in the broken frames further down count
        // from the start of the magic.
        Bytes frame;
        putU32 (frame, 0xF2B49E2Cu);
        // The size covers the message but not the 8 bytes before it: stereo with 512 samples gives
        // 14 + 4 * 1024 = 4110, in a frame of 4118 bytes.
        putU32 (frame, (uint32_t) (14 + 4 * block.samples.size()));
        frame.push_back (0xB0);
        frame.push_back ((unsigned char) block.numChannels);
        // The field has 16 bits, so a block of 66048 samples is announced as 512; the true length
        // follows from the size.
        putU16 (frame, block.numSamples % 65536);
        putU16 (frame, block.rateField);
        frame.insert (frame.end(), 8, 0);

        for (auto sample : block.samples)
            putFloat (frame, sample);

        return frame;
    }

    /** A frame without channels: the plug-in still sends the block length modulo 65536. */
    Bytes encodeEmpty (uint16_t numSamplesField, uint16_t rateField)
    {
        Bytes frame;
        putU32 (frame, 0xF2B49E2Cu);
        putU32 (frame, 14);
        frame.push_back (0xB0);
        frame.push_back (0);
        putU16 (frame, numSamplesField);
        putU16 (frame, rateField);
        frame.insert (frame.end(), 8, 0);
        return frame;
    }

    // Returns a new vector, and the braced list holds copies, so a stream can be passed in and
    // assigned the result in one statement.
    Bytes concat (std::initializer_list<Bytes> parts)
    {
        Bytes all;

        for (auto& part : parts)
            all.insert (all.end(), part.begin(), part.end());

        return all;
    }

    /** Interleaves blocks of one format the way a WAV file holds them. */
    std::vector<float> interleave (const std::vector<Block>& blocks)
    {
        // Two channels stored as L0 L1 L2 R0 R1 R2 come out as L0 R0 L1 R1 L2 R2. Blocks are
        // appended one after the other, so they need the same channel count to form one sensible
        // file.
        std::vector<float> out;

        for (auto& block : blocks)
            for (uint32_t i = 0; i < block.numSamples; ++i)
                for (int ch = 0; ch < block.numChannels; ++ch)
                    out.push_back (block.samples[(size_t) ch * block.numSamples + i]);

        return out;
    }

    void expectSameBits (const std::vector<float>& actual, const std::vector<float>& expected)
    {
        // The sizes are compared first because the loop indexes both vectors. A failing ASSERT
        // leaves only this helper, and the calling test goes on.
        ASSERT_EQ (actual.size(), expected.size());

        for (size_t i = 0; i < actual.size(); ++i)
            ASSERT_TRUE (sameBits (actual[i], expected[i])) << "at sample " << i;
    }

    //==============================================================================
    // Feeding a reader in different piece sizes.

    enum class Pieces
    {
        whole,
        byteByByte,
        randomSizes
    };

    // These words become part of test names, so they must stay free of spaces and punctuation.
    const char* toString (Pieces pieces)
    {
        switch (pieces)
        {
            case Pieces::whole:       return "Whole";
            case Pieces::byteByByte:  return "ByteByByte";
            case Pieces::randomSizes: return "RandomSizes";
        }

        return "?";
    }

    // Owns a copy of the samples, so a test can compare them after the reader has moved on or been
    // fed more bytes.
    struct ReceivedFrame
    {
        int numChannels;
        uint32_t numSamples;
        // The raw wire fields, kept beside the derived length: a block of 65536 samples has
        // numSamples 65536 and numSamplesField 0.
        uint16_t numSamplesField, sampleRateField;
        std::vector<float> samples;
    };

    /** Feeds bytes in the given pieces; returns the frames delivered and whether the reader still accepts
        the stream. */
    bool feed (FrameReader& reader, const Bytes& bytes, Pieces pieces, std::vector<ReceivedFrame>& frames)
    {
        const auto onFrame = [&frames] (const AudioFrame& frame) {
            frames.push_back (
                { frame.numChannels, frame.numSamples, frame.numSamplesField, frame.sampleRateField,
                  std::vector<float> (frame.samples, frame.samples + (size_t) frame.numChannels * frame.numSamples) });
        };

        // The fixed seed makes the random cuts the same in each run.
        std::mt19937 random (1234);
        std::uniform_int_distribution<size_t> pieceSize (1, 3000);
        size_t offset = 0;
        bool ok = true;

        while (offset < bytes.size())
        {
            // A whole stream takes one pass. For random sizes the minimum keeps the last piece
            // from reading past the end.
            const size_t size = pieces == Pieces::whole        ? bytes.size()
                                : pieces == Pieces::byteByByte ? 1
                                                               : std::min (pieceSize (random), bytes.size() - offset);
            // Feeding goes on after an error and only the last answer is returned. That works
            // because a failed reader has to keep refusing, so an early error still shows at the
            // end.
            ok = reader.feed (bytes.data() + offset, size, onFrame);
            offset += size;
        }

        return ok;
    }

    //==============================================================================
    // Frame reader: valid frames.

    struct GoodFrameCase
    {
        const char* name;
        int numChannels;
        uint32_t numSamples;
        uint16_t rateField;
    };

    // Rates are stored wrapped, as 88200 - 65536 = 22664. The last row has 2097152 mono samples,
    // which make a message of 14 + 4 * 2097152 = 8388622 bytes, exactly the largest size the
    // reader accepts. Rows without samples still have channels, so they differ from the frame
    // without channels tested separately.
    const GoodFrameCase goodFrames[] = {
        { "Mono256", 1, 256, 44100 },
        { "Stereo512", 2, 512, 48000 },
        { "StereoNoSamples", 2, 0, 48000 },
        { "MonoNoSamples", 1, 0, 96000 % 65536 },
        { "StereoOddLength", 2, 1, 44100 },
        { "Stereo65536", 2, 65536, 48000 }, // numSamples field wraps to 0
        { "StereoOver65536", 2, 65536 + 512, 88200 % 65536 },
        { "MonoLargestAccepted", 1, 2u << 20, 48000 }, // mono at the size bound
    };

    // Readable parameter names in test listings, instead of the bytes of each row.
    void PrintTo (const GoodFrameCase& row, std::ostream* os) { *os << row.name; }
    // GoogleTest finds this overload through the argument's namespace, so it has to stay in the
    // namespace of Pieces.
    void PrintTo (Pieces pieces, std::ostream* os) { *os << toString (pieces); }

    // Combines the eight rows with three ways of cutting the bytes, which makes 24 tests.
    class FrameReaderGoodFrames : public ::testing::TestWithParam<std::tuple<GoodFrameCase, Pieces>>
    {};

    TEST_P (FrameReaderGoodFrames, DeliversTheFrameWithItsSamples)
    {
        const auto [row, pieces] = GetParam();

        const Block block (row.numChannels, row.numSamples, row.rateField, 7);
        const auto bytes = encode (block);

        FrameReader reader;
        std::vector<ReceivedFrame> frames;

        ASSERT_TRUE (feed (reader, bytes, pieces, frames)) << reader.getError();
        ASSERT_EQ (frames.size(), 1u);
        EXPECT_EQ (frames[0].numChannels, row.numChannels);
        // The reader has to derive this from the message size, as the field cannot hold it: for
        // 65536 stereo samples, (524302 - 14) / 8 = 65536.
        EXPECT_EQ (frames[0].numSamples, row.numSamples);
        EXPECT_EQ (frames[0].numSamplesField, row.numSamples % 65536);
        EXPECT_EQ (frames[0].sampleRateField, row.rateField);
        expectSameBits (frames[0].samples, block.samples);
        // After the last byte of a frame the reader must be waiting for a new one, not holding the
        // old one open.
        EXPECT_FALSE (reader.isInsideFrame());
        EXPECT_EQ (reader.getNumFrames(), 1u);
    }

    INSTANTIATE_TEST_SUITE_P (Table, FrameReaderGoodFrames,
                              ::testing::Combine (::testing::ValuesIn (goodFrames),
                                                  ::testing::Values (Pieces::whole, Pieces::byteByByte,
                                                                     Pieces::randomSizes)),
                              [] (const auto& row) {
                                  // Gives names such as Stereo512_ByteByByte.
                                  return std::string (std::get<0> (row.param).name) + "_"
                                         + toString (std::get<1> (row.param));
                              });

    TEST (FrameReader, FrameWithoutChannelsCarriesOnlyItsFields)
    {
        FrameReader reader;
        std::vector<ReceivedFrame> frames;

        ASSERT_TRUE (feed (reader, encodeEmpty (512, 48000), Pieces::byteByByte, frames)) << reader.getError();
        ASSERT_EQ (frames.size(), 1u);
        EXPECT_EQ (frames[0].numChannels, 0);
        // With no channels the size says nothing about a length, so the derived count is 0, while
        // the announced 512 is still passed on in the field.
        EXPECT_EQ (frames[0].numSamples, 0u);
        EXPECT_EQ (frames[0].numSamplesField, 512);
        EXPECT_EQ (frames[0].sampleRateField, 48000);
    }

    TEST (FrameReader, StreamOfMixedFramesArrivesInOrderWhateverThePieces)
    {
        // Mixes channel counts, rates, an empty block and one of 70000 samples, whose field wraps
        // to 4464, so anything carried over from one frame to the next would show.
        const std::vector<Block> blocks {
            { 2, 512, 48000, 1 }, { 1, 100, 44100, 2 }, { 2, 0, 48000, 3 }, { 2, 70000, 30464, 4 }, { 1, 3, 48000, 5 }
        };
        Bytes stream;

        for (auto& block : blocks)
            stream = concat ({ stream, encode (block) });

        stream = concat ({ stream, encodeEmpty (9, 48000) });

        for (auto pieces : { Pieces::whole, Pieces::byteByByte, Pieces::randomSizes })
        {
            SCOPED_TRACE (toString (pieces));
            FrameReader reader;
            std::vector<ReceivedFrame> frames;

            ASSERT_TRUE (feed (reader, stream, pieces, frames)) << reader.getError();
            ASSERT_EQ (frames.size(), blocks.size() + 1);

            for (size_t i = 0; i < blocks.size(); ++i)
            {
                EXPECT_EQ (frames[i].numChannels, blocks[i].numChannels);
                EXPECT_EQ (frames[i].sampleRateField, blocks[i].rateField);
                expectSameBits (frames[i].samples, blocks[i].samples);
            }

            EXPECT_EQ (frames.back().numChannels, 0);
            // After a complete frame the start moves to where the next one would begin, which here
            // is the end of the stream.
            EXPECT_EQ (reader.getFrameStart(), stream.size());
        }
    }

    TEST (FrameReader, ReportsHowMuchOfAnIncompleteFrameArrived)
    {
        const auto bytes = encode ({ 1, 256, 48000, 1 }); // 8 + 1038 bytes
        FrameReader reader;

        // Four bytes of magic and the first byte of the size. No frame can be complete yet, so no
        // callback is given.
        ASSERT_TRUE (reader.feed (bytes.data(), 5, {}));
        EXPECT_TRUE (reader.isInsideFrame());
        EXPECT_EQ (reader.getFrameBytesRead(), 5u);
        EXPECT_EQ (reader.getFrameBytesExpected(), 0u) << "the size field is not complete yet";

        ASSERT_TRUE (reader.feed (bytes.data() + 5, 95, {}));
        // The count runs over the calls, 5 + 95, and includes the 8 bytes in front of the message.
        EXPECT_EQ (reader.getFrameBytesRead(), 100u);
        // Known once the size field is in: 8 + 14 + 4 * 256 = 1046.
        EXPECT_EQ (reader.getFrameBytesExpected(), 1046u);

        int delivered = 0;
        ASSERT_TRUE (reader.feed (bytes.data() + 100, bytes.size() - 100, [&] (const AudioFrame&) { ++delivered; }));
        EXPECT_EQ (delivered, 1);
        EXPECT_FALSE (reader.isInsideFrame());
    }

    //==============================================================================
    // Frame reader: broken frames.

    struct BadFrameCase
    {
        const char* name;
        // A function rather than the bytes, so a frame is built when its test runs.
        std::function<Bytes()> makeBytes;
        // Matched as a part of the reader's message, so a row may give only the piece that
        // identifies the error.
        const char* expectedError;
        // Counted from the first byte of the magic: the message type sits at offset 8, so 9 bytes
        // must be enough to refuse it.
        size_t detectedAfter; // bytes of the bad frame that must suffice to detect the error
    };

    Bytes stereo512() { return encode ({ 2, 512, 48000, 3 }); }

    // Takes the frame by value and changes the copy. The offset includes the 8 bytes before the
    // message, so offset 14 is byte 6 of the message.
    Bytes patched (Bytes bytes, size_t offset, unsigned char value)
    {
        bytes[offset] = value;
        return bytes;
    }

    // Changes only the announced size, at offset 4, and leaves the payload as it was, so the two
    // disagree.
    Bytes withSize (Bytes bytes, uint32_t size)
    {
        setU32 (bytes, 4, size);
        return bytes;
    }

    // The rows follow the order of the fields in a frame, and each one breaks what the reader can
    // check at that point. In NumSamplesFieldWrong the low byte of 512, 0x0200, becomes 0xFF,
    // which makes 0x02FF = 767. In SizeNotWholeSamples 4 payload bytes remain, while one sample
    // for each of two channels needs 8.
    const BadFrameCase badFrames[] = {
        { "BadMagic",
          [] {
        auto b = stereo512();
        setU32 (b, 0, 0xDEADBEEF);
        return b;
    }, "bad magic 0xDEADBEEF (expected 0xF2B49E2C)", 4 },
        { "MagicBigEndian",
          [] {
        // Written low byte first, this value puts F2 B4 9E 2C on the wire, the magic as a sender
        // with the opposite byte order would send it.
        auto b = stereo512();
        setU32 (b, 0, 0x2C9EB4F2);
        return b;
    }, "bad magic 0x2C9EB4F2", 4 },
        { "TextInsteadOfFrame",
          [] {
        const std::string t = "GET / HTTP/1.1\r\n\r\n";
        return Bytes (t.begin(), t.end());
    }, "bad magic", 4 },
        { "SizeBelowHeader", [] { return withSize (stereo512(), 13); },
          "message size 13 is shorter than the 14-byte audio message header", 8 },
        { "SizeHuge", [] { return withSize (stereo512(), 0xFFFFFFFF); },
          "message size 4294967295 exceeds the limit of 8388622 bytes", 8 },
        { "SizeJustOverBound", [] { return withSize (stereo512(), receiver::wire::maxMessageSize + 1); },
          "exceeds the limit", 8 },
        { "BadMessageType", [] { return patched (stereo512(), 8, 0xB1); }, "bad message type 0xB1 (expected 0xB0)", 9 },
        { "ThreeChannels", [] { return patched (stereo512(), 9, 3); }, "bad channel count 3 (at most 2)", 10 },
        { "SizeNotWholeSamples", [] { return withSize (stereo512(), 14 + 4); },
          "message size 18 does not hold whole samples for 2 channel(s)", 10 },
        { "NoChannelsWithPayload", [] { return withSize (encodeEmpty (0, 48000), 18); },
          "message without channels has size 18 (expected 14)", 10 },
        { "NumSamplesFieldWrong", [] { return patched (stereo512(), 10, 0xFF); },
          "numSamples field 767 does not match the 512 samples per channel that the size implies", 12 },
        { "SizeTooLargeForBlock",
          [] {
        // The size now implies 513 samples per channel while the field still says 512, the reverse
        // of a wrong field with a right size.
        auto b = stereo512();
        setU32 (b, 4, 14 + 4 * 2 * 513);
        return b;
    }, "numSamples field 512 does not match the 513 samples", 12 },
        { "ReservedFirstByte", [] { return patched (stereo512(), 14, 0x01); },
          "reserved byte 6 of the message is 0x01 (must be zero)", 15 },
        { "ReservedLastByte", [] { return patched (stereo512(), 21, 0x80); }, "reserved byte 13 of the message is 0x80",
          22 },
    };

    void PrintTo (const BadFrameCase& row, std::ostream* os) { *os << row.name; }

    class FrameReaderBadFrames : public ::testing::TestWithParam<BadFrameCase>
    {};

    TEST_P (FrameReaderBadFrames, FailsWithAClearReasonAsSoonAsTheFieldIsIn)
    {
        const auto& row = GetParam();
        // A correct frame of 86 bytes, placed on both sides of the broken one: the first must be
        // delivered, the second must not.
        const auto good = encode ({ 1, 16, 48000, 9 });
        const auto bad = row.makeBytes();

        for (auto pieces : { Pieces::whole, Pieces::byteByByte })
        {
            SCOPED_TRACE (toString (pieces));
            FrameReader reader;
            std::vector<ReceivedFrame> frames;

            EXPECT_FALSE (feed (reader, concat ({ good, bad, good }), pieces, frames));
            EXPECT_EQ (frames.size(), 1u) << "the good frame before the bad one still counts, nothing after it does";
            EXPECT_NE (reader.getError().find (row.expectedError), std::string::npos) << reader.getError();
            // The start stays at the broken frame, so an error can be reported with its position
            // in the stream.
            EXPECT_EQ (reader.getFrameStart(), good.size());
        }

        // Detected from the header alone: no payload has to arrive, and nothing is allocated for one.
        FrameReader reader;
        bool accepted = true;

        // Feeds single bytes and stops at the first refusal; detectedAfter is the latest point at
        // which that may happen.
        for (size_t i = 0; i < row.detectedAfter && accepted; ++i)
            accepted = reader.feed (bad.data() + i, 1, {});

        EXPECT_FALSE (accepted);
        EXPECT_TRUE (reader.hasFailed());

        int deliveredAfterFailure = 0;
        // Even a perfect frame is refused now, because after an error nothing says where the next
        // frame begins.
        EXPECT_FALSE (reader.feed (good.data(), good.size(), [&] (const AudioFrame&) { ++deliveredAfterFailure; }));
        EXPECT_EQ (deliveredAfterFailure, 0) << "a stream that lost its framing stays failed";
    }

    INSTANTIATE_TEST_SUITE_P (Table, FrameReaderBadFrames, ::testing::ValuesIn (badFrames),
                              [] (const auto& row) { return std::string (row.param.name); });

    //==============================================================================
    // Sampling rates.

    TEST (SampleRates, HighStandardRatesMapBackFromTheirWrappedField)
    {
        // A field is the rate modulo 65536: 352800 - 5 * 65536 = 25120. Rates that fit the field
        // come back unchanged, and so does 0.
        const std::pair<uint16_t, uint32_t> cases[] = {
            { 22664, 88200 },  { 30464, 96000 },  { 45328, 176400 }, { 60928, 192000 }, { 25120, 352800 },
            { 56320, 384000 }, { 50240, 705600 }, { 47104, 768000 }, { 44100, 44100 },  { 48000, 48000 },
            { 8000, 8000 },    { 32000, 32000 },  { 22050, 22050 },  { 0, 0 },
        };

        for (auto [field, rate] : cases)
            EXPECT_EQ (receiver::resolveSampleRate (field), rate) << "field " << field;
    }

    //==============================================================================
    // WAV files, read back by a parser of their own.

    void expectFloatWav (const WavFile& wav, int numChannels, uint32_t sampleRate)
    {
        // Returns from this helper when the file could not be parsed, as the fields below would
        // then mean nothing.
        ASSERT_TRUE (wav.valid) << wav.problem;
        EXPECT_EQ (wav.formatTag, 3) << "WAVE_FORMAT_IEEE_FLOAT";
        EXPECT_EQ (wav.numChannels, numChannels);
        EXPECT_EQ (wav.sampleRate, sampleRate);
        EXPECT_EQ (wav.bitsPerSample, 32);
        EXPECT_EQ (wav.blockAlign, 4 * numChannels);
        // Bytes per second are the rate times the bytes of one sample frame: 96000 * 8 = 768000
        // for stereo.
        EXPECT_EQ (wav.byteRate, sampleRate * 4 * (uint32_t) numChannels);
        EXPECT_TRUE (wav.hasFact);
        // The fact chunk counts sample frames, not single samples, so four stereo frames go with
        // eight values.
        EXPECT_EQ ((size_t) wav.factFrames * (size_t) numChannels, wav.samples.size());
    }

    TEST (WavWriter, WritesAFloatWavWithExactHeaderAndInterleavedSamples)
    {
        TemporaryFolder folder { "receiver-test" };
        const auto file = folder.path / "out.wav";
        // The rate field of these blocks is 0 because the writer gets its rate from open().
        const std::vector<Block> blocks { { 2, 3, 0, 1 }, { 2, 1, 0, 2 } };

        receiver::WavWriter writer;
        ASSERT_TRUE (writer.open (file.string(), 2, 96000)) << writer.getError();

        for (auto& block : blocks)
            ASSERT_TRUE (writer.writePlanar (block.samples.data(), block.numSamples)) << writer.getError();

        // Three and one samples per channel add up to 4, counted once for both channels.
        EXPECT_EQ (writer.getNumSampleFrames(), 4u);
        ASSERT_TRUE (writer.close()) << writer.getError();

        const auto wav = parseWav (file);
        expectFloatWav (wav, 2, 96000);
        expectSameBits (wav.samples, interleave (blocks));

        // The bytes are spelled out so that the header is checked without the parser. The RIFF
        // size is 50 + 32: 4 for WAVE, 26 for the fmt chunk, 12 for fact and 8 for the head of the
        // data chunk, then 4 frames of 8 bytes. The numbers are little-endian, so 00 77 01 00 is
        // 0x17700 = 96000.
        const Bytes expectedHeader {
            'R',  'I',  'F',  'F', 50 + 32, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 18, 0, 0, 0, 3,
            0, // WAVE_FORMAT_IEEE_FLOAT
            2,
            0, // channels
            0x00, 0x77, 0x01,
            0x00, // 96000 Hz
            0x00, 0xB8, 0x0B,
            0x00, // 768000 bytes per second
            8,    0,    32,   0,   0,
            0, // block align, bits, cbSize
            'f',  'a',  'c',  't', 4,       0, 0, 0, 4,   0,   0,   0,   'd', 'a', 't', 'a', 32, 0, 0, 0,
        };

        // Must hold before the next line, which builds a range of that length from the file's
        // bytes.
        ASSERT_GE (wav.raw.size(), expectedHeader.size());
        EXPECT_EQ (Bytes (wav.raw.begin(), wav.raw.begin() + (long) expectedHeader.size()), expectedHeader);
        EXPECT_EQ (wav.raw.size(), receiver::WavWriter::headerSize + 32);
    }

    TEST (WavWriter, HeaderIsValidWhileTheFileGrows)
    {
        TemporaryFolder folder { "receiver-test" };
        const auto file = folder.path / "growing.wav";
        const Block first { 1, 1000, 0, 3 }, second { 1, 500, 0, 4 };

        receiver::WavWriter writer;
        ASSERT_TRUE (writer.open (file.string(), 1, 44100));

        {
            // The file must already be a valid WAV without samples right after open().
            const auto empty = parseWav (file);
            expectFloatWav (empty, 1, 44100);
            EXPECT_TRUE (empty.samples.empty());
        }

        ASSERT_TRUE (writer.writePlanar (first.samples.data(), first.numSamples));
        // Brings the sizes in the header in line with the samples written so far, so that a second
        // reader can parse the file while the writer still has it open.
        ASSERT_TRUE (writer.updateHeader());
        {
            const auto partial = parseWav (file);
            expectFloatWav (partial, 1, 44100);
            expectSameBits (partial.samples, first.samples);
        }

        ASSERT_TRUE (writer.writePlanar (second.samples.data(), second.numSamples));
        // No updateHeader() comes before this, so close() itself has to account for the second
        // block.
        ASSERT_TRUE (writer.close());

        const auto complete = parseWav (file);
        expectFloatWav (complete, 1, 44100);
        expectSameBits (complete.samples, interleave ({ first, second }));
    }

    TEST (WavWriter, ReportsAFolderThatCannotTakeTheFile)
    {
        TemporaryFolder folder { "receiver-test" };
        receiver::WavWriter writer;

        // The parent folder does not exist, and the writer must report that rather than create it.
        EXPECT_FALSE (writer.open ((folder.path / "missing" / "out.wav").string(), 2, 48000));
        EXPECT_NE (writer.getError().find ("cannot create"), std::string::npos) << writer.getError();
        EXPECT_FALSE (writer.isOpen());
    }

    TEST (WavWriter, KnowsWhenTheFileWouldOutgrowRiffSizes)
    {
        TemporaryFolder folder { "receiver-test" };
        receiver::WavWriter writer;
        ASSERT_TRUE (writer.open ((folder.path / "x.wav").string(), 2, 48000));

        // 8 bytes per stereo sample frame; the RIFF size counts 50 header bytes after its own field.
        const uint32_t fitting = (uint32_t) ((0xFFFFFFFFull - 50) / 8);
        // (4294967295 - 50) / 8 gives 536870905 frames. They bring the RIFF size to 4294967290,
        // and one more frame would make it 4294967298, which no longer fits in 32 bits.
        EXPECT_TRUE (writer.hasRoomFor (fitting));
        EXPECT_FALSE (writer.hasRoomFor (fitting + 1));
    }

    //==============================================================================
    // The built program, over loopback.

    /** The receiver program as a child process, its output collected as it comes. */
    std::unique_ptr<ChildProcess> startReceiver (const std::vector<std::string>& arguments)
    {
        return std::make_unique<ChildProcess> (BuiltPrograms::receiverPath, arguments);
    }

    /** Waits for the "listening on 127.0.0.1:PORT" line, which must come first, and returns the port, or 0. */
    int waitForPort (ChildProcess& process)
    {
        const std::string prefix = "listening on 127.0.0.1:";

        // Waits for the end of the line too, since the output may arrive in parts and the port
        // could otherwise be read with digits missing.
        if (! process.waitForText (prefix) || ! process.waitForText ("\n"))
            return 0;

        const auto& out = process.outputSoFar();
        const auto start = out.find (prefix);
        EXPECT_EQ (start, 0u) << "the listening line comes first";
        // atoi stops at the line break, so the text after the port does no harm.
        return std::atoi (out.c_str() + start + prefix.size());
    }

    /** Sends the signal (if any) and waits for the program to end. */
    RunResult finish (ChildProcess& process, int signalNumber)
    {
        // Zero means that the program is expected to end on its own, as it does after a start-up
        // error or the help text.
        if (signalNumber != 0)
            process.sendSignal (signalNumber);

        return process.finish();
    }

    /** A plug-in-like client: a TCP connection to the receiver on a loopback address. */
    class Client
    {
    public:
        explicit Client (int port, const char* address = "127.0.0.1")
        {
            fd = ::socket (AF_INET, SOCK_STREAM, 0);
            sockaddr_in to {};
            to.sin_family = AF_INET;
            to.sin_port = htons ((uint16_t) port);
            ::inet_pton (AF_INET, address, &to.sin_addr);
            // Kept as a value and not asserted here, because one test expects the connection to be
            // refused.
            connected = ::connect (fd, reinterpret_cast<sockaddr*> (&to), sizeof (to)) == 0;
        }

        ~Client() { close(); }

        /** Sends bytes in pieces of varying size, as a stream may deliver them. */
        void send (const Bytes& bytes, size_t largestPiece = 7000)
        {
            // Pieces start at 1, 4, 13 and 40 bytes, so the first cuts fall inside the frame's
            // header, and none is longer than largestPiece.
            size_t offset = 0, piece = 1;

            while (offset < bytes.size())
            {
                const auto size = std::min ({ piece, largestPiece, bytes.size() - offset });
                // MSG_NOSIGNAL turns a write to a closed connection into an error return; without
                // it SIGPIPE would end the whole test program.
                const auto sent = ::send (fd, bytes.data() + offset, size, MSG_NOSIGNAL);
                ASSERT_GT (sent, 0) << std::strerror (errno);
                // The system may take fewer bytes than offered, so only those it took are counted.
                offset += (size_t) sent;
                piece = piece * 3 + 1;
            }
        }

        /** True once the receiver has closed its end (end of file or reset) within the deadline. */
        bool waitUntilClosedByPeer()
        {
            // Each look waits up to 100 ms for the socket to become readable, so no pause is needed between looks.
            const auto closedWhileLooking = [this] {
                pollfd p { fd, POLLIN, 0 };

                // A timeout and a failed poll both count as not closed yet, and the outer wait
                // looks again.
                if (::poll (&p, 1, 100) <= 0)
                    return false;

                char byte;
                const auto n = ::recv (fd, &byte, 1, 0);
                // An orderly close reads as 0 bytes. A peer that closes with unread data in its
                // socket causes a reset instead, so both count as closed.
                const auto closed = n == 0 || (n < 0 && errno == ECONNRESET);
                EXPECT_LT (n, 1) << "the receiver must never send anything";
                return closed;
            };

            return pollUntil (closedWhileLooking, processDeadline.count(), [] {});
        }

        void close()
        {
            // The descriptor is set to -1 afterwards, so the destructor does nothing when a test
            // has already closed the client.
            if (fd >= 0)
                ::close (fd);

            fd = -1;
        }

        bool connected = false;

    private:
        int fd = -1;
    };

    class ReceiverProgram : public ::testing::Test
    {
    protected:
        void start()
        {
            // Port 0 lets the system pick a free port, so tests do not compete for a fixed one.
            process = startReceiver ({ "--port", "0", "--out", folder.path.string() });
            port = waitForPort (*process);
            ASSERT_GT (port, 0) << "stdout: " << process->outputSoFar() << "\nstderr: " << process->errorSoFar();
        }

        // Also keeps the test in step with the program: once the text has been seen, the receiver
        // has got that far, and the next step can rely on it.
        void expectOutput (const std::string& text)
        {
            EXPECT_TRUE (process->waitForText (text))
                << "missing '" << text << "' in:\n"
                << process->outputSoFar() << "\nstderr: " << process->errorSoFar();
        }

        // Declared before the process, so it is destroyed after it, and the folder outlives the
        // object that runs the program writing there.
        TemporaryFolder folder { "receiver-test" };
        std::unique_ptr<ChildProcess> process;
        int port = 0;
    };

    TEST_F (ReceiverProgram, WritesEachFormatToItsOwnFileSampleExact)
    {
        start();

        // 96 kHz travels as 30464; one block is longer than 65536 samples, so its numSamples field wraps.
        const std::vector<Block> highRate {
            { 2, 512, 30464, 1 }, { 2, 100, 30464, 2 }, { 2, 65536 + 7, 30464, 3 }, { 2, 1, 30464, 4 }
        };
        // Differs from the first blocks in both channel count and rate, which has to start a
        // second file on the same connection.
        const std::vector<Block> mono { { 1, 256, 48000, 5 }, { 1, 256, 48000, 6 } };

        Bytes stream;

        for (auto& block : highRate)
            stream = concat ({ stream, encode (block) });

        // Counts as a frame and appears in the summary as one without audio, but must not add
        // samples or a file of its own.
        stream = concat ({ stream, encodeEmpty (256, 48000) });

        for (auto& block : mono)
            stream = concat ({ stream, encode (block) });

        Client client (port);
        ASSERT_TRUE (client.connected);
        expectOutput ("connection 1 opened from 127.0.0.1:");
        client.send (stream);
        client.close();

        // 4 + 1 + 2 frames. The time adds up over both rates: 66156 / 96000 + 512 / 48000 is just
        // under 0.7 s.
        expectOutput ("connection 1 closed: 7 frames, 0.7 s\n");
        // Exactly once, although four frames carry this rate.
        EXPECT_EQ (process->countInOutput ("connection 1: rate field 30464 -> 96000 Hz\n"), 1u)
            << process->outputSoFar();
        EXPECT_EQ (process->countInOutput ("connection 1: writing connection-1.wav (2 ch, 96000 Hz)\n"), 1u)
            << process->outputSoFar();
        EXPECT_EQ (process->countInOutput ("connection 1: writing connection-1-part2.wav (1 ch, 48000 Hz)\n"), 1u)
            << process->outputSoFar();

        const auto run = finish (*process, SIGINT);
        EXPECT_EQ (run.exitCode, 0) << run.err;
        EXPECT_NE (run.out.find ("stopping on SIGINT\n"), std::string::npos);
        EXPECT_NE (
            run.out.find ("connection 1 summary: 7 frames (1 without audio), 0.7 s; "
                          "connection-1.wav (2 ch, 96000 Hz), connection-1-part2.wav (1 ch, 48000 Hz); peer closed\n"),
            std::string::npos)
            << run.out;
        EXPECT_TRUE (run.err.empty()) << run.err;

        // '-' comes before '.' in byte order, so the second part is listed first.
        EXPECT_EQ (folder.listFiles(), (std::vector<std::string> { "connection-1-part2.wav", "connection-1.wav" }));

        const auto first = parseWav (folder.path / "connection-1.wav");
        expectFloatWav (first, 2, 96000);
        expectSameBits (first.samples, interleave (highRate));

        const auto second = parseWav (folder.path / "connection-1-part2.wav");
        expectFloatWav (second, 1, 48000);
        expectSameBits (second.samples, interleave (mono));
    }

    TEST_F (ReceiverProgram, FramingErrorClosesOnlyThatConnection)
    {
        start();

        // Collects what the steady connection sends before and after the other one fails; its file
        // must hold all of it without a gap.
        std::vector<Block> kept;
        Client steady (port);
        ASSERT_TRUE (steady.connected);

        for (uint32_t i = 0; i < 3; ++i)
        {
            kept.push_back ({ 2, 512, 48000, 10 + i });
            steady.send (encode (kept.back()));
        }

        // Waiting here also fixes the numbering: the steady client is connection 1 before the
        // faulty one connects.
        expectOutput ("connection 1: writing connection-1.wav (2 ch, 48000 Hz)\n");

        const Block beforeError { 1, 64, 44100, 20 };
        auto broken = encode ({ 1, 64, 44100, 21 });
        // Only the magic of the second frame is damaged, so the frame before it must still be
        // counted and saved.
        setU32 (broken, 0, 0xDEADBEEF);

        Client faulty (port);
        ASSERT_TRUE (faulty.connected);
        faulty.send (concat ({ encode (beforeError), broken }));

        // The good frame takes 8 + 14 + 4 * 64 = 278 bytes, so the broken one, the second counted
        // from 1, starts at stream byte 278.
        expectOutput (
            "connection 2 framing error: bad magic 0xDEADBEEF (expected 0xF2B49E2C) in frame 2 at stream byte 278; "
            "closed after 1 frame, 0.0 s\n");
        EXPECT_TRUE (faulty.waitUntilClosedByPeer());

        // Connects after the error and never sends, which shows that the receiver still accepts
        // clients and makes no file for a connection without audio.
        Client silent (port);
        ASSERT_TRUE (silent.connected);
        expectOutput ("connection 3 opened");

        for (uint32_t i = 0; i < 3; ++i)
        {
            kept.push_back ({ 2, 512, 48000, 30 + i });
            steady.send (encode (kept.back()));
        }

        // Six blocks of 512 samples at 48000 Hz last 0.064 s, printed as 0.1.
        expectOutput ("connection 1: 6 frames, 0.1 s, 48000 Hz, 2 ch, block 512, peak ");

        // The header is brought up to date while the file is still open.
        WavFile growing;
        sleepUntil ([&] {
            // Six stereo blocks of 512 make 6144 values. The result of the last look is kept in
            // growing, so the checks below examine the same state of the file that ended the wait.
            return (growing = parseWav (folder.path / "connection-1.wav")).samples.size() >= 6 * 512 * 2;
        }, processDeadline.count(), 50);

        expectFloatWav (growing, 2, 48000);
        expectSameBits (growing.samples, interleave (kept));

        // Connections 1 and 3 are still open here, so the program has to finish the file and write
        // summaries for connections nobody closed.
        const auto run = finish (*process, SIGINT);
        EXPECT_EQ (run.exitCode, 0) << run.err;
        EXPECT_NE (
            run.out.find ("connection 1 summary: 6 frames, 0.1 s; connection-1.wav (2 ch, 48000 Hz); open at exit\n"),
            std::string::npos)
            << run.out;
        EXPECT_NE (
            run.out.find (
                "connection 2 summary: 1 frame, 0.0 s; connection-2.wav (1 ch, 44100 Hz); framing error: bad magic"),
            std::string::npos)
            << run.out;
        EXPECT_NE (run.out.find ("connection 3 summary: 0 frames, 0.0 s; no file; open at exit\n"), std::string::npos)
            << run.out;

        EXPECT_EQ (folder.listFiles(), (std::vector<std::string> { "connection-1.wav", "connection-2.wav" }));

        const auto first = parseWav (folder.path / "connection-1.wav");
        expectFloatWav (first, 2, 48000);
        expectSameBits (first.samples, interleave (kept));

        const auto second = parseWav (folder.path / "connection-2.wav");
        expectFloatWav (second, 1, 44100);
        // The file of the failed connection ends with its last good frame.
        expectSameBits (second.samples, interleave ({ beforeError }));
    }

    TEST_F (ReceiverProgram, PeerClosingMidFrameIsReportedAndLeavesNoFile)
    {
        start();

        {
            // On Linux this address is loopback as well, so a receiver listening on all addresses
            // would accept the connection.
            Client elsewhere (port, "127.0.0.2");
            EXPECT_FALSE (elsewhere.connected) << "the receiver listens on 127.0.0.1 only";
        }

        const auto frame = encode ({ 1, 256, 48000, 1 });
        Client client (port);
        ASSERT_TRUE (client.connected);
        // The 8 bytes before the message, its 14-byte header and 78 bytes of samples. The format
        // is known by then, but without one complete frame no file may appear.
        client.send (Bytes (frame.begin(), frame.begin() + 100));
        client.close();

        expectOutput ("connection 1 closed: 0 frames, 0.0 s; incomplete frame discarded (100 of 1046 bytes)\n");

        // SIGTERM must end the program as cleanly as SIGINT does in the other tests, with a
        // summary and exit code 0.
        const auto run = finish (*process, SIGTERM);
        EXPECT_EQ (run.exitCode, 0) << run.err;
        EXPECT_NE (run.out.find ("stopping on SIGTERM\n"), std::string::npos);
        EXPECT_NE (
            run.out.find ("connection 1 summary: 0 frames, 0.0 s; no file; peer closed; incomplete frame discarded"),
            std::string::npos)
            << run.out;
        EXPECT_TRUE (folder.listFiles().empty());
    }

    //==============================================================================
    // Start-up failures: one line on stderr, a non-zero exit, no listening line.

    struct StartupFailureCase
    {
        const char* name;
        std::vector<std::string> arguments; // "{busy}" becomes a port in use, "{folder}" a temporary folder
        const char* expectedError;
        // In the table below, 1 stands for a port or folder that cannot be used and 2 for a
        // command line that cannot be understood.
        int exitCode;
    };

    void PrintTo (const StartupFailureCase& row, std::ostream* os) { *os << row.name; }

    class ReceiverStartupFailures : public ::testing::TestWithParam<StartupFailureCase>
    {};

    TEST_P (ReceiverStartupFailures, PrintOneLineAndExitNonZero)
    {
        const auto& row = GetParam();
        TemporaryFolder folder { "receiver-test" };
        // The temporary stream closes at the end of the statement, so the file is there before the
        // program starts.
        std::ofstream (folder.path / "a-file") << "x";

        // Holding a listener of our own on a port the system picked makes that port busy.
        const int busy = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        // The address still has port 0, so the system picks one, and getsockname below reads back
        // which.
        ASSERT_EQ (::bind (busy, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
        // A socket that only holds the port may not be enough; on Linux a listening one blocks a
        // second bind even when address reuse is set.
        ASSERT_EQ (::listen (busy, 1), 0);
        socklen_t length = sizeof (address);
        ::getsockname (busy, reinterpret_cast<sockaddr*> (&address), &length);

        std::vector<std::string> arguments;

        // Taken by value because the placeholders are replaced in the copy while the table stays
        // as it is.
        for (auto argument : row.arguments)
        {
            if (argument == "{busy}")
                argument = std::to_string (ntohs (address.sin_port));

            // Searched for anywhere in the argument, so "{folder}/missing" keeps its ending; the 8
            // below is the length of the placeholder.
            const auto at = argument.find ("{folder}");

            if (at != std::string::npos)
                argument.replace (at, 8, folder.path.string());

            arguments.push_back (argument);
        }

        // The busy socket is closed only after the program has ended, so the port is taken for the
        // whole attempt.
        const auto run = finish (*startReceiver (arguments), 0);
        ::close (busy);

        EXPECT_EQ (run.exitCode, row.exitCode);
        EXPECT_EQ (run.out.find ("listening"), std::string::npos) << run.out;
        EXPECT_NE (run.err.find (row.expectedError), std::string::npos) << run.err;
        // One line break means one line: neither a usage text nor a second message may follow the
        // error.
        EXPECT_EQ (std::count (run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }

    // 70000 is above the largest port, 65535. "12ab" starts with digits, so it is refused only if
    // the whole text has to be a number; that row also uses the form with an equals sign.
    const StartupFailureCase startupFailures[] = {
        { "PortInUse", { "--port", "{busy}", "--out", "{folder}" }, "cannot listen on 127.0.0.1:", 1 },
        { "MissingFolder", { "--port", "0", "--out", "{folder}/missing" }, "output folder", 1 },
        { "FolderIsAFile", { "--port", "0", "--out", "{folder}/a-file" }, "is not a folder", 1 },
        { "UnknownOption", { "--port", "0", "--verbose" }, "unknown option '--verbose'", 2 },
        { "PortOutOfRange", { "--port", "70000" }, "bad port '70000'", 2 },
        { "PortNotANumber", { "--port=12ab" }, "bad port '12ab'", 2 },
        { "MissingValue", { "--out" }, "option --out needs a value", 2 },
    };

    INSTANTIATE_TEST_SUITE_P (Table, ReceiverStartupFailures, ::testing::ValuesIn (startupFailures),
                              [] (const auto& row) { return std::string (row.param.name); });

    TEST (ReceiverUsage, HelpDescribesTheOptions)
    {
        // Asking for help is not an error: the text goes to standard output and the exit code is
        // 0.
        const auto run = finish (*startReceiver ({ "--help" }), 0);
        EXPECT_EQ (run.exitCode, 0);
        EXPECT_NE (run.out.find ("--port N"), std::string::npos) << run.out;
        EXPECT_NE (run.out.find ("--out DIR"), std::string::npos) << run.out;
    }

} // namespace
