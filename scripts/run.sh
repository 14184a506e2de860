#!/usr/bin/env bash
# Installs what is missing, builds (Release) and starts the program. Arguments go to the program.
# On a first start (no settings yet) the simulated colour camera is listed as open, so the
# program comes up showing its live picture; afterwards the program keeps its own settings.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
settings="${XDG_CONFIG_HOME:-$HOME/.config}/OQ Dodadar 3.0.0.521"
if [ ! -e "$settings/configuration.json" ]; then
  mkdir -p "$settings"
  cat > "$settings/configuration.json.tmp" <<'JSON'
{
    "application-settings": {
        "devices": [
            {
                "name": "SimCam C2592 (1a2b3c4d)",
                "scrollZoom": {
                    "horizontal_flip": false,
                    "rotation": 0.0,
                    "vertical_flip": false,
                    "zoom": 0.35
                }
            }
        ],
        "image_directory": ""
    }
}
JSON
  mv "$settings/configuration.json.tmp" "$settings/configuration.json"
fi
exec build/bin/dodadar "$@"
