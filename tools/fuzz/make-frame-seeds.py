#!/usr/bin/env python3
"""Writes the seed corpora of IncomingFramesFuzzer and ReceiverFuzzer (tools/fuzz/corpus/): streams of
frames as the plug-in sends them (an 8-byte header: the magic number 0xF2B49E2C and the size of
the audio message behind it, both little-endian; then the audio message: type 0xB0, channels,
samples and rate fields, 8 reserved bytes, planar float32 samples).

A fuzz input is a stream whose read sizes the fuzzer takes from the input's last bytes, so each
seed ends in a few bytes that cut it into reads."""

import os
import struct

MAGIC = 0xF2B49E2C


def frame(message):
    return struct.pack("<II", MAGIC, len(message)) + message


def audio_message(channels, samples, rate):
    body = b"".join(struct.pack("<f", 0.25 * (c + 1) * (i % 7 - 3)) for c in range(channels) for i in range(samples))
    return struct.pack("<BBHH", 0xB0, channels, samples % 65536, rate % 65536) + bytes(8) + body


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


here = os.path.dirname(os.path.abspath(__file__))
cuts = bytes([3, 1, 200, 5])

streams = {
    "stereo-16-at-48000": frame(audio_message(2, 16, 48000)),
    "mono-32-at-44100": frame(audio_message(1, 32, 44100)),
    "no-channels": frame(audio_message(0, 16, 48000)),
    "no-samples": frame(audio_message(2, 0, 48000)),
    "rate-88200-wrapped": frame(audio_message(2, 8, 88200)),
    "stereo-then-mono": frame(audio_message(2, 8, 48000)) + frame(audio_message(1, 8, 48000)),
    "rate-changes": frame(audio_message(1, 8, 48000)) + frame(audio_message(1, 8, 44100)),
    "ends-mid-frame": frame(audio_message(2, 16, 48000))[:50],
    "empty-frame-then-audio": frame(b"") + frame(audio_message(1, 4, 48000)),
}

for name, stream in streams.items():
    for target in ("IncomingFramesFuzzer", "ReceiverFuzzer"):
        write(os.path.join(here, "corpus", target), name, stream + cuts)
