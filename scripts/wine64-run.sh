#!/bin/sh
# Runs a 64-bit Windows program under Wine without Wine's debug chatter.
WINEDEBUG=${WINEDEBUG:--all} exec /usr/lib/wine/wine64 "$@"
