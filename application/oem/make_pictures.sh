#!/usr/bin/env bash
# Writes the pictures of the OEM sources: device and action icons of the Tango icon theme
# (public domain, Debian package tango-icon-theme) and splash pictures drawn here with
# ImageMagick. The file names are those oemdump gives each value (its path, "/" as ".").
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tango=/usr/share/icons/Tango/32x32

icons="$here/KN5/UI.Config.DeviceList.Icons"
cp "$tango/mimetypes/package-x-generic.png" "$icons.ImageFile.Image.png"
cp "$tango/devices/drive-optical.png" "$icons.Optical.Image.png"
cp "$tango/devices/drive-optical.png" "$icons.OpticalVolume.Image.png"
cp "$tango/devices/media-floppy.png" "$icons.Floppy.Image.png"
cp "$tango/devices/media-floppy.png" "$icons.FloppyVolume.Image.png"
cp "$tango/devices/media-flash.png" "$icons.Removable.Image.png"
cp "$tango/devices/drive-removable-media.png" "$icons.RemovableVolume.Image.png"
cp "$tango/devices/drive-harddisk.png" "$icons.Disk.Image.png"
cp "$tango/devices/drive-removable-media.png" "$icons.USB.Image.png"
cp "$tango/devices/camera-photo.png" "$icons.Camera.Image.png"

# The diagnostics program's device icons; no image files there.
icons="$here/TSL/UI.Config.DeviceList.Icons"
cp "$tango/devices/drive-optical.png" "$icons.Optical.Image.png"
cp "$tango/devices/drive-optical.png" "$icons.OpticalVolume.Image.png"
cp "$tango/devices/media-floppy.png" "$icons.Floppy.Image.png"
cp "$tango/devices/media-floppy.png" "$icons.FloppyVolume.Image.png"
cp "$tango/devices/media-flash.png" "$icons.Removable.Image.png"
cp "$tango/devices/drive-removable-media.png" "$icons.RemovableVolume.Image.png"
cp "$tango/places/folder.png" "$icons.Volume.Image.png"
cp "$tango/devices/drive-harddisk.png" "$icons.ZDisk.Image.png"

modes="$here/KN5/UI.Graphics.ScanModes"
cp "$tango/status/dialog-information.png" "$modes.None.png"
cp "$tango/actions/system-search.png" "$modes.ContentNonOverlapping.png"
cp "$tango/actions/edit-find.png" "$modes.ContentOverlapping.png"
cp "$tango/actions/edit-undo.png" "$modes.FileSystemUndelete.png"
cp "$tango/actions/document-open.png" "$modes.FileSystemNormal.png"
cp "$tango/actions/view-refresh.png" "$modes.FileSystemExtended.png"

# Brand pictures: a badge with the brand's initial in a colour of its own, drawn here (no
# maker's logo).
brand() {
    convert -size 96x64 xc:none -fill "$2" -draw "roundrectangle 2,2 93,61 10,10" \
        -fill white -font DejaVu-Sans-Bold -pointsize 40 -gravity center -annotate +0+0 "${1:0:1}" \
        -strip -define png:exclude-chunks=date,time "PNG32:$here/KN5/UI.Graphics.Brands.$1.png"
}
brand Canon '#c62828'
brand Nikon '#f9a825'
brand Sony '#37474f'
brand Olympus '#1565c0'
brand Panasonic '#283593'
brand Fujifilm '#2e7d32'
brand Pentax '#6a1b9a'

# Splash pictures: a gradient with rings, no text (the programs write their own).
splash() {
    convert -size 480x270 "gradient:$1-$2" \
        -fill none -stroke "$3" -strokewidth 10 -draw "circle 240,135 240,55" \
        -strokewidth 6 -draw "circle 240,135 240,85" \
        -strip -define png:exclude-chunks=date,time "PNG24:$4"
}
splash '#1d3557' '#457b9d' '#f1faee' "$here/KN5/UI.Graphics.Splash.png"
splash '#2b2d42' '#8d99ae' '#edf2f4' "$here/TSL/UI.Graphics.Splash.png"

