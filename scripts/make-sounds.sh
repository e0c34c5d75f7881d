#!/bin/sh
# Makes the three interface sounds in resources/sounds: two short WAV chimes with
# sox, and the error sound as MP3 through libsndfile's MPEG encoder (Python ctypes),
# because sox has no MP3 writer here and no ffmpeg program is installed.
set -eu
out="$(dirname "$0")/../resources/sounds"
mkdir -p "$out"
# Start: a rising two-note chime; stop: the same falling. 48 kHz mono, 16-bit.
sox -n -r 48000 -c 1 -b 16 "$out/start.wav" synth 0.07 sine 660 : synth 0.09 sine 880 fade q 0.005 0.16 0.05 vol 0.6
sox -n -r 48000 -c 1 -b 16 "$out/stop.wav" synth 0.07 sine 880 : synth 0.09 sine 660 fade q 0.005 0.16 0.05 vol 0.6
python3 - "$out/error.mp3" <<'PY'
import ctypes, ctypes.util, math, sys

SF_FORMAT_MPEG = 0x230000
SF_FORMAT_MPEG_LAYER_III = 0x0082
SFM_WRITE = 0x20

class SF_INFO(ctypes.Structure):
    _fields_ = [("frames", ctypes.c_int64), ("samplerate", ctypes.c_int), ("channels", ctypes.c_int),
                ("format", ctypes.c_int), ("sections", ctypes.c_int), ("seekable", ctypes.c_int)]

lib = ctypes.CDLL(ctypes.util.find_library("sndfile"))
lib.sf_open.restype = ctypes.c_void_p
lib.sf_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(SF_INFO)]
lib.sf_writef_float.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_float), ctypes.c_int64]
lib.sf_close.argtypes = [ctypes.c_void_p]
lib.sf_strerror.restype = ctypes.c_char_p

rate = 48000
info = SF_INFO(0, rate, 1, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 0, 0)
handle = lib.sf_open(sys.argv[1].encode(), SFM_WRITE, ctypes.byref(info))
if not handle:
    sys.exit("libsndfile cannot write MP3: " + lib.sf_strerror(None).decode())
# Two low descending notes with a soft attack and release.
samples = []
for freq, seconds in ((440.0, 0.14), (330.0, 0.22)):
    n = int(rate * seconds)
    for i in range(n):
        envelope = min(1.0, i / (0.01 * rate), (n - i) / (0.04 * rate))
        samples.append(0.5 * envelope * math.sin(2 * math.pi * freq * i / rate))
buffer = (ctypes.c_float * len(samples))(*samples)
if lib.sf_writef_float(handle, buffer, len(samples)) != len(samples):
    sys.exit("short MP3 write")
lib.sf_close(handle)
PY
