#!/usr/bin/env bash
# Makes the real-kernel guest's root: a copy of the commands its checks run,
# every library they load, the kernel's 1-Wire and USB modules and the few
# data files Qt, fontconfig and the C library read, taken from this machine
# once at the start of the test. A package installed or upgraded on the
# machine while the guest runs (a rewritten ld.so.cache, a replaced library)
# so cannot reach it; the project's own source and build folders are shared
# with the guest apart from this tree.
#   guest_tree.sh TREE KERNEL_VERSION SOURCE_DIR BUILD_DIR PROGRAM...
# PROGRAMs: the build's binaries the guest runs, whose libraries come along.
set -euo pipefail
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
# (as it is, links inside kept) at the same path in the tree.
put() {
    local path=$1
    [ -e "$path" ] || return 0
    [ -e "$tree$path" ] && return 0
    mkdir -p "$tree$(dirname "$path")"
    if [ -d "$path" ]; then
        cp -a "$path" "$tree$path"
    else
        cp -L --preserve=mode,timestamps "$path" "$tree$path"
    fi
}

# with_libraries FILE...: the files and every library they load.
with_libraries() {
    local file lib
    for file in "$@"; do
        put "$file"
        while read -r lib; do
            case $lib in "$build"/*) continue ;; esac
            put "$lib"
        done < <(ldd "$file" 2>/dev/null | awk '$2 == "=>" && $3 ~ /^\// { print $3 } $1 ~ /^\// { print $1 }')
    done
}

found=()
for c in "${commands[@]}"; do
    path=$(command -v "$c" 2>/dev/null) && [ "${path#/}" != "$path" ] && found+=("$path")
done
with_libraries "${found[@]}"
with_libraries "$@"

# Qt's offscreen platform and the SVG plugins, beside Qt's own libraries.
qt_core=$(ldd "$@" 2>/dev/null | awk '$1 ~ /^libQt6Core/ { print $3; exit }')
if [ -n "$qt_core" ]; then
    plugins=$(dirname "$qt_core")/qt6/plugins
    for plugin in platforms/libqoffscreen.so iconengines/libqsvgicon.so imageformats/libqsvg.so; do
        [ -e "$plugins/$plugin" ] && with_libraries "$plugins/$plugin"
    done
fi

# The C library's locale and character sets, the fonts and their cache,
# the user table (the checks run commands as nobody), USB names for usbip,
# owserver's settings for the benchmark.
libc=$(ldd "$(command -v bash)" | awk '$1 == "libc.so.6" { print $3 }')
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
cp -a "$mods"/modules.* "$tree$mods/"
for dir in w1 usb; do
    put "$mods/kernel/drivers/$dir"
done

# Mount points for the project's folders, where they lie outside /tmp (the
# guest's /tmp is its own, made at boot).
for dir in "$src" "$build"; do
    case $dir in /tmp/*) ;; *) mkdir -p "$tree$dir" ;; esac
done
