"""The Windows program: cross-built with MinGW and run under Wine.

Usage: windows_program_test.py <source folder> <build folder>

Builds Corvanta.exe with scripts/build-windows.sh (outside any namespace: the build fetches
Debian's library sources), checks that it needs no DLL beyond Windows' own, then runs the rest
of itself inside an isolated network namespace (tests/support/run-isolated.sh), where Wine
starts the program with a fresh prefix on the namespace's own display.
"""

import base64
import ctypes
import hashlib
import http.client
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
from xml.etree import ElementTree

PAGE_PORT = 47111

# DLLs that are part of Windows itself; anything else would have to travel beside the program.
WINDOWS_DLLS = {
    "advapi32.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll", "d2d1.dll", "dwmapi.dll",
    "dwrite.dll", "dxgi.dll", "gdi32.dll", "imm32.dll", "iphlpapi.dll", "kernel32.dll",
    "msvcrt.dll", "ole32.dll", "oleaut32.dll", "opengl32.dll", "rpcrt4.dll", "secur32.dll",
    "setupapi.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "uxtheme.dll", "version.dll",
    "winhttp.dll", "wininet.dll", "winmm.dll", "ws2_32.dll", "wsock32.dll",
}

passes = []
failures = []


def check(condition, what):
    print(("ok: " if condition else "FAILED: ") + what, flush=True)
    (passes if condition else failures).append(what)
    return condition


def wait_until(predicate, timeout_seconds, interval=0.2):
    deadline = time.monotonic() + timeout_seconds
    while True:
        result = predicate()
        if result or time.monotonic() >= deadline:
            return result
        time.sleep(interval)


# ---------------------------------------------------------------------------------------------
# Outside the namespace: the build and the program file.

def imported_dlls(program):
    listing = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", program], check=True,
                             capture_output=True, text=True).stdout
    return sorted(line.split(":", 1)[1].strip() for line in listing.splitlines() if "DLL Name:" in line)


def build_and_inspect(source_dir, build_dir):
    program = os.path.join(build_dir, "Corvanta.exe")
    if os.path.exists(program):
        os.remove(program)

    started = time.monotonic()
    built = subprocess.run([os.path.join(source_dir, "scripts", "build-windows.sh"), build_dir])
    print("build-windows.sh took %.0f s" % (time.monotonic() - started), flush=True)

    if not check(built.returncode == 0 and os.path.isfile(program), "scripts/build-windows.sh produces Corvanta.exe"):
        return None

    dlls = imported_dlls(program)
    print("imported DLLs: " + ", ".join(dlls))
    foreign = [dll for dll in dlls if dll.lower() not in WINDOWS_DLLS and not dll.lower().startswith("api-ms-win-")]
    check(not foreign, "Corvanta.exe needs no DLL beyond Windows' own (found: %s)" % ", ".join(foreign))

    resources = subprocess.run(["x86_64-w64-mingw32-windres", "-J", "coff", "-O", "rc", "-i", program],
                               capture_output=True, text=True).stdout
    check("RT_GROUP_ICON" in resources and '"ProductName", "Corvanta"' in resources,
          "Corvanta.exe carries the program icon and its name")
    return program


# ---------------------------------------------------------------------------------------------
# Inside the namespace: Wine.

