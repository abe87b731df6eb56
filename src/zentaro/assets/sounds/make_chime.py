#!/usr/bin/env python3
"""Writes korvane_chime.wav: the notification chime, two soft bell notes (0.5 s, 22.05 kHz mono)."""
import math
import struct
import sys
import wave

RATE = 22050
NOTES = [(0.00, 1046.50), (0.12, 1567.98)]   # C6, then G6
LENGTH = 0.5


def sample(t):
    value = 0.0
    for start, freq in NOTES:
        if t < start:
            continue
        u = t - start
        attack = min(1.0, u / 0.004)
        decay = math.exp(-u * 9.0)
        tone = math.sin(2 * math.pi * freq * u) + 0.35 * math.sin(2 * math.pi * 2 * freq * u) * math.exp(-u * 12.0)
        value += 0.33 * attack * decay * tone
    # Fade the tail so the sound ends on silence.
    tail = max(0.0, min(1.0, (LENGTH - t) / 0.05))
    return value * tail


def main(path):
    frames = bytearray()
    for i in range(int(RATE * LENGTH)):
        v = max(-1.0, min(1.0, sample(i / RATE)))
        frames += struct.pack('<h', int(v * 32767))
    with wave.open(path, 'wb') as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(bytes(frames))


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else 'korvane_chime.wav')
