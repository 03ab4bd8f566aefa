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
brand Other '#546e7a'

# Splash pictures: a gradient with rings, no text (the programs write their own).
splash() {
    convert -size 480x270 "gradient:$1-$2" \
        -fill none -stroke "$3" -strokewidth 10 -draw "circle 240,135 240,55" \
        -strokewidth 6 -draw "circle 240,135 240,85" \
        -strip -define png:exclude-chunks=date,time "PNG24:$4"
}
splash '#1d3557' '#457b9d' '#f1faee' "$here/KN5/UI.Graphics.Splash.png"
splash '#2b2d42' '#8d99ae' '#edf2f4' "$here/TSL/UI.Graphics.Splash.png"

# The recovery program's windows: tool, page and list pictures from Tango (32x32), their hover,
# pushed, pressed-in and disabled forms made from them here, and the logos, the step disc and the
# check boxes drawn here.
w="$here/KN5"
state() { # MODE TANGO-NAME OUTPUT
    local src="$tango/$2.png"
    case "$1" in
    normal) cp "$src" "$3" ;;
    hover) png "$src" -modulate 115 "PNG32:$3" ;;
    pushing) png "$src" -modulate 80 -geometry +1+1 "PNG32:$3" ;;
    down) png -size 32x32 xc:none -fill '#d5c3a9' -draw 'roundrectangle 0,0 31,31 6,6' "$src" -composite "PNG32:$3" ;;
    downhover) png -size 32x32 xc:none -fill '#e8dcc8' -draw 'roundrectangle 0,0 31,31 6,6' "$src" -composite "PNG32:$3" ;;
    disabled) png "$src" -colorspace Gray -channel A -evaluate multiply 0.5 +channel "PNG32:$3" ;;
    esac
}
placeholder() { # TANGO-NAME OUTPUT: the icon on a light card
    png -size 64x48 xc:'#f2ede8' "$tango/$1.png" -gravity center -composite "PNG24:$2"
}
png() { convert "${@:1:$#-1}" -strip -define png:exclude-chunks=date,time "${@: -1}"; }
logo() { # SIZE OUTPUT: a memory card under a magnifying glass
    png -size 128x128 xc:none -fill '#1d3557' -draw 'roundrectangle 4,4 123,123 24,24' \
        -fill '#f1faee' -draw 'polygon 28,24 72,24 88,40 88,100 28,100' \
        -fill '#457b9d' -draw 'rectangle 36,32 44,48 rectangle 50,32 58,48 rectangle 64,32 72,48' \
        -fill none -stroke '#e63946' -strokewidth 10 -draw 'circle 80,80 80,56' \
        -strokewidth 12 -draw 'line 96,96 112,112' -resize "$1x$1" "PNG32:$2"
}
cp "$tango/devices/media-optical.png" "$w/UI.Config.RecorderList.CDIcon.png"
state normal actions/document-open "$w/UI.Graphics.PageCompleted.ButtonOpen.Normal.png"
state hover actions/document-open "$w/UI.Graphics.PageCompleted.ButtonOpen.Hover.png"
state pushing actions/document-open "$w/UI.Graphics.PageCompleted.ButtonOpen.Pushing.png"
state disabled actions/document-open "$w/UI.Graphics.PageCompleted.ButtonOpen.Disabled.png"
state normal actions/view-refresh "$w/UI.Graphics.PageCompleted.ButtonRestart.Normal.png"
state hover actions/view-refresh "$w/UI.Graphics.PageCompleted.ButtonRestart.Hover.png"
state pushing actions/view-refresh "$w/UI.Graphics.PageCompleted.ButtonRestart.Pushing.png"
state disabled actions/view-refresh "$w/UI.Graphics.PageCompleted.ButtonRestart.Disabled.png"
state normal devices/media-optical "$w/UI.Graphics.PageCompleted.ButtonBurn.Normal.png"
state hover devices/media-optical "$w/UI.Graphics.PageCompleted.ButtonBurn.Hover.png"
state pushing devices/media-optical "$w/UI.Graphics.PageCompleted.ButtonBurn.Pushing.png"
state disabled devices/media-optical "$w/UI.Graphics.PageCompleted.ButtonBurn.Disabled.png"
png "$tango/devices/drive-removable-media.png" -resize 48x48 "PNG32:$w/UI.Graphics.PageDevice.Image.png"
png -size 300x8 gradient:'#794e1f'-'#d59b5b' "PNG24:$w/UI.Graphics.PageDevice.DeviceListFooter.png"
state normal actions/document-open "$w/UI.Graphics.PageDevice.ButtonOpenFile.Normal.png"
state hover actions/document-open "$w/UI.Graphics.PageDevice.ButtonOpenFile.Hover.png"
state pushing actions/document-open "$w/UI.Graphics.PageDevice.ButtonOpenFile.Pushing.png"
state disabled actions/document-open "$w/UI.Graphics.PageDevice.ButtonOpenFile.Disabled.png"
state normal actions/document-save "$w/UI.Graphics.PageDevice.ButtonSaveFile.Normal.png"
state hover actions/document-save "$w/UI.Graphics.PageDevice.ButtonSaveFile.Hover.png"
state pushing actions/document-save "$w/UI.Graphics.PageDevice.ButtonSaveFile.Pushing.png"
state disabled actions/document-save "$w/UI.Graphics.PageDevice.ButtonSaveFile.Disabled.png"
state normal devices/drive-harddisk "$w/UI.Graphics.PageDevice.ButtonShowAllDevices.UpNormal.png"
state hover devices/drive-harddisk "$w/UI.Graphics.PageDevice.ButtonShowAllDevices.UpHover.png"
state pushing devices/drive-harddisk "$w/UI.Graphics.PageDevice.ButtonShowAllDevices.UpPushing.png"
state down devices/drive-harddisk "$w/UI.Graphics.PageDevice.ButtonShowAllDevices.DownNormal.png"
state downhover devices/drive-harddisk "$w/UI.Graphics.PageDevice.ButtonShowAllDevices.DownHover.png"
state pushing devices/drive-harddisk "$w/UI.Graphics.PageDevice.ButtonShowAllDevices.DownPushing.png"
state disabled devices/drive-harddisk "$w/UI.Graphics.PageDevice.ButtonShowAllDevices.Disabled.png"
cp "$tango/mimetypes/image-x-generic.png" "$w/UI.Graphics.PageReview.Image.png"
cp "$tango/mimetypes/video-x-generic.png" "$w/UI.Graphics.PageReview.Video.png"
cp "$tango/mimetypes/audio-x-generic.png" "$w/UI.Graphics.PageReview.Music.png"
cp "$tango/mimetypes/text-x-generic.png" "$w/UI.Graphics.PageReview.Other.png"
cp "$tango/places/folder.png" "$w/UI.Graphics.PageReview.Destination.png"
state normal places/folder "$w/UI.Graphics.PageReview.ButtonDestination.Normal.png"
state hover places/folder "$w/UI.Graphics.PageReview.ButtonDestination.Hover.png"
state pushing places/folder "$w/UI.Graphics.PageReview.ButtonDestination.Pushing.png"
state disabled places/folder "$w/UI.Graphics.PageReview.ButtonDestination.Disabled.png"
state normal actions/media-playback-stop "$w/UI.Graphics.PageSave.ButtonStop.Normal.png"
state hover actions/media-playback-stop "$w/UI.Graphics.PageSave.ButtonStop.Hover.png"
state pushing actions/media-playback-stop "$w/UI.Graphics.PageSave.ButtonStop.Pushing.png"
state disabled actions/media-playback-stop "$w/UI.Graphics.PageSave.ButtonStop.Disabled.png"
state normal devices/media-optical "$w/UI.Graphics.WindowBurn.ButtonStart.Normal.png"
state normal actions/media-playback-stop "$w/UI.Graphics.WindowBurn.ButtonCancel.Normal.png"
state normal actions/media-playback-stop "$w/UI.Graphics.DialogSave.ButtonCancel.Normal.png"
state hover devices/media-optical "$w/UI.Graphics.WindowBurn.ButtonStart.Hover.png"
state hover actions/media-playback-stop "$w/UI.Graphics.WindowBurn.ButtonCancel.Hover.png"
state hover actions/media-playback-stop "$w/UI.Graphics.DialogSave.ButtonCancel.Hover.png"
state pushing devices/media-optical "$w/UI.Graphics.WindowBurn.ButtonStart.Pushing.png"
state pushing actions/media-playback-stop "$w/UI.Graphics.WindowBurn.ButtonCancel.Pushing.png"
state pushing actions/media-playback-stop "$w/UI.Graphics.DialogSave.ButtonCancel.Pushing.png"
state disabled devices/media-optical "$w/UI.Graphics.WindowBurn.ButtonStart.Disabled.png"
state disabled actions/media-playback-stop "$w/UI.Graphics.WindowBurn.ButtonCancel.Disabled.png"
state disabled actions/media-playback-stop "$w/UI.Graphics.DialogSave.ButtonCancel.Disabled.png"
png "$tango/devices/media-optical.png" -resize 48x48 "PNG32:$w/UI.Graphics.WindowBurn.Image.png"
state normal actions/media-playback-pause "$w/UI.Graphics.PageScan.ButtonPause.Normal.png"
state hover actions/media-playback-pause "$w/UI.Graphics.PageScan.ButtonPause.Hover.png"
state pushing actions/media-playback-pause "$w/UI.Graphics.PageScan.ButtonPause.Pushing.png"
state disabled actions/media-playback-pause "$w/UI.Graphics.PageScan.ButtonPause.Disabled.png"
state normal actions/media-playback-start "$w/UI.Graphics.PageScan.ButtonResume.Normal.png"
state hover actions/media-playback-start "$w/UI.Graphics.PageScan.ButtonResume.Hover.png"
state pushing actions/media-playback-start "$w/UI.Graphics.PageScan.ButtonResume.Pushing.png"
state disabled actions/media-playback-start "$w/UI.Graphics.PageScan.ButtonResume.Disabled.png"
state normal actions/media-playback-stop "$w/UI.Graphics.PageScan.ButtonStop.Normal.png"
state hover actions/media-playback-stop "$w/UI.Graphics.PageScan.ButtonStop.Hover.png"
state pushing actions/media-playback-stop "$w/UI.Graphics.PageScan.ButtonStop.Pushing.png"
state disabled actions/media-playback-stop "$w/UI.Graphics.PageScan.ButtonStop.Disabled.png"
placeholder status/dialog-error "$w/UI.Graphics.PageScan.ThumbnailFailed.Generic.png"
placeholder status/image-loading "$w/UI.Graphics.PageScan.ThumbnailGenerating.Generic.png"
placeholder status/image-missing "$w/UI.Graphics.PageScan.ThumbnailUnsupported.Generic.png"
placeholder status/dialog-error "$w/UI.Graphics.PageScan.PreviewFailed.Generic.png"
placeholder status/image-loading "$w/UI.Graphics.PageScan.PreviewGenerating.Generic.png"
placeholder status/image-missing "$w/UI.Graphics.PageScan.PreviewUnsupported.Generic.png"
state normal actions/go-previous "$w/UI.Graphics.PageScan.ButtonThumbnailLeft.Normal.png"
state hover actions/go-previous "$w/UI.Graphics.PageScan.ButtonThumbnailLeft.Hover.png"
state pushing actions/go-previous "$w/UI.Graphics.PageScan.ButtonThumbnailLeft.Pushing.png"
state disabled actions/go-previous "$w/UI.Graphics.PageScan.ButtonThumbnailLeft.Disabled.png"
state normal actions/go-next "$w/UI.Graphics.PageScan.ButtonThumbnailRight.Normal.png"
state hover actions/go-next "$w/UI.Graphics.PageScan.ButtonThumbnailRight.Hover.png"
state pushing actions/go-next "$w/UI.Graphics.PageScan.ButtonThumbnailRight.Pushing.png"
state disabled actions/go-next "$w/UI.Graphics.PageScan.ButtonThumbnailRight.Disabled.png"
png -size 16x16 xc:none -fill '#ffffff' -stroke '#794e1f' -draw 'rectangle 1,1 14,14' "PNG32:$w/UI.Graphics.PageScan.CheckboxThumbnail.NormalUnchecked.png"
png -size 16x16 xc:none -fill '#ffffff' -stroke '#794e1f' -draw 'rectangle 1,1 14,14' -stroke '#573519' -strokewidth 2 -draw 'line 4,8 7,11 line 7,11 12,4' "PNG32:$w/UI.Graphics.PageScan.CheckboxThumbnail.NormalChecked.png"
png -size 16x16 xc:none -fill '#f4e9dc' -stroke '#794e1f' -draw 'rectangle 1,1 14,14' "PNG32:$w/UI.Graphics.PageScan.CheckboxThumbnail.HoverUnchecked.png"
png -size 16x16 xc:none -fill '#f4e9dc' -stroke '#794e1f' -draw 'rectangle 1,1 14,14' -stroke '#573519' -strokewidth 2 -draw 'line 4,8 7,11 line 7,11 12,4' "PNG32:$w/UI.Graphics.PageScan.CheckboxThumbnail.HoverChecked.png"
state normal mimetypes/image-x-generic "$w/UI.Graphics.PageTypeBrand.ButtonImage.UpNormal.png"
state hover mimetypes/image-x-generic "$w/UI.Graphics.PageTypeBrand.ButtonImage.UpHover.png"
state pushing mimetypes/image-x-generic "$w/UI.Graphics.PageTypeBrand.ButtonImage.UpPushing.png"
state down mimetypes/image-x-generic "$w/UI.Graphics.PageTypeBrand.ButtonImage.DownNormal.png"
state downhover mimetypes/image-x-generic "$w/UI.Graphics.PageTypeBrand.ButtonImage.DownHover.png"
state pushing mimetypes/image-x-generic "$w/UI.Graphics.PageTypeBrand.ButtonImage.DownPushing.png"
state disabled mimetypes/image-x-generic "$w/UI.Graphics.PageTypeBrand.ButtonImage.Disabled.png"
state normal mimetypes/video-x-generic "$w/UI.Graphics.PageTypeBrand.ButtonVideo.UpNormal.png"
state hover mimetypes/video-x-generic "$w/UI.Graphics.PageTypeBrand.ButtonVideo.UpHover.png"
state pushing mimetypes/video-x-generic "$w/UI.Graphics.PageTypeBrand.ButtonVideo.UpPushing.png"
state down mimetypes/video-x-generic "$w/UI.Graphics.PageTypeBrand.ButtonVideo.DownNormal.png"
state downhover mimetypes/video-x-generic "$w/UI.Graphics.PageTypeBrand.ButtonVideo.DownHover.png"
state pushing mimetypes/video-x-generic "$w/UI.Graphics.PageTypeBrand.ButtonVideo.DownPushing.png"
state disabled mimetypes/video-x-generic "$w/UI.Graphics.PageTypeBrand.ButtonVideo.Disabled.png"
state normal mimetypes/audio-x-generic "$w/UI.Graphics.PageTypeBrand.ButtonMusic.UpNormal.png"
state hover mimetypes/audio-x-generic "$w/UI.Graphics.PageTypeBrand.ButtonMusic.UpHover.png"
state pushing mimetypes/audio-x-generic "$w/UI.Graphics.PageTypeBrand.ButtonMusic.UpPushing.png"
state down mimetypes/audio-x-generic "$w/UI.Graphics.PageTypeBrand.ButtonMusic.DownNormal.png"
state downhover mimetypes/audio-x-generic "$w/UI.Graphics.PageTypeBrand.ButtonMusic.DownHover.png"
state pushing mimetypes/audio-x-generic "$w/UI.Graphics.PageTypeBrand.ButtonMusic.DownPushing.png"
state disabled mimetypes/audio-x-generic "$w/UI.Graphics.PageTypeBrand.ButtonMusic.Disabled.png"
state normal mimetypes/text-x-generic "$w/UI.Graphics.PageTypeBrand.ButtonOther.UpNormal.png"
state hover mimetypes/text-x-generic "$w/UI.Graphics.PageTypeBrand.ButtonOther.UpHover.png"
state pushing mimetypes/text-x-generic "$w/UI.Graphics.PageTypeBrand.ButtonOther.UpPushing.png"
state down mimetypes/text-x-generic "$w/UI.Graphics.PageTypeBrand.ButtonOther.DownNormal.png"
state downhover mimetypes/text-x-generic "$w/UI.Graphics.PageTypeBrand.ButtonOther.DownHover.png"
state pushing mimetypes/text-x-generic "$w/UI.Graphics.PageTypeBrand.ButtonOther.DownPushing.png"
state disabled mimetypes/text-x-generic "$w/UI.Graphics.PageTypeBrand.ButtonOther.Disabled.png"
logo 128 "$w/UI.Graphics.PageWelcome.Logo.png"
png -size 64x64 xc:none -fill '#f4e9dc' -draw 'circle 32,32 32,4' -fill '#d59b5b' -draw 'circle 32,32 32,10' "PNG32:$w/UI.Graphics.WindowMain.Step.png"
logo 48 "$w/UI.Graphics.WindowMain.TopLeftLogo.png"
png -size 120x40 xc:none -fill '#ffffff' -font DejaVu-Sans-Bold -pointsize 28 -gravity center -annotate +0+0 KN5 "PNG32:$w/UI.Graphics.WindowMain.AppNameImage.png"
state normal status/dialog-information "$w/UI.Graphics.WindowMain.ButtonAbout.Normal.png"
state hover status/dialog-information "$w/UI.Graphics.WindowMain.ButtonAbout.Hover.png"
state pushing status/dialog-information "$w/UI.Graphics.WindowMain.ButtonAbout.Pushing.png"
state disabled status/dialog-information "$w/UI.Graphics.WindowMain.ButtonAbout.Disabled.png"
state normal apps/utilities-system-monitor "$w/UI.Graphics.WindowMain.ButtonTSL.Normal.png"
state hover apps/utilities-system-monitor "$w/UI.Graphics.WindowMain.ButtonTSL.Hover.png"
state pushing apps/utilities-system-monitor "$w/UI.Graphics.WindowMain.ButtonTSL.Pushing.png"
state disabled apps/utilities-system-monitor "$w/UI.Graphics.WindowMain.ButtonTSL.Disabled.png"
state normal categories/preferences-system "$w/UI.Graphics.WindowMain.ButtonOptions.Normal.png"
state hover categories/preferences-system "$w/UI.Graphics.WindowMain.ButtonOptions.Hover.png"
state pushing categories/preferences-system "$w/UI.Graphics.WindowMain.ButtonOptions.Pushing.png"
state disabled categories/preferences-system "$w/UI.Graphics.WindowMain.ButtonOptions.Disabled.png"
state normal apps/help-browser "$w/UI.Graphics.WindowMain.ButtonHelp.Normal.png"
state hover apps/help-browser "$w/UI.Graphics.WindowMain.ButtonHelp.Hover.png"
state pushing apps/help-browser "$w/UI.Graphics.WindowMain.ButtonHelp.Pushing.png"
state disabled apps/help-browser "$w/UI.Graphics.WindowMain.ButtonHelp.Disabled.png"
state normal actions/go-previous "$w/UI.Graphics.WindowMain.ButtonPrevious.Normal.png"
state hover actions/go-previous "$w/UI.Graphics.WindowMain.ButtonPrevious.Hover.png"
state pushing actions/go-previous "$w/UI.Graphics.WindowMain.ButtonPrevious.Pushing.png"
state disabled actions/go-previous "$w/UI.Graphics.WindowMain.ButtonPrevious.Disabled.png"
state normal actions/go-next "$w/UI.Graphics.WindowMain.ButtonNext.Normal.png"
state hover actions/go-next "$w/UI.Graphics.WindowMain.ButtonNext.Hover.png"
state pushing actions/go-next "$w/UI.Graphics.WindowMain.ButtonNext.Pushing.png"
state disabled actions/go-next "$w/UI.Graphics.WindowMain.ButtonNext.Disabled.png"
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

