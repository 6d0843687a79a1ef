#!/usr/bin/env bash
# Installs the build into a temporary prefix from a read-only build tree, checks what the
# installation holds (and what an install under DESTDIR holds), and starts the installed program
# as its desktop entry names it: offscreen, with data, settings and home folders of its own and
# no session bus, so that it touches none of the user's files or keyring. The program must show
# its window and find its instruction files; it is ended then.
# Arguments: the build folder, then the installation's program, library and data folders
# relative to the prefix.
set -euo pipefail
build=$1 bindir=$2 libdir=$3 datadir=$4

work=$(cd "$(mktemp -d)" && pwd -P)
program_pid=
cleanup() {
    if [ -n "$program_pid" ]; then
        kill "$program_pid" 2>/dev/null || true
        wait "$program_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    printf 'FAIL: %b\n' "$*" >&2
    exit 1
}

# An install writes only below its prefix (and DESTDIR). It runs in a mount namespace of its own
# in which the build folder is mounted read-only, which stops root as well, except for CMake's
# own install_manifest.txt: every "cmake --install" rewrites that file in the build folder, so
# it is mounted over by a file of the test's. Where no namespace can be made, the build folder's
# files, sizes and times must be the same after the install (what concurrent tests write aside).
# Arguments: the file that receives the manifest, then those of "cmake --install".
install_from_read_only_build() {
    local manifest=$1
    shift
    touch "$build/install_manifest.txt" "$manifest"
    if unshare --map-root-user --mount true 2>/dev/null; then
        # shellcheck disable=SC2016 # expanded by the inner shell
        unshare --map-root-user --mount --propagation private bash -euc '
            build=$1 manifest=$2
            shift 2
            mount --bind "$build" "$build"
            mount -o remount,bind,ro "$build"
            mount --bind "$manifest" "$build/install_manifest.txt"
            cmake --install "$build" "$@" >/dev/null' bash "$build" "$manifest" "$@"
    else
        echo "No mount namespace: the build folder is compared before and after the install."
        local before after
        before=$(build_tree_listing)
        cmake --install "$build" "$@" >/dev/null
        cp "$build/install_manifest.txt" "$manifest"
        after=$(build_tree_listing)
        [ "$before" = "$after" ] || fail "the install changed the build folder:\n$(diff \
            <(echo "$before") <(echo "$after"))"
    fi
}
build_tree_listing() {
    (cd "$build" && find . -path ./Testing -prune -o -path ./screens -prune -o \
        -name install_manifest.txt -prune -o -printf '%p %s %T@\n' | sort)
}

# What the program needs, and nothing of the tests, the test peers or the benchmarks; the
# manifest lists it all.
resources=$datadir/BravikOstrel/Resources
expected=$(printf '%s\n' "$bindir/BravikOstrel" "$libdir/libBravikOstrelCore.so" \
    "$resources/COMPLETE.md" "$resources/INVESTIGATE.md" "$resources/REPRODUCE.md" \
    "$datadir/applications/com.bravik.BravikOstrel.desktop" \
    "$datadir/icons/hicolor/scalable/apps/com.bravik.BravikOstrel.svg" | sort)
desktop_entry=$datadir/applications/com.bravik.BravikOstrel.desktop
# Arguments: DESTDIR (empty for none), the prefix, and the install's manifest. Below DESTDIR
# nothing may lie outside the prefix.
check_installation() {
    local destdir=$1 for_prefix=$2 manifest=$3 top=$2 within='' installed listed exec_line
    if [ -n "$destdir" ]; then
        top=$destdir within=${for_prefix#/}/
    fi
    installed=$(cd "$top" && find . -type f -o -type l | sed 's|^\./||' | sort)
    [ "$installed" = "$(sed "s|^|$within|" <<<"$expected")" ] ||
        fail "the installation in $top holds\n$installed\ninstead of\n$expected"
    listed=$(sort "$manifest")
    [ "$listed" = "$(sed "s|^|$for_prefix/|" <<<"$expected")" ] ||
        fail "the install's manifest lists\n$listed"
    desktop-file-validate "$destdir$for_prefix/$desktop_entry"
    exec_line=$(sed -n 's/^Exec=//p' "$destdir$for_prefix/$desktop_entry")
    [ "$exec_line" = "\"$for_prefix/$bindir/BravikOstrel\"" ] ||
        fail "the desktop entry runs $exec_line, not $for_prefix/$bindir/BravikOstrel"
}

prefix=$work/prefix
install_from_read_only_build "$work/manifest" --prefix "$prefix"
check_installation "" "$prefix" "$work/manifest"
DESTDIR=$work/staged install_from_read_only_build "$work/staged-manifest" --prefix /opt/ostrel
check_installation "$work/staged" /opt/ostrel "$work/staged-manifest"

program=$prefix/$bindir/BravikOstrel
runpath=$(readelf -d "$program" | sed -n -E 's/.*\((RUN)?PATH\).*\[(.*)\]$/\2/p')
IFS=: read -ra runpath_entries <<<"$runpath"
for entry in "${runpath_entries[@]}"; do
    # shellcheck disable=SC2016 # the literal $ORIGIN of the dynamic loader
    [[ $entry == '$ORIGIN'* ]] || fail "the program's run path \"$runpath\" is not relative to it"
done

mkdir "$work/home" "$work/config" "$work/data" "$work/ostrel"
env -u LD_LIBRARY_PATH -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen \
    HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
    XDG_CACHE_HOME="$work/home/.cache" BRAVIK_OSTREL_HOME="$work/ostrel" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" \
    "$program" >"$work/output" 2>&1 &
program_pid=$!

# A bound for a program that hangs, not a measure: it is reached only on failure.
for _ in $(seq 1200); do
    grep -q "Bravik Ostrel launched" "$work/output" && break
    kill -0 "$program_pid" 2>/dev/null ||
        fail "the installed program ended before showing its window:\n$(cat "$work/output")"
    sleep 0.1
done
grep -q "Bravik Ostrel launched" "$work/output" ||
    fail "the installed program showed no window:\n$(cat "$work/output")"
grep -qF "Instruction files found in $prefix/$resources" "$work/output" ||
    fail "the installed program did not find its instruction files:\n$(cat "$work/output")"
grep -qF "$prefix/$libdir/libBravikOstrelCore.so" "/proc/$program_pid/maps" ||
    fail "the installed program runs without the installed core library"
echo "The installed program started and found its instruction files."
