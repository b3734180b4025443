#!/bin/sh
# Fails when a source file includes a folder above its own in the order
# frame -> packet, term -> reader -> app (qwk builds on frame and packet;
# archive on frame, packet and qwk).
# Usage: check_layers.sh SOURCE_DIR
src="$1/src"
status=0
allowed() {
    case "$1" in
        frame) echo "frame" ;;
        packet) echo "frame packet" ;;
        term) echo "frame term" ;;
        qwk) echo "frame packet qwk" ;;
        archive) echo "frame packet qwk archive" ;;
        reader) echo "frame packet term reader" ;;
        app) echo "frame packet term qwk archive reader app" ;;
        *) echo "" ;;
    esac
}
for dir in "$src"/*/; do
    layer=$(basename "$dir")
    ok=$(allowed "$layer")
    if [ -z "$ok" ]; then
        echo "src/$layer: a folder without a place in the layer order"
        status=1
        continue
    fi
    for file in "$dir"*; do
        [ -f "$file" ] || continue
        for included in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([a-z_]*\)\/.*/\1/p' "$file" | sort -u); do
            case " $ok " in
                *" $included "*) ;;
                *) echo "src/$layer/$(basename "$file") includes $included/, above its layer"; status=1 ;;
            esac
        done
    done
done
exit $status
