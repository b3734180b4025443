#!/bin/sh
# Fails when a source file includes a folder above its own in the order
# frame -> packet, term -> reader -> app (qwk builds on frame and packet;
# archive on frame, packet and qwk),
# and when a file of src/reader includes one of src/reader above its own
# rank in the reader's order below (or a file without a rank).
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
        for included in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([a-z_]*\)\/.*/\1/p' "$file" | sed 's/ .*//' | sort -u); do
            case " $ok " in
                *" $included "*) ;;
                *) echo "src/$layer/$(basename "$file") includes $included/, above its layer"; status=1 ;;
            esac
        done
    done
done

# The reader's files, lowest first: the model, what brings it up to date,
# the display pass, the drawing entry, the questions, the commands, the
# command table, the main loop. A file includes files of lower ranks only
# (and its own header); files of one rank do not include each other.
reader_rank() {
    case "$1" in
        reader_state|run_index) echo 1 ;;
        refresh|user_files) echo 2 ;;
        screen) echo 3 ;;
        draw) echo 4 ;;
        questions) echo 5 ;;
        navigation|read_marks|reply_claim|help) echo 6 ;;
        search|message_actions) echo 7 ;;
        command_table) echo 8 ;;
        reader) echo 9 ;;
        *) echo "" ;;
    esac
}
for file in "$src"/reader/*.h "$src"/reader/*.cpp; do
    [ -f "$file" ] || continue
    name=$(basename "$file"); name=${name%.*}
    rank=$(reader_rank "$name")
    if [ -z "$rank" ]; then
        echo "src/reader/$(basename "$file"): a file without a rank in the reader's order"
        status=1
        continue
    fi
    for included in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"reader\/\([a-z_]*\)\.h".*/\1/p' "$file" | sort -u); do
        [ "$included" = "$name" ] && continue
        other=$(reader_rank "$included")
        if [ -z "$other" ] || [ "$other" -ge "$rank" ]; then
            echo "src/reader/$(basename "$file") includes reader/$included.h, not below its rank"
            status=1
        fi
    done
done
exit $status
