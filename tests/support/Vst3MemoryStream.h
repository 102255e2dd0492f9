#pragma once

#include "Vst3HostObject.h"

#include <vector>

/** A host's in-memory stream, as handed to getState, setState and setComponentState.

    Hosts differ in whether their streams tell their size: with `sizeable` false the stream
    answers only IBStream, so a plug-in has to read it to its end. And a read may return fewer
    bytes than asked, as the interface allows (a host reading from a file or a compressed
    project): with `maxBytesPerRead` above 0, no read returns more than that many. A broken host's
    stream may also tell another count than it returned: with `misstatement` not 0, each read that
    returns bytes tells that many more (fewer when negative), and a plug-in that believes it reads
    what was never written.
*/
class Vst3MemoryStream final : public Vst3HostObject<Steinberg::IBStream, Steinberg::ISizeableStream>
{
public:
    explicit Vst3MemoryStream (std::vector<char> initialContent = {}, bool sizeable = true,
                               Steinberg::int32 maxBytesPerRead = 0, Steinberg::int32 misstatement = 0);

    const std::vector<char>& getData() const noexcept { return data; }

    /** Whether a read told a count that no stream could have returned: more bytes than asked, or
        fewer than none. A plug-in can see that, and has nothing it may trust after it.
    */
    bool toldAnImpossibleCount() const noexcept { return impossibleCountTold; }
    void rewind() noexcept { cursor = 0; }

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes,
                                        Steinberg::int32* numBytesRead) override;
    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes,
                                         Steinberg::int32* numBytesWritten) override;
    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override;
    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override;

    Steinberg::tresult PLUGIN_API getStreamSize (Steinberg::int64& size) override;
    Steinberg::tresult PLUGIN_API setStreamSize (Steinberg::int64 size) override;

private:
    bool offersInterface (const Steinberg::TUID iid) const override;

    std::vector<char> data;
    Steinberg::int64 cursor = 0;
    const bool isSizeable;
    const Steinberg::int32 readLimit;
    const Steinberg::int32 readMisstatement;
    bool impossibleCountTold = false;
};
