#!/bin/sh
# Runs a test program on a virtual X display of its own. -a looks for a free
# display number; starting the search at one drawn from the process id keeps
# tests started at the same moment from taking the same number.
exec xvfb-run -a -n $(($$ % 500 + 100)) -s "-screen 0 1280x1024x24" "$@"
