#!/usr/bin/python3
"""A stand-in for the arranger's local programming interface, to run next to Corvanta.

It listens on 127.0.0.1 (port 7977 unless told otherwise), accepts one WebSocket client at
a time, sends it a state tree after each handshake, answers its heartbeat pings and prints
what it receives. With --echo it sends every request straight back as an update, which is
how an arranger that honours a folder or activation request reports the change.

Lines typed on standard input go to the connected client:
    {...}        a JSON text message (a whole tree, or an update such as
                 {"id": 100, "value": {"id": 110, "value": {"id": 111, "value": "/Pop/"}}})
    :tree        the tree again            :ping     a ping
    :close       a close frame             :drop     cut the connection
    :masked      a masked text frame       :oversize a frame header declaring 262145 bytes

Only Python's standard library is used. It never listens beyond the loopback address.
"""

import argparse
import base64
import hashlib
import json
import os
import socket
import struct
import sys
import threading
import time

WEBSOCKET_GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
LARGEST_FRAME = 16 * 1024 * 1024
OPCODE_NAMES = {0: "continuation", 1: "text", 2: "binary", 8: "close", 9: "ping", 10: "pong"}


def node(node_id, value):
    return {"id": node_id, "value": value}


def browser(node_id, files):
    return node(node_id, {"current_directory": node(node_id + 1, "/"), "files": node(node_id + 2, files)})


def sample_tree():
    """A small tree with every part the companion reads; its ids are fixed and arbitrary."""
    entry = lambda path, is_directory: {"relative_path": path, "is_directory": is_directory}
    return {
        "browsers": node(100, {
            "styles": browser(110, [entry("/Pop/", True), entry("/(070) Ballad.sty", False), entry("/(071) Swing.sty", False)]),
            "programs": browser(120, [entry("/Piano.prg", False)]),
            "presets": browser(130, [entry("/Grand.prs", False), entry("/Organ.prs", False)]),
            "banks": browser(140, [entry("/Live.bnk", False)]),
            "songs": browser(150, []),
            "audio": browser(160, []),
            "lyrics": browser(170, [entry("/Song.txt", False)]),
            "patterns": browser(180, []),
        }),
        "resources": node(200, {
            "style": node(210, {"file": node(211, "/(070) Ballad.sty"),
                                "memories": node(212, [{"name": "Intro"}, {"name": "Verse"}, {"name": "Chorus"}, {"name": "Ending"}])}),
            "preset": node(220, {"file": node(221, "/Grand.prs")}),
            "bank": node(230, {"file": node(231, "/Live.bnk"),
                               "memories": node(232, [{"file": "/Memories/(%d) Memory %d.mem" % (i, i)} for i in range(1, 17)])}),
            "lyrics": node(240, {"file": node(241, "/Song.txt")}),
        }),
        "pads": node(300, {
            "pad%d" % i: node(301 + i, {"assigned": node(3010 + 10 * i, i < 2), "file": node(3011 + 10 * i, "/Pads/(%d) Pad %d.pad" % (i, i))})
            for i in range(4)
        }),
        "player": node(400, {"transport": node(11215, {"bpm": node(58, 120)})}),
    }


def encode_frame(opcode, payload=b"", masked=False, declared_length=None, fin=True):
    length = len(payload) if declared_length is None else declared_length
    mask_bit = 0x80 if masked else 0
    header = bytes([(0x80 if fin else 0) | opcode])

    if length <= 125:
        header += bytes([mask_bit | length])
    elif length <= 0xFFFF:
        header += bytes([mask_bit | 126]) + struct.pack(">H", length)
    else:
        header += bytes([mask_bit | 127]) + struct.pack(">Q", length)

    if masked:
        key = os.urandom(4)
        payload = bytes(b ^ key[i % 4] for i, b in enumerate(payload))
        header += key

    return header + payload


class Link:
    """One accepted client connection."""

    def __init__(self, connection, number):
        self.connection = connection
        self.number = number
        self.write_lock = threading.Lock()
        self.open = True

    def send(self, data):
        with self.write_lock:
            if not self.open:
                return False
            try:
                self.connection.sendall(data)
                return True
            except OSError:
                return False

    def close(self):
        with self.write_lock:
            if self.open:
                self.open = False
                try:
                    self.connection.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                self.connection.close()