# The diagnostics program's main, options and about windows: the same pictures as the recovery
# program's and the wizards' buttons, copied under the names of these windows.
kn5="$here/KN5"
tsl="$here/TSL"
copy_states() { # FROM-PREFIX TO-PREFIX [NORMAL HOVER PUSHING]
    local normal=${3:-Normal} hover=${4:-Hover} pushing=${5:-Pushing}
    cp "$1.$normal.png" "$2.Normal.png"
    cp "$1.$hover.png" "$2.Hover.png"
    cp "$1.$pushing.png" "$2.Pushing.png"
    cp "$1.Disabled.png" "$2.Disabled.png"
}
copy_states "$kn5/UI.Graphics.WindowMain.ButtonOptions" "$tsl/UI.Graphics.WindowMain.ButtonOptions"
copy_states "$kn5/UI.Graphics.WindowMain.ButtonTSL" "$tsl/UI.Graphics.WindowMain.ButtonDiagnostics"
copy_states "$kn5/UI.Graphics.PageDevice.ButtonShowAllDevices" "$tsl/UI.Graphics.WindowMain.ButtonBenchmark" UpNormal UpHover UpPushing
copy_states "$kn5/UI.Graphics.PageDevice.ButtonSaveFile" "$tsl/UI.Graphics.WindowMain.ButtonRepair"
copy_states "$kn5/UI.Graphics.PageCompleted.ButtonOpen" "$tsl/UI.Graphics.WindowMain.ButtonReport"
copy_states "$kn5/UI.Graphics.WindowMain.ButtonHelp" "$tsl/UI.Graphics.WindowMain.ButtonHelp"
copy_states "$kn5/UI.Graphics.WindowMain.ButtonAbout" "$tsl/UI.Graphics.WindowMain.ButtonAbout"
copy_states "$kn5/UI.Graphics.PageCompleted.ButtonRestart" "$tsl/UI.Graphics.WindowMain.ButtonRescan"
copy_states "$tsl/UI.Graphics.Wizard.ButtonCancel" "$tsl/UI.Graphics.WindowMain.ButtonExit"
copy_states "$kn5/UI.Graphics.PageScan.ButtonResume" "$tsl/UI.Graphics.WindowMain.ButtonStart"
copy_states "$kn5/UI.Graphics.PageScan.ButtonStop" "$tsl/UI.Graphics.WindowMain.ButtonCancel"
copy_states "$tsl/UI.Graphics.Wizard.ButtonFinish" "$tsl/UI.Graphics.WindowOptions.ButtonOK"
copy_states "$tsl/UI.Graphics.Wizard.ButtonCancel" "$tsl/UI.Graphics.WindowOptions.ButtonCancel"
copy_states "$kn5/UI.Graphics.WindowAbout.ButtonClose" "$tsl/UI.Graphics.WindowAbout.ButtonClose"
cp "$kn5/UI.Graphics.WindowAbout.Logo.png" "$tsl/UI.Graphics.WindowAbout.Logo.png"
cp "$kn5/UI.Graphics.WindowAbout.Icon.png" "$tsl/UI.Graphics.WindowAbout.Icon.png"
