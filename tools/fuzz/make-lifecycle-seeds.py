#!/usr/bin/env python3
"""Writes the seed corpus of LifecycleFuzzer (tools/fuzz/corpus/LifecycleFuzzer/): sequences of host
calls, among them the legal order of a host and each call that broke the plug-in before the
framework's wrapper was patched for it.

The fuzzer reads its choices with libFuzzer's FuzzedDataProvider, which takes every value from the
end of the input backwards, as many bytes as the value's range needs (the first byte taken is the
most significant). Seed.take() records values in the order LifecycleFuzzer.cpp asks for them, and
bytes() lays them out backwards. The numbers below are indices into LifecycleFuzzer.cpp's tables."""

import os


class Seed:
    def __init__(self):
        self.taken = []

    def take(self, value, low, high):
        size = (max(1, (high - low).bit_length()) + 7) // 8
        self.taken.append(((value - low) % (1 << (8 * size))).to_bytes(size, "big"))
        return self

    def bool(self, value):
        return self.take(1 if value else 0, 0, 255)

    def bytes(self):
        return b"".join(self.taken)[::-1]

    # One call to one of the three instances (LifecycleFuzzer.cpp, runCall).
    def call(self, op, slot=0):
        return self.take(slot, 0, 2).take(op, 0, 12)

    def setup(self, rate_index=0, size_index=0, sample_size_64=False, mode=0):
        self.call(0).take(rate_index, 0, 7).take(size_index, 0, 11)
        return self.take(0 if sample_size_64 else 1, 0, 7).take(mode, 0, 2)

    def set_active(self, state):
        return self.call(1).bool(state)

    def set_processing(self, state):
        return self.call(2).bool(state)

    def arrangements(self, ins, outs, num_ins, num_outs, without_inputs=False, without_outputs=False):
        self.call(3)
        for index in (ins + [0, 0])[:2] + (outs + [0, 0])[:2]:
            if isinstance(index, tuple):  # ("bits", value): a value of the input's own
                self.take(0, 0, 15).take(index[1], 0, (1 << 64) - 1)
            else:
                self.take(1, 0, 15).take(index, 0, 9)
        self.take(num_ins, -1, 2).take(num_outs, -1, 2)
        return self.take(0 if without_inputs else 1, 0, 7).take(0 if without_outputs else 1, 0, 7)

    def activate_bus(self, is_input, state, index=0, audio=True):
        return self.call(4).take(1 if audio else 0, 0, 7).bool(is_input).take(index, -1, 1).bool(state)

    def process(self, size_index, exact=True, shape=None, in_place=False, context=True, passthrough=None,
                bypass=None, slot=0, output_changes=False):
        self.call(9, slot)
        if isinstance(size_index, tuple):  # ("samples", n): a block of n samples, 0 to 9000
            self.take(0, 0, 7).take(size_index[1], 0, 9000)
        else:
            self.take(1, 0, 7).take(size_index, 0, 13)
        self.bool(exact)
        if not exact:
            num_ins, num_outs, has_ins, has_outs, buses_in, buses_out = shape
            self.take(num_ins, -1, 2).take(num_outs, -1, 2)
            self.take(1 if has_ins else 0, 0, 7).take(1 if has_outs else 0, 0, 7)
            for channels_index, has_array in buses_in + buses_out:
                self.take(channels_index, 0, 7).take(1 if has_array else 0, 0, 7).take(1, 0, 5)
        self.take(0 if in_place else 1, 0, 3).bool(context)
        for value, chance in ((passthrough, 3), (bypass, 5)):
            if value is None:
                self.take(1, 0, chance)
            else:
                self.take(0, 0, chance).take(value, 0, 3)
        return self.take(1, 0, 3).bool(output_changes)

    def forged_notify(self, forgery_index, value=0x1234, with_attributes=True):
        self.call(6).take(1 if with_attributes else 0, 0, 7).take(value, -(1 << 63), (1 << 63) - 1)
        return self.take(forgery_index, 0, 4)


# Indices into the fuzzer's tables.
MONO, STEREO, SURROUND_51, EMPTY, BIT_63 = 0, 1, 2, 4, 7
SETUP_512, SETUP_64, SETUP_0, SETUP_NEGATIVE, SETUP_HUGE = 0, 1, 6, 7, 10
BLOCK_PREPARED, BLOCK_ONE_MORE, BLOCK_TWICE_AND_MORE, BLOCK_NONE, BLOCK_4096 = 0, 1, 3, 4, 7
BLOCK_SEVEN_TIMES, BLOCK_NEGATIVE, BLOCK_MOST_NEGATIVE, BLOCK_ABOVE_LIMIT, BLOCK_LARGEST = 8, 9, 10, 11, 12
OFF, ON = 0, 1
TWO_CHANNELS, ONE_CHANNEL, NO_CHANNELS, NEGATIVE_CHANNELS = 0, 1, 2, 5


