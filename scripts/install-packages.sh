#!/usr/bin/env bash
# Installs the Debian packages of a list (one a line, # comments) that are missing.
# A line "package:command" names a package whose command may already come from
# elsewhere (npm bundled with a Node.js from another source): it counts as present
# when that command is on PATH.
# Usage: scripts/install-packages.sh <list-file>
set -euo pipefail
missing=()
while read -r entry; do
  [[ -z "$entry" || "$entry" == \#* ]] && continue
  pkg="${entry%%:*}"
  command=""
  [[ "$entry" == *:* ]] && command="${entry#*:}"
  if [[ -n "$command" ]] && command -v "$command" >/dev/null 2>&1; then
    continue
  fi
  if [[ "$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null)" != "install ok installed" ]]; then
    missing+=("$pkg")
  fi
done < "$1"

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  if [[ "$(id -u)" != 0 ]]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
