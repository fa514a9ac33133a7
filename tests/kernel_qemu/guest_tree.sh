#!/usr/bin/env bash
# Makes the real-kernel guest's root: a copy of the commands its checks run,
# every library they load, the kernel's 1-Wire and USB modules and the few
# data files Qt, fontconfig and the C library read, taken from this machine
# once at the start of the test. A package installed or upgraded on the
# machine while the guest runs (a rewritten ld.so.cache, a replaced library)
# so cannot reach it; the project's own source and build folders are shared
# with the guest apart from this tree.
#   guest_tree.sh [--system DIR --modules DIR] TREE KERNEL_VERSION SOURCE_DIR BUILD_DIR PROGRAM...
# PROGRAMs: the build's binaries the guest runs, whose libraries come along.
# A guest of another architecture takes its commands from --system (an
# unpacked set of that architecture's packages, guest_system.sh), the
# commands it lacks from its busybox, and its kernel's modules from
# --modules (where lib/modules lies); the libraries the build's programs
# load are this machine's multiarch ones, listed by that architecture's
# loader under qemu-user.
set -euo pipefail
system="" modules_root=""
while [ $# -gt 0 ]; do
    case $1 in
        --system) system=$2; shift 2 ;;
        --modules) modules_root=$2; shift 2 ;;
        *) break ;;
    esac
done
tree=$1 version=$2 src=$3 build=$4
shift 4
export PATH=/usr/sbin:/usr/bin:/sbin:/bin

# What the guest scripts call; one missing here is left out (the scripts
# fall back to busybox's ip, and only the benchmark asks for owserver).
commands=(bash sh busybox awk cat chmod cp cut date dmesg env grep head id insmod ip kill
          ln ls mkdir mkfifo modprobe mount rm sed seq setpriv sleep sort stat sync tail
          tee timeout touch tr true uniq usbip wc owserver owdir owread)

