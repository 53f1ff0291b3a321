#!/usr/bin/env bash
# Chooses a file in the program's file dialog with this title, whichever dialog the machine
# shows: zenity's or kdialog's when one of them is on the PATH, else the framework's own. Each
# takes the file's path typed into it; only where the keys land differs. Exits 0 once the
# dialog has closed, 1 when it never showed or never closed.
#
# Usage: choose-file-in-dialog.sh <title> <file> [seconds to wait for each step]
set -u

title=$1
file=$2
patience=${3:-20}

dialog_ids() {
    xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | grep -E '^[0-9]+$'
}

# Waits until the command succeeds, polling, for at most that many seconds.
wait_until() {
    local deadline=$((SECONDS + $1))
    shift

    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

dialog_is_gone() { [ -z "$(dialog_ids)" ]; }
has_keyboard_focus() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$dialog" ]; }

if ! wait_until "$patience" dialog_ids >/dev/null; then
    echo "choose-file-in-dialog.sh: no dialog titled '$title' showed" >&2
    exit 1
fi
dialog=$(dialog_ids | head -n 1)

# Where the typed path lands differs: the framework's dialog is a window of the program itself,
# with its class, and its keys go to its list of files, which ignores typing; its file box lies
# just above its row of buttons, 64 pixels from the bottom edge. The other two are processes of
# their own, whose window shows no keys until it has the focus (without a window manager on the
# test display nothing gives it that but this); in zenity's, Ctrl+L opens the box for a path
# first (a typed slash opens it too, but loses the keys that follow while it opens), kdialog's
# opens with its file box in focus.
class=$(xprop -id "$dialog" WM_CLASS 2>/dev/null)

if grep -q '"Corvanta"' <<<"$class"; then
    eval "$(xdotool getwindowgeometry --shell "$dialog")"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 64)) click 1
else
    xdotool windowfocus "$dialog" 2>/dev/null
    wait_until "$patience" has_keyboard_focus

    if grep -qi '"zenity"' <<<"$class"; then
        xdotool key ctrl+l
    fi
fi

xdotool type --delay 20 "$file"

# It takes more than one Return: the framework's dialog takes the path apart into the folder it
# shows and the file it selects, and opens that file only at the next; zenity's first closes the
# list of completions that typing opened. So Return goes to the dialog's own window until it
# closes, and never to a window that takes the focus after it.
deadline=$((SECONDS + patience))

while ! dialog_is_gone; do
    if [ "$SECONDS" -ge "$deadline" ]; then
        echo "choose-file-in-dialog.sh: the dialog '$title' did not close after $file was typed into it" >&2
        exit 1
    fi

    xdotool key --window "$dialog" Return 2>/dev/null
    wait_until 1 dialog_is_gone || true
done
