#!/usr/bin/env bash
# Makes the media fixtures of the tests (needs gstreamer1.0-tools, -plugins-base, -plugins-good
# and -libav). The files are committed; run this only to make them again.
set -euo pipefail
cd "$(dirname "$0")"
# About one second of a quiet 440 Hz tone, AAC in an M4A container.
gst-launch-1.0 -q audiotestsrc wave=sine freq=440 volume=0.3 num-buffers=43 samplesperbuffer=1024 \
  ! audio/x-raw,rate=44100,channels=1 ! audioconvert ! avenc_aac bitrate=32000 ! mp4mux \
  ! filesink location=tone-1s.m4a
# One second of a small moving picture without sound, Motion JPEG in a QuickTime container.
gst-launch-1.0 -q videotestsrc num-buffers=10 pattern=ball ! video/x-raw,width=64,height=48,framerate=10/1 \
  ! videoconvert ! jpegenc quality=60 ! qtmux ! filesink location=clip-1s.mov
