# Sourced by the scripts that build. show_build_progress LOG: the build's output (on stdin) goes whole to LOG,
# and its progress shows as ninja's "[n/N] …" line, rewritten in place on a terminal and one line per step
# elsewhere; a failing build's lines are left to the caller, which has them in LOG.
show_build_progress() {
  local log=$1 line width=${COLUMNS:-}
  if [ -t 1 ]; then
    [ -n "$width" ] || width=$(tput cols 2>/dev/null || echo 80)
    while IFS= read -r line; do
      printf '%s\n' "$line" >>"$log"
      case "$line" in \[[0-9]*/[0-9]*\]*) printf '\r\033[K%s' "${line:0:width-1}" ;; esac
    done
    printf '\r\033[K'
  else
    while IFS= read -r line; do
      printf '%s\n' "$line" >>"$log"
      case "$line" in \[[0-9]*/[0-9]*\]*) printf '%s\n' "$line" ;; esac
    done
  fi
}
