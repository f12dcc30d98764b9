#!/usr/bin/env bash
# Sets up, builds, and installs the VST3 and LV2 for the current user.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
build_dir="${VORL_BUILD_DIR:-build}"
artefacts="$build_dir/TessarayVORL_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/Tessaray VORL.vst3" "$HOME/.lv2/Tessaray VORL.lv2"
cp -r "$artefacts/VST3/Tessaray VORL.vst3" "$HOME/.vst3/"
cp -r "$artefacts/LV2/Tessaray VORL.lv2" "$HOME/.lv2/"
echo "Installed: $HOME/.vst3/Tessaray VORL.vst3 and $HOME/.lv2/Tessaray VORL.lv2"
echo "Standalone application: $artefacts/Standalone/Tessaray VORL"
