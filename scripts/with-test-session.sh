#!/usr/bin/env bash
# Runs a command in a private session for tests: a fresh home folder, a private D-Bus session
# bus with its own gnome-keyring (the Secret Service, unlocked with an empty password), a
# PulseAudio server whose only speaker is a null sink and whose only microphone is that sink's
# monitor (so recordings hear what is played), and an Xvfb display for the tests that need a real
# window.
set -euo pipefail

session_home=$(mktemp -d /tmp/korvane-test-home.XXXXXX)
export HOME="$session_home"
export XDG_RUNTIME_DIR="$session_home/run"
export XDG_DATA_HOME="$session_home/.local/share"
export XDG_CONFIG_HOME="$session_home/.config"
export XDG_CACHE_HOME="$session_home/.cache"
mkdir -p -m 700 "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL SSH_AUTH_SOCK

inner=$(cat <<'INNER'
set -euo pipefail
eval "$(printf '\n' | gnome-keyring-daemon --unlock --components=secrets --daemonize)"
export GNOME_KEYRING_CONTROL
# Wait until the Secret Service answers on the bus.
for _ in $(seq 1 50); do
  if dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
       org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1; then break; fi
  sleep 0.1
done
# Sound: a null sink as the speaker, and a source remapped from its monitor as the microphone
# (a monitor itself is never listed as an input).
pulseaudio --daemonize=no --use-pid-file=no --exit-idle-time=-1 --disallow-exit -n \
  --load=module-native-protocol-unix \
  --load="module-null-sink sink_name=korvane_speaker" \
  --load="module-remap-source master=korvane_speaker.monitor source_name=korvane_microphone" \
  >/dev/null 2>&1 &
pulse=$!
for _ in $(seq 1 50); do
  if pactl info >/dev/null 2>&1; then break; fi
  sleep 0.1
done
# The keyring daemon ends with the session bus; the sound server ends here.
status=0
"$@" || status=$?
kill "$pulse" 2>/dev/null || true
wait "$pulse" 2>/dev/null || true
exit $status
INNER
)

status=0
# -noreset: by default the X server resets when its last client leaves, and a program that
# connects during the reset fails to start (the end-to-end tests hold no connection of their own
# between the program's runs).
xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp -noreset" \
  dbus-run-session -- bash -c "$inner" korvane-session "$@" || status=$?
rm -rf "$session_home"
exit $status
