# The archive's rows of bench/run, which sources this file and calls
# archive_measure (in its work folder, after the QWK import runs have left
# IMP1000 and IMP65535, the import's grab files and maps) and archive_rows.
#
# - Adding a packet: `grabtool archive add IMPn` into an empty novu.archive
#   (removed before each run), 1,000 and 65,535 messages: wall time and peak
#   memory, and the growth of one over the other.
# - An archive of 1,048,575 messages: 16 generated grab files of 65,535
#   records (seeds 101..116, the packets' layout) and one of 15 with a word
#   no other message has. It is made once in $build/archive-1m (a minute or
#   two) and used again while `grabtool archive` finds it whole.
# - Adding the 65,535-message packet to a copy of it (3 runs; copying the
#   file is outside the timing).
# - A search to the written results: `grabtool search --write SEARCH WORD`
#   over it, from the command to the results grab file and its map on the
#   disk, for a common word (1,000 hits, the most taken), a phrase, and the
#   rare word (15 hits).
# - Its size against the bytes of the grab records it holds.
# - The first screen of `novu BOARD.QWK` (the QWK rows' q1000.qwk and
#   q65535.qwk, on a pseudo-terminal, in a fresh folder each run: the import
#   included) with the archive taking the grab file beside the reader,
#   against the same with the archive unwritable (a directory at its name:
#   the add fails at once), the two alternating. These runs quit at the
#   first screen, so their end waits for the add: shown for information.
# - `novu --search WORD` over the archive of 1,048,575 messages, from the
#   command to the first screen of the results on a pseudo-terminal: the
#   search, the results grab file written, its index built, the screen
#   drawn.

archive_big="$build/archive-1m"
archive_messages=1048575

archive_ensure_big() {
    local here="$PWD" s
    mkdir -p "$archive_big"
    cd "$archive_big"
    if ! "$grabtool" archive 2> /dev/null | grep -q "^novu.archive: $archive_messages messages from 17 packets;"; then
        echo "Archive of $archive_messages messages: making it in $archive_big (once) ..." >&2
        rm -f novu.archive novu.archive-journal
        for s in $(seq 101 116); do
            "$grabtool" generate 65535 "big$s.hg" --seed "$s" --lines 5-80 --mean-lines 25
            "$grabtool" archive add "big$s" > /dev/null || fail "grabtool archive add big$s failed"
            rm -f "big$s.hg"
        done
        "$grabtool" generate 15 rare.hg --seed 99 --lines 2-4 --unlisted 0
        # The rare word: each record's first body line becomes "zanzibar".
        "$grabtool" dump rare.hg | awk '
            /^Lines: / { print; body = 1; next }
            body == 1 && /^$/ { print; body = 2; next }
            body == 2 { print "zanzibar " $0; body = 3; next }
            /^%%$/ { body = 0 }
            { print }' > rare.txt
        "$grabtool" make rare.txt rare.hg
        "$grabtool" archive add rare > /dev/null || fail "grabtool archive add rare failed"
        rm -f rare.hg rare.txt
    fi
    cd "$here"
}

declare -A arc_ms arc_rss arc_search_ms arc_hits arc_disk arc_novu_search_ms arc_novu_hits
declare -A arc_open_ms arc_open_off_ms arc_open_quit_ms arc_open_ratio
arc_into_big_ms=""
arc_into_big_rss=""
arc_ratio=""
arc_size=""

arc_add() {  # NAME ARCHIVE_DIR -> benchrun's line
    local line
    line="$("$benchrun" -o /dev/null sh -c "cd '$2' && exec '$grabtool' archive add '$PWD/$1'")"
    [ "$(echo "$line" | cut -d' ' -f3)" = 0 ] || fail "grabtool archive add $1 ended with status $(echo "$line" | cut -d' ' -f3)"
    echo "$line"
}

