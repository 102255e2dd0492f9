#pragma once

#include "ConnectionStatus.h"
#include "FrameReader.h"
#include "WavWriter.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace receiver
{

/**
    One plug-in connection, apart from its socket: reads its frames, writes its audio to WAV files
    and keeps its status.

    Audio goes to "connection-<id>.wav" in the output folder, created at the first frame that
    carries audio. When the channel count or the rate changes (or the file would outgrow the
    4 GiB of a WAV), that file is closed and the next part starts: "connection-<id>-part<M>.wav".

    Events ("connection 2: rate field 22664 -> 88200 Hz", "connection 3 framing error: ...") go
    to the log function, one line each, without a newline.

    Not thread-safe: used by the receiver's single event loop.
*/
class Connection
{
public:
    using EventLog = std::function<void (const std::string&)>;

    Connection (int id, std::string outputFolder, EventLog log);
    ~Connection();

    Connection (const Connection&) = delete;
    Connection& operator= (const Connection&) = delete;

    /** Handles bytes received from the peer. Returns false once the framing is broken, after
        logging the framing-error line; the caller should then close the socket.
    */
    bool receive (const void* data, size_t numBytes);

    /** Ends the connection and closes its file. Unless a framing error has already ended it,
        records the reason (may be empty) and any incomplete frame for the summary and, if announce
        is set, logs "connection <id> closed: <frames>, <seconds>; <reason>; <incomplete frame>".
    */
    void close (const std::string& reason, bool announce);

    /** Rewrites the open file's header so that it is a valid WAV up to the last block. */
    void updateFileHeader();

    /** One line about the whole connection, for the summary at exit. */
    std::string getSummary() const;

    int getId() const noexcept { return status.id; }
    bool isClosed() const noexcept { return closed; }
    ConnectionStatus& getStatus() noexcept { return status; }
    const std::vector<std::string>& getFiles() const { return files; }

private:
    //==============================================================================
    void handleFrame (const AudioFrame& frame);
    void writeAudio (const AudioFrame& frame, uint32_t rate);
    bool startNextPart (int numChannels, uint32_t rate);
    void stopSaving();
    std::string describeTotals() const;

    ConnectionStatus status;
    std::string outputFolder;
    EventLog log;

    FrameReader reader;
    WavWriter writer;
    std::vector<std::string> files; // with their format, in creation order
    bool cannotWrite = false;
    std::set<uint16_t> reportedRateFields;
    bool closed = false;
    std::string ending; // how it ended, for the summary
};

} // namespace receiver
