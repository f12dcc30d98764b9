#!/usr/bin/env bash
# Renders a fixed set of cases with a vorl-render binary and prints one
# "sha256  case" line each, so that two builds (say, before and after a change
# that must not move a sample) can be compared with diff. The hash covers the
# WAV's data chunk alone: the samples, not how the header is laid out.
#
#   scripts/render-checksums.sh build/tools/vorl-render /tmp/renders-new > new.txt
#
# Cases: the built-in drum performance (automatic contraction) at blocks of 1,
# 37, 256 and 512; every effect on with the crusher; manual contraction by
# TIGHTEN; a host tempo; and made inputs: a stereo 44.1 kHz and a mono 96 kHz
# plucked pattern, and a 48 kHz sine that holds no onset; and captures again
# after a release, sooner and later than one loop length after it. Needs python3.
set -euo pipefail
render="$1"
out="$2"
mkdir -p "$out"

# Inputs: 16-bit WAVs written with Python's standard library.
python3 - "$out" <<'PY'
import math, random, struct, sys, wave
out = sys.argv[1]
def write(name, rate, channels, seconds, sample):
    with wave.open(f"{out}/{name}", "wb") as w:
        w.setnchannels(channels); w.setsampwidth(2); w.setframerate(rate)
        frames = bytearray()
        for i in range(int(rate * seconds)):
            for c in range(channels):
                v = max(-1.0, min(1.0, sample(i / rate, c)))
                frames += struct.pack("<h", int(v * 32767))
        w.writeframes(bytes(frames))
rng = random.Random(5)
noise = [rng.uniform(-1, 1) for _ in range(4096)]
def plucks(t, c):
    beat = t * 2.0                       # 120 BPM
    k, phase = int(beat), beat - int(beat)
    f = (110, 147, 165, 196)[k % 4] * (1 + 0.01 * c)
    tone = 0.5 * math.exp(-6 * phase) * math.sin(2 * math.pi * f * t)
    hat = 0.2 * math.exp(-60 * ((beat * 2) % 1)) * noise[int(t * 9973) % 4096]
    return tone + hat
write("plucks44.wav", 44100, 2, 5.0, plucks)
write("plucks96-mono.wav", 96000, 1, 5.0, plucks)
write("sine48.wav", 48000, 2, 5.0, lambda t, c: 0.4 * math.sin(2 * math.pi * 97 * t))
PY

effects="--set chorus=0.6 --set phaser=0.5 --set delay=0.4 --set room=0.5 --set drive=0.7 --set cutoff=2000"
effects="$effects --set resonance=0.5 --set filterMode=Band-pass --set crush=0.3"
manual="--set manualMode=1 --at 2.0:tighten=40 --at 2.5:tighten=100"
perform="--at 1.6:capture=1 --at 4.0:capture=0"
again="--at 1.6:capture=1 --at 2.5:capture=0 --at 2.7:capture=1 --at 3.2:capture=0"
again_late="--at 1.6:capture=1 --at 2.5:capture=0 --at 3.4:capture=1 --at 4.2:capture=0"
cases=(
    "demo-block512|--block 512"
    "demo-block256|--block 256"
    "demo-block37|--block 37"
    "demo-block1|--block 1"
    "demo-effects-crush|--block 256 $effects"
    "demo-manual|--block 512 $manual"
    "demo-host-tempo|--block 512 --host-bpm 97"
    "plucks44-effects|--in $out/plucks44.wav --block 37 $effects $perform"
    "plucks44-manual|--in $out/plucks44.wav --block 512 $manual $perform"
    "plucks96-mono|--in $out/plucks96-mono.wav --block 512 --set manualMode=0 $perform"
    "sine48|--in $out/sine48.wav --block 256 $perform"
    "plucks44-recapture-soon|--in $out/plucks44.wav --block 256 $again"
    "plucks44-recapture-late|--in $out/plucks44.wav --block 256 $again_late"
)
# The SHA-256 of a RIFF/WAVE file's data chunk.
data_sha256() {
    python3 - "$1" <<'PY'
import hashlib, struct, sys
blob = open(sys.argv[1], "rb").read()
if blob[:4] != b"RIFF" or blob[8:12] != b"WAVE":
    sys.exit(f"{sys.argv[1]}: not a WAV file")
at = 12
while at + 8 <= len(blob):
    tag, size = blob[at:at + 4], struct.unpack("<I", blob[at + 4:at + 8])[0]
    if tag == b"data":
        print(hashlib.sha256(blob[at + 8:at + 8 + size]).hexdigest())
        sys.exit(0)
    at += 8 + size + (size & 1)
sys.exit(f"{sys.argv[1]}: no data chunk")
PY
}

for c in "${cases[@]}"; do
    name="${c%%|*}"
    # shellcheck disable=SC2086 # the options are words
    "$render" ${c#*|} --out "$out/render-$name.wav" > /dev/null
    echo "$(data_sha256 "$out/render-$name.wav")  $name"
done