def started(seed=None):
    """The order hosts use: buses on, setup for 512 samples at 48 kHz, active, processing."""
    seed = seed or Seed()
    return seed.activate_bus(True, True).activate_bus(False, True).setup(0, SETUP_512).set_active(True).set_processing(True)


def seeds():
    yield "legal-order", started().process(BLOCK_PREPARED).process(BLOCK_PREPARED, passthrough=OFF).process(
        BLOCK_PREPARED, passthrough=ON, bypass=ON, output_changes=True)
    yield "legal-order-then-an-instance-never-started", started(started().process(BLOCK_PREPARED)).process(BLOCK_PREPARED, slot=1)
    yield "block-520-prepared-512", started().process(("samples", 520))
    yield "block-1024-prepared-512", started().process(("samples", 1024))
    yield "block-2048-prepared-512", started().process(("samples", 2048), passthrough=OFF)
    yield "block-4096-prepared-512", started().process(BLOCK_4096)
    yield "block-seven-times-prepared-in-place", started().process(BLOCK_SEVEN_TIMES, in_place=True)
    yield "block-negative", started().process(BLOCK_NEGATIVE).process(BLOCK_MOST_NEGATIVE)
    yield "block-above-limit", started().process(BLOCK_ABOVE_LIMIT).process(BLOCK_LARGEST)
    yield "block-empty", started().process(BLOCK_NONE)
    yield "setup-without-size", Seed().setup(0, SETUP_0).setup(0, SETUP_NEGATIVE).setup(0, SETUP_HUGE).set_active(
        True).process(BLOCK_PREPARED)
    for rate_index, rate in ((6, "infinite"), (7, "nan"), (4, "zero")):
        yield "setup-rate-" + rate, Seed().activate_bus(True, True).activate_bus(False, True).setup(
            rate_index, SETUP_512).set_active(True).process(BLOCK_PREPARED)
    yield "process-before-activation", Seed().activate_bus(True, True).activate_bus(False, True).setup(
        0, SETUP_512).process(BLOCK_PREPARED)
    yield "process-after-widening-without-activation", started().set_active(False).arrangements(
        [SURROUND_51], [STEREO], 1, 1).process(BLOCK_PREPARED)
    yield "process-after-widening-without-setup", Seed().activate_bus(True, True).activate_bus(False, True).arrangements(
        [SURROUND_51], [STEREO], 1, 1).process(BLOCK_PREPARED)
    no_inputs = (1, 1, False, True, [(TWO_CHANNELS, True)], [(TWO_CHANNELS, True)])
    no_outputs = (1, 1, True, False, [(TWO_CHANNELS, True)], [(TWO_CHANNELS, True)])
    yield "inputs-counted-without-array", started().process(BLOCK_PREPARED, exact=False, shape=no_inputs)
    yield "outputs-counted-without-array", started().process(BLOCK_PREPARED, exact=False, shape=no_outputs)
    negative_buses = (-1, 1, True, True, [(TWO_CHANNELS, True)], [(TWO_CHANNELS, True)])
    negative_channels = (1, 1, True, True, [(NEGATIVE_CHANNELS, True)], [(TWO_CHANNELS, True)])
    yield "negative-bus-count", started().process(BLOCK_PREPARED, exact=False, shape=negative_buses)
    yield "negative-channel-count", started().process(BLOCK_PREPARED, exact=False, shape=negative_channels)
    yield "arrangements-counted-without-array", Seed().arrangements([STEREO], [STEREO], 1, 1, without_inputs=True)
    yield "arrangement-bit-63", Seed().arrangements([BIT_63], [STEREO], 1, 1).arrangements([STEREO], [("bits", 1 << 63)], 1, 1)
    yield "notify-forged-controller", Seed().forged_notify(2).forged_notify(0, 0xDEADBEEF).forged_notify(
        3).forged_notify(1, with_attributes=False)
    yield "mono-in-stereo-out", Seed().arrangements([MONO], [STEREO], 1, 1).activate_bus(True, True).activate_bus(
        False, True).setup(0, SETUP_64).set_active(True).process(BLOCK_TWICE_AND_MORE)


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "LifecycleFuzzer")
    os.makedirs(folder, exist_ok=True)

    for name, seed in seeds():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(seed.bytes())


if __name__ == "__main__":
    main()