class Wine:
    def __init__(self, home):
        self.prefix = os.path.join(home, "wine-prefix")
        self.environment = dict(os.environ, WINEPREFIX=self.prefix, WINEDEBUG="-all",
                                WINEDLLOVERRIDES="mscoree,mshtml=")
        self.wine = shutil.which("wine64") or shutil.which("wine")
        self.logs = []

    def boot(self):
        subprocess.run([self.wine, "wineboot", "--init"], env=self.environment, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
        # The test display has no window manager. Wine would hand its windows to one and, on
        # every hide, wait for it to confirm: the program's message thread would stall there.
        subprocess.run([self.wine, "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed", "/d", "N", "/f"],
                       env=self.environment, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        self.run_wineserver("-w")

    def start(self, program, debug_channels="-all", native_programs=(), disabled_dlls=()):
        log = open(os.path.join(self.prefix, "corvanta-%d.log" % len(self.logs)), "w+")
        self.logs.append(log)
        overrides = ";".join([self.environment["WINEDLLOVERRIDES"]] + ["%s=n" % name for name in native_programs]
                             + ["%s=d" % name for name in disabled_dlls])
        return subprocess.Popen([self.wine, program], env=dict(self.environment, WINEDEBUG=debug_channels, WINEDLLOVERRIDES=overrides),
                                stdout=log, stderr=subprocess.STDOUT)

    def install_refusing_netsh(self):
        """Puts a netsh.exe that fails the way a refused request does into the prefix, in
        place of Wine's own, which always reports success."""
        source = os.path.join(self.prefix, "refusing-netsh.c")
        with open(source, "w") as file:
            file.write("int main (void) { return 1; }\n")
        subprocess.run(["x86_64-w64-mingw32-gcc-posix", "-O1", "-s", "-o",
                        os.path.join(self.prefix, "drive_c", "windows", "system32", "netsh.exe"), source], check=True, timeout=120)

    def log_text(self, index):
        with open(self.logs[index].name, errors="replace") as log:
            return log.read()

    def roaming_folder(self):
        users = os.path.join(self.prefix, "drive_c", "users")
        names = [name for name in os.listdir(users) if name != "Public"]
        return os.path.join(users, names[0], "AppData", "Roaming") if len(names) == 1 else None

    def run_wineserver(self, option):
        subprocess.run(["wineserver", option], env=self.environment, timeout=120,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def print_logs(self):
        for log in self.logs:
            log.seek(0)
            text = log.read().strip()
            if text:
                print("--- %s\n%s" % (log.name, text[-4000:]))


def windows_titled(title):
    try:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title],
                               capture_output=True, text=True, timeout=10)
    except subprocess.TimeoutExpired:
        return []
    return found.stdout.split()


def visible_window_titles():
    try:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."], capture_output=True, text=True, timeout=10)
        titles = []
        for window_id in found.stdout.split():
            name = subprocess.run(["xdotool", "getwindowname", window_id], capture_output=True, text=True, timeout=10)
            titles.append(name.stdout.strip())
        return titles
    except subprocess.TimeoutExpired:
        return ["(xdotool did not answer)"]


def window_geometry(window_id):
    """(x, y, width, height) of a window, from xdotool."""
    try:
        shell = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window_id],
                               capture_output=True, text=True, timeout=10).stdout
    except subprocess.TimeoutExpired:
        return None
    values = dict(line.split("=", 1) for line in shell.splitlines() if "=" in line)
    try:
        return tuple(int(values[name]) for name in ("X", "Y", "WIDTH", "HEIGHT"))
    except (KeyError, ValueError):
        return None


def click(x, y):
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], timeout=10,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class _XImage(ctypes.Structure):
    # The leading fields of Xlib's XImage, up to the ones a capture needs.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
                ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


def window_pixels(window_id):
    """The pixels a window shows now, as (width, height, bytes per line, bytes), read from the
    X server with Xlib itself; None when the window cannot be read."""
    xlib = ctypes.cdll.LoadLibrary("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xlib.XGetImage.restype = ctypes.POINTER(_XImage)
    xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                               ctypes.c_ulong, ctypes.c_int]
    xlib.XFree.argtypes = [ctypes.c_void_p]

    geometry = window_geometry(window_id)
    display = xlib.XOpenDisplay(None)
    if not geometry or not display:
        return None
    try:
        all_planes, z_pixmap = ctypes.c_ulong(-1).value, 2
        image = xlib.XGetImage(display, int(window_id), 0, 0, geometry[2], geometry[3], all_planes, z_pixmap)
        if not image:
            return None
        picture = image.contents
        width, height, line = picture.width, picture.height, picture.bytes_per_line
        pixels = ctypes.string_at(picture.data, line * height)
        xlib.XFree(picture.data)
        xlib.XFree(image)
        return width, height, line, pixels
    finally:
        xlib.XCloseDisplay(display)