rm -rf "$tree"
mkdir -p "$tree"/{proc,sys,dev,run,tmp,etc}
# The top-level links of a merged /usr (bin -> usr/bin, ...), as the machine
# has them, so that every path below lands where the machine keeps it.
for top in bin sbin lib lib32 lib64 libx32; do
    [ -L "/$top" ] || continue
    target=$(readlink "/$top")
    case $target in /*) mkdir -p "$tree$target" ;; *) mkdir -p "$tree/$target" ;; esac
    ln -s "$target" "$tree/$top"
done

# /var/run and /var/lock lead to /run, as here (usbip keeps what it
# attached under /var/run).
mkdir -p "$tree/var"
for link in /var/run /var/lock; do
    [ -L "$link" ] || continue
    ln -s "$(readlink "$link")" "$tree$link"
done

# put PATH: the file (a link's target, under the link's name) or the folder
# (as it is, links inside kept) at the same path in the tree; a path in
# the --system folder goes where that folder would have it.
put() {
    local from=$1 path=$1
    if [ -n "$system" ] && [ "${path#"$system"/}" != "$path" ]; then
        path=/${path#"$system"/}
    fi
    [ -e "$from" ] || return 0
    [ -e "$tree$path" ] && return 0
    mkdir -p "$tree$(dirname "$path")"
    if [ -d "$from" ]; then
        cp -a "$from" "$tree$path"
    else
        cp -L --preserve=mode,timestamps "$from" "$tree$path"
    fi
}

# libraries FILE...: what the files load, as ldd says it ("name => path").
if [ -z "$system" ]; then
    libraries() { ldd "$@" 2>/dev/null; }
else
    loader=$(readelf -l "$system/bin/bash" | sed -n 's/.*program interpreter: \(.*\)]$/\1/p')
    [ -x "$loader" ] || { echo "$(basename "$0"): no $loader here: the multiarch C library of the guest's architecture is missing" >&2; exit 1; }
    library_path=$(ls -d "$system"/lib/*-linux-gnu* "$system"/usr/lib/*-linux-gnu* 2>/dev/null | tr '\n' :)
    libraries() {
        local file
        for file in "$@"; do
            # A static program (busybox) loads nothing, and the loader cannot list it.
            readelf -d "$file" 2>/dev/null | grep NEEDED >/dev/null || continue
            "$loader" --library-path "$library_path" --list "$file" 2>/dev/null || true
        done
    }
fi

# with_libraries FILE...: the files and every library they load.
with_libraries() {
    local file lib
    for file in "$@"; do
        put "$file"
        while read -r lib; do
            # The build's own libraries reach the guest through its share;
            # the fetched system may lie inside the build folder.
            if [ -z "$system" ] || [ "${lib#"$system"/}" = "$lib" ]; then
                case $lib in "$build"/*) continue ;; esac
            fi
            put "$lib"
        done < <(libraries "$file" | awk '$2 == "=>" && $3 ~ /^\// { print $3 } $1 ~ /^\// { print $1 }')
    done
}

found=()
if [ -z "$system" ]; then
    for c in "${commands[@]}"; do
        path=$(command -v "$c" 2>/dev/null) && [ "${path#/}" != "$path" ] && found+=("$path")
    done
    with_libraries "${found[@]}"
else
    # The system's own commands first, then busybox's for the rest.
    missing=()
    for c in "${commands[@]}"; do
        path=""
        for dir in usr/sbin usr/bin sbin bin; do
            [ -x "$system/$dir/$c" ] && { path=$system/$dir/$c; break; }
        done
        if [ -n "$path" ]; then found+=("$path"); else missing+=("$c"); fi
    done
    with_libraries "${found[@]}"
    applets=" $("$system/bin/busybox" --list | tr '\n' ' ') "
    for c in "${missing[@]}"; do
        case $applets in *" $c "*) ln -s /bin/busybox "$tree/usr/bin/$c" ;; esac
    done
fi
with_libraries "$@"

# Qt's offscreen platform and the SVG plugins, beside Qt's own libraries.
qt_core=$(libraries "$@" | awk '$1 ~ /^libQt6Core/ { print $3; exit }')
if [ -n "$qt_core" ]; then
    plugins=$(dirname "$qt_core")/qt6/plugins
    for plugin in platforms/libqoffscreen.so iconengines/libqsvgicon.so imageformats/libqsvg.so; do
        [ -e "$plugins/$plugin" ] && with_libraries "$plugins/$plugin"
    done
fi

# The C library's locale and character sets, the fonts and their cache,
# the user table (the checks run commands as nobody), USB names for usbip,
# owserver's settings for the benchmark.
shell=$(command -v bash)
[ -z "$system" ] || shell=$system/bin/bash
libc=$(libraries "$shell" | awk '$1 == "libc.so.6" { print $3 }')
for path in /etc/passwd /etc/group /etc/nsswitch.conf /etc/os-release \
            /usr/lib/locale/C.utf8 /usr/share/locale/locale.alias \
            "$(dirname "$libc")/gconv/gconv-modules.cache" \
            /etc/fonts /usr/share/fontconfig /usr/share/fonts /var/cache/fontconfig \
            /usr/share/hwdata/usb.ids /usr/share/misc/usb.ids /etc/owfs.conf; do
    put "$path"
done

# The kernel's module indexes and its 1-Wire and USB modules (modprobe
# finds them by the indexes; the virtio and 9p ones are in the initramfs).
mods=/lib/modules/$version
mkdir -p "$tree$mods/kernel/drivers"
cp -a "$modules_root$mods"/modules.* "$tree$mods/"
for dir in w1 usb; do
    [ -e "$modules_root$mods/kernel/drivers/$dir" ] && cp -a "$modules_root$mods/kernel/drivers/$dir" "$tree$mods/kernel/drivers/"
done

# Mount points for the project's folders, where they lie outside /tmp (the
# guest's /tmp is its own, made at boot).
for dir in "$src" "$build"; do
    case $dir in /tmp/*) ;; *) mkdir -p "$tree$dir" ;; esac
done
