#!/usr/bin/env bash
# The quick start: sets up, builds, installs the VST3 and LV2 for the current
# user, and renders the built-in demo so you can hear and see the effect
# without a DAW. Everything lands in build/demo/ (or $VORL_BUILD_DIR/demo/);
# nothing tracked is written (docs/demo-plot.png is refreshed by hand).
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

render="$build_dir/tools/vorl-render"
demo_dir="$build_dir/demo"
mkdir -p "$demo_dir"

# The editor picture needs a display; use a virtual one when there is none.
run() {
    if [ -n "${DISPLAY:-}" ]; then "$@"; else xvfb-run -a -s "-screen 0 1280x1024x24" "$@"; fi
}

# The demo: five bars at 120 BPM, capture on beat 5, release two bars later,
# automatic contraction from 1/4 to 1/64.
run "$render" --out "$demo_dir/vorl-demo.wav" --plot "$demo_dir/vorl-demo-plot.png"
# The same input captured on beat 5 and still looping at the end, so the
# editor picture shows a playing loop.
run "$render" --out "$demo_dir/vorl-demo-looping.wav" --at 2:capture=1 --snapshot "$demo_dir/vorl-editor.png"

echo
echo "Installed:  $HOME/.vst3/Tessaray VORL.vst3"
echo "            $HOME/.lv2/Tessaray VORL.lv2"
echo "Standalone: $artefacts/Standalone/Tessaray VORL"
echo "Renderer:   $render (try --help)"
echo "Demo audio: $demo_dir/vorl-demo.wav"
echo "Demo plot:  $demo_dir/vorl-demo-plot.png"
echo "Editor:     $demo_dir/vorl-editor.png"