archive_measure() {
    local n i w r line
    mkdir -p arc-empty
    for n in 1000 65535; do
        echo "Archive: $runs x adding $n messages to an empty archive ..." >&2
        : > "t-arc$n"; : > "t-arss$n"
        for ((i = 0; i < runs; i++)); do
            rm -f arc-empty/novu.archive
            read -r w r _ < <(arc_add "IMP$n" arc-empty)
            echo "$w" >> "t-arc$n"
            echo "$r" >> "t-arss$n"
        done
        arc_ms[$n]="$(median < "t-arc$n" | awk '{ printf "%.0f", $1 / 1000 }')"
        arc_rss[$n]="$(median < "t-arss$n")"
    done
    rm -rf arc-empty

    archive_ensure_big
    echo "Archive: 3 x adding 65535 messages to the archive of $archive_messages ..." >&2
    mkdir -p arc-big
    : > t-arcbig; : > t-arcbigrss
    for ((i = 0; i < 3; i++)); do
        cp "$archive_big/novu.archive" arc-big/novu.archive
        read -r w r _ < <(arc_add IMP65535 arc-big)
        echo "$w" >> t-arcbig
        echo "$r" >> t-arcbigrss
    done
    rm -rf arc-big
    arc_into_big_ms="$(median < t-arcbig | awk '{ printf "%.0f", $1 / 1000 }')"
    arc_into_big_rss="$(median < t-arcbigrss)"

    local here="$PWD" q key
    cd "$archive_big"
    cat novu.archive > /dev/null
    for key in word phrase rare; do
        case "$key" in
            word) q="modem" ;;
            phrase) q='"line noise"' ;;
            rare) q="zanzibar" ;;
        esac
        "$grabtool" search --write SEARCH "$q" > /dev/null
        echo "Archive: $runs x grabtool search --write SEARCH $q ..." >&2
        : > "$here/t-as$key"
        arc_disk[$key]=0
        for ((i = 0; i < runs; i++)); do
            line="$("$benchrun" -o /dev/null "$grabtool" search --write SEARCH "$q")"
            [ "$(echo "$line" | cut -d' ' -f3)" = 0 ] || fail "grabtool search $q ended with status $(echo "$line" | cut -d' ' -f3)"
            echo "$line" | cut -d' ' -f1 >> "$here/t-as$key"
            # A run that found part of the archive out of the page cache.
            if [ "$(echo "$line" | cut -d' ' -f6)" -gt 0 ]; then arc_disk[$key]=$((arc_disk[$key] + 1)); fi
        done
        arc_search_ms[$key]="$(median < "$here/t-as$key" | awk '{ printf "%.1f", $1 / 1000 }')"
        arc_hits[$key]="$("$grabtool" dump SEARCH.hg | grep -c '^# record ')"
    done
    # novu.archive: N messages from P packets; B bytes of messages in a file of F bytes (R times).
    line="$("$grabtool" archive | head -1)"
    arc_ratio="$(echo "$line" | sed -n 's/.*(\([0-9.]*\) times).*/\1/p')"
    arc_size="$(echo "$line" | awk '{ for (i = 1; i <= NF; i++) if ($i == "file") f = $(i + 2); }
        { for (i = 1; i <= NF; i++) if ($i == "bytes" && $(i + 1) == "of" && $(i + 2) == "messages") b = $(i - 1); }
        END { printf "%.0f / %.0f MiB", f / 1048576, b / 1048576 }')"
    # novu --search to its first screen, here in the archive's folder.
    cp "$here/novu.cfg" .
    for key in word rare; do
        case "$key" in
            word) q="modem" ;;
            rare) q="zanzibar" ;;
        esac
        echo "Archive: $runs x novu --search $q to the first screen ..." >&2
        arc_novu_search "$q" > /dev/null
        : > "$here/t-ans$key"
        for ((i = 0; i < runs; i++)); do arc_novu_search "$q" >> "$here/t-ans$key"; done
        arc_novu_search_ms[$key]="$(median < "$here/t-ans$key" | awk '{ printf "%.1f", $1 / 1000 }')"
        arc_novu_hits[$key]="$("$grabtool" dump SEARCH.hg | grep -c '^# record ')"
    done
    rm -f SEARCH.hg SEARCH.resultmap SEARCH.rdx novu.cfg
    cd "$here"

    for n in 1000 65535; do
        echo "Archive: $runs x novu q$n.qwk to the first screen, archived beside and not ..." >&2
        arc_open "$n" 1 > /dev/null
        : > "t-ao$n"; : > "t-aoff$n"; : > "t-aoq$n"; : > "t-aor$n"
        for ((i = 0; i < runs; i++)); do
            read -r w f < <(arc_open "$n" 1)
            read -r _ g < <(arc_open "$n" 0)
            echo "$f" >> "t-ao$n"; echo "$g" >> "t-aoff$n"; echo "$w" >> "t-aoq$n"
            awk -v a="$f" -v b="$g" 'BEGIN { printf "%.3f\n", a / b }' >> "t-aor$n"
        done
        arc_open_ms[$n]="$(median < "t-ao$n" | awk '{ printf "%.1f", $1 / 1000 }')"
        arc_open_off_ms[$n]="$(median < "t-aoff$n" | awk '{ printf "%.1f", $1 / 1000 }')"
        arc_open_quit_ms[$n]="$(median < "t-aoq$n" | awk '{ printf "%.0f", $1 / 1000 }')"
        arc_open_ratio[$n]="$(stats < "t-aor$n")"
    done
    rm -rf arc-open
}

