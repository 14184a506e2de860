#!/bin/sh
# ending_probe.sh report|code PROBE [ARGUMENTS...]: runs dodadar-probe as it is, then ends as a
# sanitizer ends a process that it found a fault in: "report" prints a ThreadSanitizer report on
# standard error and exits 66 (ThreadSanitizer's exit code); "code" exits 1 (AddressSanitizer's
# exit code) with the report gone to a log file (log_path), so nothing shows but the exit code.
ending=$1
shift
"$@"
case $ending in
  report)
    cat >&2 <<'REPORT'
==================
WARNING: ThreadSanitizer: data race (pid=4242)
  Write of size 8 at 0x7b0400000010 by thread T1:
    #0 memcpy <null> (libtsan.so.2+0x5dda6)
    #1 probe_frame_copy tools/probe/frame_lines.cpp:40 (dodadar-probe+0x4242)

  Previous read of size 8 at 0x7b0400000010 by main thread:
    #0 memcpy <null> (libtsan.so.2+0x5dda6)

SUMMARY: ThreadSanitizer: data race tools/probe/frame_lines.cpp:40 in probe_frame_copy
==================
ThreadSanitizer: reported 1 warnings
REPORT
    exit 66 ;;
  code)
    exit 1 ;;
  *)
    echo "ending_probe.sh: report or code, not '$ending'" >&2
    exit 125 ;;
esac