class FakeArranger:
    def __init__(self, options):
        self.options = options
        self.tree_text = self.load_tree()
        self.link = None
        self.link_lock = threading.Lock()
        self.connections = 0

    def load_tree(self):
        if self.options.no_tree:
            return None
        if self.options.tree:
            with open(self.options.tree, encoding="utf-8") as file:
                return json.dumps(json.load(file))
        return json.dumps(sample_tree())

    def log(self, text):
        if not self.options.quiet:
            print(text, flush=True)

    def current_link(self):
        with self.link_lock:
            return self.link

    def serve(self):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", self.options.port))
        listener.listen(4)
        print("listening on 127.0.0.1:%d" % listener.getsockname()[1], flush=True)

        if self.options.ping_every > 0:
            threading.Thread(target=self.ping_regularly, daemon=True).start()

        if not self.options.no_stdin:
            threading.Thread(target=self.read_commands, daemon=True).start()

        while True:
            connection, _ = listener.accept()
            self.connections += 1
            link = Link(connection, self.connections)

            with self.link_lock:
                previous, self.link = self.link, link

            if previous is not None:
                previous.close()

            threading.Thread(target=self.handle, args=(link,), daemon=True).start()

    def handle(self, link):
        self.log("connection %d opened" % link.number)
        connection = link.connection
        connection.settimeout(None)
        buffer = b""

        try:
            while b"\r\n\r\n" not in buffer and len(buffer) < 65536:
                chunk = connection.recv(4096)
                if not chunk:
                    raise ConnectionError("closed during the upgrade request")
                buffer += chunk

            request, _, buffer = buffer.partition(b"\r\n\r\n")
            self.log("upgrade request:\n  " + request.decode("utf-8", "replace").replace("\r\n", "\n  "))

            if not self.answer_upgrade(link, request):
                while connection.recv(4096):
                    pass
                raise ConnectionError("handshake not completed")

            if self.tree_text is not None:
                link.send(encode_frame(1, self.tree_text.encode("utf-8")))

            while True:
                frame, buffer = self.read_frame(connection, buffer)
                self.handle_frame(link, *frame)
        except (ConnectionError, OSError) as error:
            self.log("connection %d ended: %s" % (link.number, error))
        finally:
            link.close()

    def answer_upgrade(self, link, request):
        mode = self.options.handshake

        if mode == "silence":
            return False
        if mode == "wrong-status":
            link.send(b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")
            return False
        if mode == "cut-off":
            link.send(b"HTTP/1.1 101 Switching Prot")
            link.close()
            return False

        key = ""
        for line in request.decode("latin-1").split("\r\n")[1:]:
            name, _, value = line.partition(":")
            if name.strip().lower() == "sec-websocket-key":
                key = value.strip()

        accept = base64.b64encode(hashlib.sha1((key + WEBSOCKET_GUID).encode("ascii")).digest()).decode("ascii")
        return link.send(("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Accept: %s\r\n\r\n" % accept).encode("ascii"))

    @staticmethod
    def read_exact(connection, buffer, count):
        while len(buffer) < count:
            chunk = connection.recv(65536)
            if not chunk:
                raise ConnectionError("closed by the client")
            buffer += chunk
        return buffer[:count], buffer[count:]

    def read_frame(self, connection, buffer):
        header, buffer = self.read_exact(connection, buffer, 2)
        fin, opcode = bool(header[0] & 0x80), header[0] & 0x0F
        masked, length = bool(header[1] & 0x80), header[1] & 0x7F

        if length == 126:
            extended, buffer = self.read_exact(connection, buffer, 2)
            length = struct.unpack(">H", extended)[0]
        elif length == 127:
            extended, buffer = self.read_exact(connection, buffer, 8)
            length = struct.unpack(">Q", extended)[0]

        if length > LARGEST_FRAME:
            raise ConnectionError("frame of %d bytes" % length)

        key = b""
        if masked:
            key, buffer = self.read_exact(connection, buffer, 4)

        payload, buffer = self.read_exact(connection, buffer, length)
        if masked:
            payload = bytes(b ^ key[i % 4] for i, b in enumerate(payload))

        return (fin, opcode, masked, payload), buffer

    def handle_frame(self, link, fin, opcode, masked, payload):
        name = OPCODE_NAMES.get(opcode, "opcode %d" % opcode)
        shown = payload.decode("utf-8", "replace")
        self.log("received %s%s%s, %d bytes: %s" % ("" if masked else "UNMASKED ", "" if fin else "non-final ", name, len(payload),
                                                    shown if len(shown) <= 400 else shown[:400] + "..."))

        if opcode == 9 and not self.options.no_pong:
            link.send(encode_frame(10, payload))
        elif opcode == 1 and self.options.echo:
            link.send(encode_frame(1, payload))
        elif opcode == 8:
            raise ConnectionError("close frame")

    def ping_regularly(self):
        while True:
            time.sleep(self.options.ping_every)
            link = self.current_link()
            if link is not None:
                link.send(encode_frame(9, b"arranger"))

    def read_commands(self):
        for line in sys.stdin:
            line = line.strip()
            link = self.current_link()
            if not line:
                continue
            if link is None or not link.open:
                self.log("no client connected")
                continue

            if line == ":tree" and self.tree_text is not None:
                link.send(encode_frame(1, self.tree_text.encode("utf-8")))
            elif line == ":ping":
                link.send(encode_frame(9, b"arranger"))
            elif line == ":close":
                link.send(encode_frame(8))
            elif line == ":drop":
                link.close()
            elif line == ":masked":
                link.send(encode_frame(1, b"{}", masked=True))
            elif line == ":oversize":
                link.send(encode_frame(1, b"", declared_length=262145))
            else:
                try:
                    json.loads(line)
                except ValueError:
                    self.log("not JSON and not a command: %s" % line)
                    continue
                link.send(encode_frame(1, line.encode("utf-8")))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--port", type=int, default=7977, help="port on 127.0.0.1 (0 picks a free one); default 7977")
    parser.add_argument("--tree", help="JSON file with the state tree to send after each handshake")
    parser.add_argument("--no-tree", action="store_true", help="send no tree after the handshake")
    parser.add_argument("--handshake", choices=["ok", "wrong-status", "silence", "cut-off"], default="ok",
                        help="how to answer the upgrade request")
    parser.add_argument("--no-pong", action="store_true", help="ignore the client's pings")
    parser.add_argument("--echo", action="store_true", help="send every request back as an update")
    parser.add_argument("--ping-every", type=float, default=0.0, help="ping the client every so many seconds")
    parser.add_argument("--no-stdin", action="store_true", help="take no commands from standard input")
    parser.add_argument("--quiet", action="store_true", help="print only the listening address")
    options = parser.parse_args()

    try:
        FakeArranger(options).serve()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