# novu --search QUERY on a pseudo-terminal until its status bar shows, then
# quit keeping the results -> the microseconds to the first screen.
arc_novu_search() {
    local line
    line="$(TERM=xterm "$ptyrun" -m "00001/" -k 'q\r\r' "$novu" --search "$1")"
    [ "$(echo "$line" | cut -d' ' -f4)" = 1 ] || fail "novu --search $1 ended with status $(echo "$line" | cut -d' ' -f4), not 1"
    [ "$(echo "$line" | cut -d' ' -f2)" != -1 ] || fail "novu --search $1 never showed its first screen"
    echo "$line" | cut -d' ' -f2
}

# novu qN.qwk in a fresh folder, its archive writable (1) or not (0), to its
# first screen and quit -> "WALL_US FIRST_SCREEN_US".
arc_open() {
    local line
    rm -rf arc-open
    mkdir arc-open
    cp novu.cfg arc-open/
    [ "$2" = 1 ] || mkdir arc-open/novu.archive
    line="$(TERM=xterm "$ptyrun" -C arc-open -m "00001/" -k 'q\r\r' "$novu" "$PWD/q$1.qwk")"
    [ "$(echo "$line" | cut -d' ' -f4)" = 1 ] || fail "novu q$1.qwk ended with status $(echo "$line" | cut -d' ' -f4), not 1"
    [ "$2" = 0 ] || [ -f arc-open/novu.archive ] || fail "novu q$1.qwk archived nothing"
    echo "$line" | cut -d' ' -f1,2
}

arc_v_add=""
arc_v_rss=""
arc_v_search=""
arc_v_size=""
arc_v_novu_search=""
arc_v_open=""

archive_rows() {
    local growth=$(( arc_rss[65535] - arc_rss[1000] ))
    arc_v_add="$(verdict "${arc_ms[65535]}" 1500)"
    arc_v_rss="$(verdict "$growth" 32768)"
    arc_v_search="$(verdict "${arc_search_ms[word]}" 50)"
    arc_v_size="$(verdict "$arc_ratio" 1.5)"
    arc_v_novu_search="$(verdict "${arc_novu_search_ms[word]}" 50)"
    local n a b c v
    arc_v_open=""
    row "archive add, 1000 msgs (QWK import's), empty" "${arc_ms[1000]} ms" "-" ""
    row "archive add, 65535 msgs, empty archive" "${arc_ms[65535]} ms" "<= 1500 ms" "$arc_v_add"
    row "  the same, into $archive_messages msgs (3 runs)" "$arc_into_big_ms ms, $arc_into_big_rss KiB" "-" ""
    row "peak RSS, archive add 1000 / 65535 msgs" "${arc_rss[1000]} / ${arc_rss[65535]} KiB" "" ""
    row "peak RSS growth, archive add 65535 vs 1000" "$growth KiB" "<= 32768 KiB" "$arc_v_rss"
    row "search to results file, 1 word (${arc_hits[word]} hits)" "${arc_search_ms[word]} ms" "<= 50 ms" "$arc_v_search"
    row "  a phrase (${arc_hits[phrase]} hits)" "${arc_search_ms[phrase]} ms" "-" ""
    row "  a rare word (${arc_hits[rare]} hits)" "${arc_search_ms[rare]} ms" "-" ""
    row "  runs that read from the disk: word / phrase / rare" \
        "${arc_disk[word]} / ${arc_disk[phrase]} / ${arc_disk[rare]} of $runs" "" ""
    row "archive size / grab records held ($arc_size)" "${arc_ratio}x" "<= 1.5x" "$arc_v_size"
    row "novu --search to first screen, 1 word (${arc_novu_hits[word]} hits)" "${arc_novu_search_ms[word]} ms" \
        "<= 50 ms" "$arc_v_novu_search"
    row "  a rare word (${arc_novu_hits[rare]} hits)" "${arc_novu_search_ms[rare]} ms" "-" ""
    for n in 1000 65535; do
        read -r a b c <<< "${arc_open_ratio[$n]}"
        v="$(verdict "$b" 1.1)"
        arc_v_open="$arc_v_open $v"
        row "novu BOARD.QWK $n msgs, first screen: archived / not" \
            "${arc_open_ms[$n]} / ${arc_open_off_ms[$n]} ms = ${b}x" "<= 1.1x" "$v"
        row "  ratio min / median / max" "$a / $b / $c" "" ""
        row "  quit at the first screen, archived: to the end" "${arc_open_quit_ms[$n]} ms" "-" ""
    done
}

archive_verdicts() { echo "$arc_v_add $arc_v_rss $arc_v_search $arc_v_size $arc_v_novu_search $arc_v_open"; }
