#!/bin/sh
# Started by WebKitWebDriver in place of a browser: runs the program with its
# standard output kept for the test, its process id and its exit code recorded.
"$CONNECTOR_PROGRAM" "$@" >>"$CONNECTOR_STDOUT" &
pid=$!
echo "$pid" >"$CONNECTOR_EXIT.pid"
trap 'kill "$pid" 2>/dev/null' TERM INT HUP
wait "$pid"
code=$?
# A trapped signal interrupts the first wait; the second collects the real status.
kill -0 "$pid" 2>/dev/null && { wait "$pid"; code=$?; }
echo "$code" >"$CONNECTOR_EXIT"
