#!/usr/bin/env bash
# The menu entry, the AppStream description and the icons pass the checks
# desktops and software centres apply.
# usage: desktop-entry-is-valid.sh LINUX_SOURCE_DIR ICON_BUILD_DIR
set -euo pipefail
linux="$1" icons="$2"

desktop-file-validate "$linux/example.dovedez.Halvorn.desktop"
appstreamcli validate --no-net "$linux/example.dovedez.Halvorn.metainfo.xml"

# The menu entry starts the installed program and shows the installed icon.
grep -qx 'Exec=Dovedez_Halvorn %f' "$linux/example.dovedez.Halvorn.desktop"
grep -qx 'Icon=halvorn' "$linux/example.dovedez.Halvorn.desktop"

# Each PNG is as many pixels square as its name says (width and height sit at
# bytes 16 to 23 of the header) and is not blank.
for size in 48 128 256; do
    png="$icons/halvorn-$size.png"
    read -r width height < <(od -An -tu1 -j16 -N8 "$png" | awk '{ print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }')
    [ "$width" -eq "$size" ] && [ "$height" -eq "$size" ] || { echo "$png is ${width}x$height"; exit 1; }
    [ "$(stat -c %s "$png")" -gt 400 ] || { echo "$png looks blank"; exit 1; }
done
echo "desktop entry, AppStream file and icons are valid"