def settled_pixels(window_id, timeout_seconds):
    """The window's pixels once two captures half a second apart are the same."""
    previous = [None]

    def steady():
        current = window_pixels(window_id)
        same = current is not None and previous[0] is not None and current[3] == previous[0][3]
        previous[0] = current
        return current if same else None
    return wait_until(steady, timeout_seconds, interval=0.5)


def save_pixels(capture, path):
    """Writes a capture as a PPM picture, to look at after a failure."""
    if not capture:
        return
    width, height, line, pixels = capture
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as file:
        file.write(b"P6 %d %d 255\n" % (width, height))
        for y in range(height):
            row = pixels[y * line:y * line + width * 4]
            file.write(bytes(value for x in range(width) for value in (row[x * 4 + 2], row[x * 4 + 1], row[x * 4])))


def changed_share(before, after):
    """The share of a window's pixels that differ between two captures of the same size."""
    if not before or not after or before[:3] != after[:3]:
        return 0.0
    width, height, line, _ = before
    changed = sum(1 for y in range(0, height, 2) for x in range(0, width, 2)
                  if before[3][y * line + x * 4:y * line + x * 4 + 3] != after[3][y * line + x * 4:y * line + x * 4 + 3])
    return changed / (((width + 1) // 2) * ((height + 1) // 2))


def about_button(window_id):
    """Where the About button of the window lies on the display. The window draws its own frame,
    a 4-pixel border with a 32-pixel title bar inside it, and the panel of 1000 x 660 fills the
    rest; the button's centre is at (921, 51) on the panel."""
    geometry = window_geometry(window_id)
    if not geometry:
        return None
    x, y, width, height = geometry
    return x + 4 + round(921 * (width - 8) / 1000), y + 36 + round(51 * (height - 40) / 660)


def quit_from_tray_menu():
    """Clicks the program's icon in Wine's own tray window (the display has no tray manager)
    and then the menu's last item, which is Quit."""
    tray = wait_until(lambda: windows_titled("Wine System Tray"), 30)
    tray_area = tray and window_geometry(tray[0])
    if not tray_area:
        return False
    # Wine draws that window's frame itself; the icons sit in a row along the bottom of it.
    click(tray_area[0] + 13, tray_area[1] + tray_area[3] - 13)

    menu = wait_until(lambda: windows_titled("menu"), 30)
    menu_area = menu and window_geometry(menu[0])
    if not menu_area:
        return False
    # The last item fills the bottom of the menu, above its one-pixel border. The menu follows
    # the pointer on a timer, so the pointer goes there in steps before it presses.
    x = menu_area[0] + menu_area[2] // 2
    for y in range(menu_area[1] + 5, menu_area[1] + menu_area[3] - 9, 5):
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "sleep", "0.05"], timeout=10)
    subprocess.run(["xdotool", "sleep", "0.3", "mousedown", "1", "sleep", "0.1", "mouseup", "1"], timeout=10)
    return True


def stored_values(settings_file):
    try:
        root = ElementTree.parse(settings_file).getroot()
    except (OSError, ElementTree.ParseError):
        return {}
    return {value.get("name"): value.get("val") for value in root.iter("VALUE")}


def post(path, body):
    try:
        connection = http.client.HTTPConnection("127.0.0.1", PAGE_PORT, timeout=10)
        connection.request("POST", path, body=body, headers={"Content-Type": "application/json"})
        status = connection.getresponse().status
        connection.close()
        return status
    except OSError:
        return None


def get_page():
    try:
        connection = http.client.HTTPConnection("127.0.0.1", PAGE_PORT, timeout=10)
        connection.request("GET", "/")
        response = connection.getresponse()
        body = response.read()
        connection.close()
        return response.status, body
    except OSError:
        return None


