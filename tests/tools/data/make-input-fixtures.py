#!/usr/bin/env python3
# Writes the hostile and unusual input files of the renderer's tests into
# input/. Each holds the same 40 frames at 8 kHz, mono unless it says: half-scale sine
# samples sin(2 pi i / 20) / 2 truncated to the file's bit depth (the tests
# compute the same numbers), where the file has samples at all.
# list-loop.wav and mpeg-resync.mp3 beside them are inputs fuzz_input found,
# kept byte for byte as it wrote them.
import math, os, struct, sys

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "input")
rate, frames = 8000, 40
signal = [0.5 * math.sin(2 * math.pi * i / 20) for i in range(frames)]

def quantised(bits):
    return [int(v * (1 << (bits - 1))) for v in signal]

def chunk(cid, body):
    return cid + struct.pack("<I", len(body)) + body + (b"\0" if len(body) % 2 else b"")

def wav(tag, bits, container_bytes, data, after=b"", channels=1):
    align = container_bytes * channels
    fmt = struct.pack("<HHIIHH", tag, channels, rate, rate * align, align, bits)
    body = b"WAVE" + chunk(b"fmt ", fmt) + chunk(b"data", data) + after
    return b"RIFF" + struct.pack("<I", len(body)) + body

def pcm16():
    return b"".join(struct.pack("<h", s) for s in quantised(16))

files = {
    # 20-bit samples in 3-byte containers, left-justified as the format says.
    "pcm20in24.wav": wav(1, 20, 3, b"".join(struct.pack("<i", s << 12)[1:] for s in quantised(20))),
    # 12-bit samples in 2-byte containers, stereo, the same on both sides.
    "pcm12in16.wav": wav(1, 12, 2, b"".join(struct.pack("<hh", s << 4, s << 4) for s in quantised(12)), channels=2),
    # Tagged IEEE float, holding 16-bit integers.
    "float-tag16.wav": wav(3, 16, 2, pcm16()),
    # A LIST/adtl chunk after the data whose label runs past the chunk and the file.
    "list-cut.wav": wav(1, 16, 2, pcm16(),
                        b"LIST" + struct.pack("<I", 200) + b"adtl" + b"labl" + struct.pack("<I", 100) + b"\1\0\0\0ab"),
    # A LIST chunk after the data claiming 4 GB.
    "list-huge.wav": wav(1, 16, 2, pcm16(),
                         b"LIST" + struct.pack("<I", 0xFFFFFFF0) + b"adtl" + b"note" + struct.pack("<I", 0xFFFFFF00)),
    # A cue chunk claiming 2 GB and 268 million cue points.
    "cue-huge.wav": wav(1, 16, 2, pcm16(), b"cue " + struct.pack("<II", 0x7FFFFFF0, 0x0FFFFFFF) + b"\0" * 24),
    # An AIFF whose COMM chunk gives 0 bits per sample, and no sound data.
    "zero-bits.aiff": None,
}
comm = struct.pack(">hIh", 1, 10, 0) + bytes([0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0])  # 8000 Hz, 80-bit
form = b"AIFF" + b"COMM" + struct.pack(">I", len(comm)) + comm
files["zero-bits.aiff"] = b"FORM" + struct.pack(">I", len(form)) + form

os.makedirs(out, exist_ok=True)
for name, data in files.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
