// tambrello-jack-player: plays a 32-bit float WAV file once into JACK input ports, for the tests
// that run a real JACK host (jalv) on the plug-in. It connects one output port per channel of the
// file to the ports named (waiting for them to appear), starts playing in the first period after all are connected, prints
// "played N samples" when the last sample has gone out, and exits.
//
//   tambrello-jack-player FILE.wav PORT...      the JACK server is JACK_DEFAULT_SERVER's
//
// A test helper: it never ships.

#include "support/FloatWav.h"

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
    struct Player
    {
        std::vector<std::vector<float>> channels;
        std::vector<jack_port_t*> ports;
        std::atomic<bool> playing { false };
        std::atomic<size_t> position { 0 };

        size_t length() const { return channels.front().size(); }
    };

    int process (jack_nframes_t numFrames, void* arg)
    {
        auto& player = *static_cast<Player*> (arg);
        const auto start = player.playing.load() ? player.position.load() : player.length();

        for (size_t c = 0; c < player.ports.size(); ++c)
        {
            auto* out = static_cast<float*> (jack_port_get_buffer (player.ports[c], numFrames));

            for (jack_nframes_t i = 0; i < numFrames; ++i)
                out[i] = start + i < player.length() ? player.channels[c][start + i] : 0.0f;
        }

        if (player.playing.load())
            player.position.store (std::min (player.length(), start + numFrames));

        return 0;
    }

    bool waitFor (const std::function<bool()>& condition)
    {
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds (60); ! condition();
             std::this_thread::sleep_for (std::chrono::milliseconds (1)))
            if (std::chrono::steady_clock::now() > end)
                return false;

        return true;
    }
}

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: tambrello-jack-player FILE.wav PORT...\n");
        return 2;
    }

    const auto audio = readFloatWav (argv[1]);

    if (! audio.has_value() || audio->numSamples() == 0 || (int) audio->channels.size() != argc - 2)
    {
        std::fprintf (stderr, "tambrello-jack-player: %s is no float WAV with one channel per port\n", argv[1]);
        return 1;
    }

    Player player;
    player.channels = audio->channels;

    jack_status_t status {};
    auto* client = jack_client_open ("tambrello-player", JackNoStartServer, &status);

    if (client == nullptr)
    {
        std::fprintf (stderr, "tambrello-jack-player: no JACK server (status 0x%x)\n", (unsigned) status);
        return 1;
    }

    for (size_t c = 0; c < player.channels.size(); ++c)
        player.ports.push_back (jack_port_register (client, ("out_" + std::to_string (c + 1)).c_str(),
                                                    JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));

    jack_set_process_callback (client, process, &player);

    if (jack_activate (client) != 0)
    {
        std::fprintf (stderr, "tambrello-jack-player: cannot activate\n");
        return 1;
    }

    for (size_t c = 0; c < player.ports.size(); ++c)
    {
        // The host may register its ports a moment after it has started.
        waitFor ([&] { return jack_port_by_name (client, argv[c + 2]) != nullptr; });

        if (jack_connect (client, jack_port_name (player.ports[c]), argv[c + 2]) != 0)
        {
            std::fprintf (stderr, "tambrello-jack-player: cannot connect to %s\n", argv[c + 2]);
            return 1;
        }
    }

    const auto allConnected = [&] {
        for (auto* port : player.ports)
            if (jack_port_connected (port) == 0)
                return false;

        return true;
    };

    if (! waitFor (allConnected))
        return 1;

    player.playing = true;

    if (! waitFor ([&] { return player.position.load() >= player.length(); }))
        return 1;

    std::printf ("played %zu samples\n", player.length());
    std::fflush (stdout);
    jack_client_close (client);
    return 0;
}