# The diagnostics report: its window's buttons and the pictures of operation kinds, from the
# Tango theme; the checkboxes of its selection list, drawn here.
report="$here/TSL/UI.Graphics.WindowReport"
cp "$tango/actions/edit-select-all.png" "$report.ButtonSelectAll.Default.png"
cp "$tango/actions/edit-clear.png" "$report.ButtonSelectNone.Default.png"
cp "$tango/actions/view-refresh.png" "$report.ButtonToggle.Default.png"
cp "$tango/actions/document-save.png" "$report.ButtonSave.Default.png"
cp "$tango/actions/document-print.png" "$report.ButtonPrint.Default.png"
cp "$tango/actions/system-log-out.png" "$report.ButtonClose.Default.png"
checkbox() {
    convert -size 16x16 xc:none -fill white -stroke '#4d5a6a' -strokewidth 1 -draw "rectangle 1,1 14,14" \
        ${2:+-stroke "$2" -strokewidth 2 -fill none -draw "polyline 4,8 7,11 12,4"} \
        -strip -define png:exclude-chunks=date,time "PNG32:$report.$1.png"
}
checkbox CheckboxOff
checkbox CheckboxOn '#2e7d32'
operations="$here/TSL/UI.Graphics.OperationIcons"
cp "$tango/actions/system-search.png" "$operations.DiagnosticRead.png"
cp "$tango/actions/edit-find-replace.png" "$operations.DiagnosticWrite.png"
cp "$tango/apps/utilities-system-monitor.png" "$operations.BenchmarkRead.png"
cp "$tango/apps/gnome-monitor.png" "$operations.BenchmarkWrite.png"
cp "$tango/actions/document-save.png" "$operations.RepairRead.png"
cp "$tango/actions/edit-delete.png" "$operations.RepairWrite.png"
cp "$tango/actions/document-save-as.png" "$operations.RepairBackup.png"
cp "$tango/actions/edit-undo.png" "$operations.RepairRestore.png"

# The operation wizards: the dialog's buttons in four states (the Tango icon, lighter under the
# pointer, moved down a pixel while pushed, grey when disabled), its logos and the browse buttons.
states() {
    local source=$1 target=$2
    convert "$source" -strip -define png:exclude-chunks=date,time "PNG32:$target.Normal.png"
    convert "$source" -modulate 125,110 -strip -define png:exclude-chunks=date,time "PNG32:$target.Hover.png"
    convert "$source" -background none -gravity southeast -splice 1x1 -gravity northwest -chop 1x1 \
        -strip -define png:exclude-chunks=date,time "PNG32:$target.Pushing.png"
    convert "$source" -colorspace Gray -channel A -evaluate multiply 0.45 +channel \
        -strip -define png:exclude-chunks=date,time "PNG32:$target.Disabled.png"
}
wizard="$here/TSL/UI.Graphics.Wizard"
states "$tango/actions/go-previous.png" "$wizard.ButtonPrevious"
states "$tango/actions/go-next.png" "$wizard.ButtonNext"
states "$tango/actions/finish.png" "$wizard.ButtonFinish"
states "$tango/actions/process-stop.png" "$wizard.ButtonCancel"
states "$tango/actions/document-save-as.png" "$here/TSL/UI.Graphics.WizardRepair.PageBackup.ButtonBrowse"
states "$tango/actions/document-open.png" "$here/TSL/UI.Graphics.WizardRepair.PageRestore.ButtonBrowse"
cp "$tango/apps/utilities-system-monitor.png" "$here/TSL/UI.Graphics.WizardDiagnostics.Logo.png"
cp "$tango/apps/ksysguard.png" "$here/TSL/UI.Graphics.WizardBenchmark.Logo.png"
cp "$tango/apps/system-installer.png" "$here/TSL/UI.Graphics.WizardRepair.Logo.png"

# The recovery program's own start picture and about window, drawn here: a gradient card with
# a lens, an icon of the same motif, a plain logo bar, and a round close button in its four
# states (no text: the windows write their own).
kn5="$here/KN5"
convert -size 400x240 gradient:'#0b3d5c'-'#2a7ab0' \
    -fill '#f4f8fb' -draw "roundrectangle 130,50 270,190 14,14" \
    -fill '#0b3d5c' -draw "circle 200,120 200,70" -fill '#6fb3e0' -draw "circle 200,120 200,95" \
    -strip -define png:exclude-chunks=date,time "PNG24:$kn5/UI.Graphics.WindowSplash.Splash.png"
convert -size 64x64 xc:none -fill '#1d5f8a' -draw "roundrectangle 4,4 59,59 10,10" \
    -fill '#f4f8fb' -draw "circle 32,32 32,12" -fill '#1d5f8a' -draw "circle 32,32 32,22" \
    -strip -define png:exclude-chunks=date,time "PNG32:$kn5/UI.Graphics.WindowAbout.Icon.png"
convert -size 220x48 xc:none -fill '#1d5f8a' -draw "roundrectangle 0,8 219,39 16,16" \
    -fill '#6fb3e0' -draw "circle 28,24 28,12" -fill '#f4f8fb' -draw "rectangle 56,20 200,27" \
    -strip -define png:exclude-chunks=date,time "PNG32:$kn5/UI.Graphics.WindowAbout.Logo.png"
close_button() {
    convert -size 40x40 xc:none -fill "$1" -draw "circle 20,20 20,2" \
        -stroke "$2" -strokewidth 4 -draw "line 13,13 27,27" -draw "line 27,13 13,27" \
        -strip -define png:exclude-chunks=date,time "PNG32:$kn5/UI.Graphics.WindowAbout.ButtonClose.$3.png"
}
close_button '#1d5f8a' '#f4f8fb' Normal
close_button '#2a7ab0' '#ffffff' Hover
close_button '#0b3d5c' '#d0e4f2' Pushing
close_button '#b8c4cc' '#eef2f5' Disabled