def websocket_exchange(text):
    """Opens /ws, sends one text frame and returns the first text frame that comes back, past the
    program's heartbeats (the first of which a session opens with)."""
    key = base64.b64encode(os.urandom(16)).decode()
    with socket.create_connection(("127.0.0.1", PAGE_PORT), timeout=15) as sock:
        request = ["GET /ws HTTP/1.1", "Host: 127.0.0.1:%d" % PAGE_PORT, "Upgrade: websocket",
                   "Connection: Upgrade", "Sec-WebSocket-Key: " + key, "Sec-WebSocket-Version: 13"]
        sock.sendall(("\r\n".join(request) + "\r\n\r\n").encode())

        reply = b""
        while b"\r\n\r\n" not in reply:
            chunk = sock.recv(1)
            if not chunk:
                return None
            reply += chunk

        accept = base64.b64encode(hashlib.sha1((key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").encode()).digest())
        if not reply.startswith(b"HTTP/1.1 101") or accept not in reply:
            return None

        payload = text.encode()
        mask = os.urandom(4)
        sock.sendall(bytes([0x81, 0x80 | len(payload)]) + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

        def receive_exact(count):
            data = b""
            while len(data) < count:
                chunk = sock.recv(count - len(data))
                if not chunk:
                    raise ConnectionError("closed")
                data += chunk
            return data

        while True:
            first, second = receive_exact(2)
            length = second & 0x7F
            if length == 126:
                length = struct.unpack(">H", receive_exact(2))[0]
            elif length == 127:
                length = struct.unpack(">Q", receive_exact(8))[0]
            frame = receive_exact(length)
            if first & 0x0F == 0x1 and not frame.startswith(b'{"type":"heartbeat"'):
                return frame.decode()


def check_repaints(window_id, artefacts):
    shown = settled_pixels(window_id, 30)
    button = about_button(window_id)
    if button:
        click(*button)
        # Off the button, so that its hover colour does not count as a difference.
        subprocess.run(["xdotool", "mousemove", str(button[0]), str(button[1] + 200)], timeout=10,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    dimmed = wait_until(lambda: changed_share(shown, window_pixels(window_id)) > 0.5, 30)
    with_dialog = window_pixels(window_id)
    check(dimmed, "About in the window draws its dialog over the dimmed window (%.0f%% of it changed)"
          % (100 * changed_share(shown, with_dialog)))

    subprocess.run(["xdotool", "key", "Escape"], timeout=10, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    restored = wait_until(lambda: changed_share(shown, window_pixels(window_id)) < 0.02, 30)
    after = window_pixels(window_id)
    check(restored, "Escape takes the dialog away and the window draws as before (%.0f%% of it differs)"
          % (100 * changed_share(shown, after)))

    if not dimmed or not restored:
        for name, capture in (("shown", shown), ("about", with_dialog), ("after-escape", after)):
            save_pixels(capture, os.path.join(artefacts, "windows-window-%s.ppm" % name))


def layered_window_updates(wine, index):
    """How many times the program's run number index has handed a layered window (one drawn
    with its own transparency, as the framework's drop-shadow strips are) to the system."""
    return wine.log_text(index).count("trace:win:NtUserUpdateLayeredWindow")


def display_refresh_waits(wine, index):
    """How many times the program's run number index has asked DXGI to wait for the display's
    refresh (Wine's DXGI never reports one and answers at once)."""
    return wine.log_text(index).count("dxgi:dxgi_output_WaitForVBlank")


def check_idle_windows_cost_nothing(wine, index, windows, idle_seconds=5):
    """While nothing changes, no layered window is drawn again: the window's shadows are drawn
    when they are made, moved to a new size or shown, not on every tick of the repaint timer
    (where that went wrong, each of them was drawn some fifty times a second). And the wait for
    a display refresh that never comes is asked about as often as a 60 Hz display refreshes,
    not again a millisecond after each failure (a thousand times a second)."""
    for window_id in windows:
        settled_pixels(window_id, 30)
    drawn_before, waits_before = layered_window_updates(wine, index), display_refresh_waits(wine, index)
    time.sleep(idle_seconds)
    drawn = layered_window_updates(wine, index) - drawn_before
    waits_per_second = (display_refresh_waits(wine, index) - waits_before) / idle_seconds
    check(drawn == 0, "while nothing changes, no layered window is drawn again (%d updates in %d s)" % (drawn, idle_seconds))
    check(0 < waits_per_second <= 2 * 60,
          "the failing wait for the display's refresh is asked at a display's pace (%.0f times a second)" % waits_per_second)


def check_runs_without_system_dxgi(wine, program, artefacts):
    """Where the system's dxgi.dll cannot be loaded, the program still opens its window and
    draws it, with no display refresh reported at all (it could also end with a message of its
    own; a crash, in the framework's display setup, is what this looks for)."""
    running = wine.start(program, disabled_dlls=["dxgi"])
    window = wait_until(lambda: windows_titled("Corvanta") or running.poll() is not None, 120)
    ended = running.poll()
    check(window and ended is None and get_page() is not None,
          "without the system's dxgi.dll the program opens its window and goes on (%s)"
          % ("running" if ended is None else "ended with status %r" % ended))
    others = [title for title in visible_window_titles() if title not in ("Corvanta", "Wine System Tray")]
    check(not others and "Unhandled" not in wine.log_text(len(wine.logs) - 1),
          "without the system's dxgi.dll nothing crashes (other windows %r)" % others)
    if window and running.poll() is None:
        check_repaints(window[0], os.path.join(artefacts, "without-dxgi"))
    return running


def run_under_wine(program, artefacts):
    wine = Wine(os.environ["HOME"])
    running = None
    try:
        wine.boot()
        # Wine's netsh is a stub that names its arguments on this channel and reports success.
        running = wine.start(program, "-all,fixme+netsh")

        main_window = wait_until(lambda: windows_titled("Corvanta"), 120)
        check(len(main_window) == 1, 'a window titled "Corvanta" appears')

        page = wait_until(get_page, 60)
        check(page is not None and page[0] == 200 and b"<title>Corvanta</title>" in page[1],
              "GET / on 127.0.0.1:%d serves the page" % PAGE_PORT)

        reply = websocket_exchange(json.dumps({"action": "note", "eventId": "wine-midi-1", "controlId": "control-1",
                                               "channel": 1, "noteNumber": 40, "pressed": True}))
        check(reply is not None and json.loads(reply).get("error") == "Select a MIDI output device before sending a message.",
              "a WebSocket command without a MIDI output gets the reason (%r)" % reply)

        # The firewall rule is asked for after the network side started: Wine's firewall lists
        # no rules, so the program runs netsh elevated with the rule for its own file.
        asked = wait_until(lambda: 'L"name=Corvanta local network access"' in wine.log_text(0), 60)
        request = next((line for line in wine.log_text(0).splitlines() if "fixme:netsh" in line), "")
        check(asked and all(part in request for part in ('L"advfirewall"', 'L"dir=in"', 'L"action=allow"', 'L"profile=any"',
                                                         'L"remoteip=localsubnet"', 'Corvanta.exe"')),
              "the firewall rule is asked for through netsh (%s)" % request.strip())

        roaming = wine.roaming_folder()
        settings = os.path.join(roaming or "", "Halvorn Sonic", "Corvanta", "Corvanta.settings")
        check(roaming is not None and wait_until(lambda: os.path.isfile(settings), 60),
              "the settings file appears in the roaming application data as Halvorn Sonic/Corvanta/Corvanta.settings")

        # The window draws again after its first paint: About dims it behind the dialog, Escape
        # takes both away. (The framework repaints on the display's vertical blank, which Wine's
        # DXGI never reports.)
        if main_window:
            check_repaints(main_window[0], artefacts)

        # To look at the window: CORVANTA_WINDOWS_SCREENSHOT=<file.png> takes a picture of the display here.
        if os.environ.get("CORVANTA_WINDOWS_SCREENSHOT"):
            subprocess.run(["import", "-window", "root", os.environ["CORVANTA_WINDOWS_SCREENSHOT"]], timeout=30)

        second = wine.start(program)
        try:
            second_status = second.wait(timeout=120)
        except subprocess.TimeoutExpired:
            second.kill()
            second_status = None
        check(second_status == 0, "a second start ends by itself (exit status %r)" % second_status)
        check(running.poll() is None and len(windows_titled("Corvanta")) == 1, "the first keeps running with its one window")
        check(get_page() is not None, "the first still serves the page")

        # Netsh's answer has come back by now; with Wine's success there is nothing to tell.
        warnings = windows_titled("Local network access was not enabled")
        others = [title for title in visible_window_titles() if title not in ("Corvanta", "Wine System Tray", "menu")]
        check(running.poll() is None and len(warnings) <= 1 and not others,
              "the firewall answer ends in the program's own warning or none (warnings %d, other windows %r)" % (len(warnings), others))

        # A setting changed from a page and the window's place must both be in the file after Quit.
        check(post("/api/background", '{"mode":"black"}') == 200, "a page changes the background setting")
        check(quit_from_tray_menu(), "the tray menu opens from the icon")
        try:
            quit_status = running.wait(timeout=60)
        except subprocess.TimeoutExpired:
            quit_status = None
        check(quit_status == 0, "Quit in the tray menu ends the program (exit status %r)" % quit_status)
        stored = stored_values(settings)
        check(stored.get("backgroundMode") == "2" and "windowWidth" in stored,
              "the settings file holds what the run changed (%r)" % {key: stored.get(key) for key in ("backgroundMode", "windowWidth")})

        # When netsh fails, the user is told once, in the program's own warning, and it goes on.
        wine.install_refusing_netsh()
        # This run's trace names each layered window the program draws and each wait for the
        # display's refresh.
        running = wine.start(program, "-all,trace+win,trace+dxgi", native_programs=["netsh.exe"])
        warnings = wait_until(lambda: windows_titled("Local network access was not enabled"), 90)
        check(len(warnings) == 1 and running.poll() is None and get_page() is not None,
              "a refused firewall rule is told in the warning titled \"Local network access was not enabled\" and the program goes on")

        # The window and the warning, both with drop shadows, shown and left alone.
        shown = windows_titled("Corvanta") + warnings
        if check(len(shown) == 2, "the window is shown beside the warning (%d windows)" % len(shown)):
            check_idle_windows_cost_nothing(wine, len(wine.logs) - 1, shown)

        # Every program of the prefix ends, so that the next start is the only one.
        running.kill()
        wine.run_wineserver("-k")
        wine.run_wineserver("-w")
        running = check_runs_without_system_dxgi(wine, program, artefacts)
    finally:
        if failures:
            wine.print_logs()
        if running is not None and running.poll() is None:
            running.kill()
        wine.run_wineserver("-k")
        wine.run_wineserver("-w")


def main():
    source_dir, build_dir = (os.path.abspath(argument) for argument in sys.argv[1:3])

    if os.environ.get("CORVANTA_ISOLATED"):
        run_under_wine(os.path.join(build_dir, "Corvanta.exe"), os.path.join(os.path.dirname(build_dir), "test-artefacts"))
    else:
        program = build_and_inspect(source_dir, build_dir)
        if program is not None:
            runner = os.path.join(source_dir, "tests", "support", "run-isolated.sh")
            isolated = subprocess.run([runner, sys.executable, os.path.abspath(__file__), source_dir, build_dir])
            if isolated.returncode != 0:
                failures.append("the run under Wine")

    print("%d passed, %d failed" % (len(passes), len(failures)))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
