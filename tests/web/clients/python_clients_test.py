"""Python's standard library talks to the servers through the test host.

Usage: python_clients_test.py <corvanta_server_test_host> <source folder>
Run inside an isolated network namespace (tests/support/run-isolated.sh).
"""

import base64
import hashlib
import http.client
import json
import os
import socket
import struct
import subprocess
import sys
import unittest

HOST_PROGRAM = None
SOURCE_DIR = None
host = None
ports = {}


def setUpModule():
    global host
    host = subprocess.Popen([HOST_PROGRAM], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    ports.update(json.loads(host.stdout.readline()))


def tearDownModule():
    host.stdin.close()
    host.wait(timeout=30)


def request(method, path, body=None, headers=None):
    connection = http.client.HTTPConnection("127.0.0.1", ports["httpPort"], timeout=10)
    connection.request(method, path, body=body, headers=headers or {})
    response = connection.getresponse()
    data = response.read()
    connection.close()
    return response, data


class WebSocketClient:
    """A WebSocket client on a raw socket, written from the protocol, not from the server."""

    def __init__(self, origin=None):
        self.key = base64.b64encode(os.urandom(16)).decode()
        self.sock = socket.create_connection(("127.0.0.1", ports["httpPort"]), timeout=10)
        lines = ["GET /ws HTTP/1.1", "Host: 127.0.0.1:%d" % ports["httpPort"], "Upgrade: websocket",
                 "Connection: Upgrade", "Sec-WebSocket-Key: " + self.key, "Sec-WebSocket-Version: 13"]
        if origin:
            lines.append("Origin: " + origin)
        self.sock.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
        self.reply = b""
        while b"\r\n\r\n" not in self.reply:
            chunk = self.sock.recv(1)
            if not chunk:
                break
            self.reply += chunk

    def expected_accept(self):
        digest = hashlib.sha1((self.key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").encode()).digest()
        return base64.b64encode(digest).decode()

    def send(self, opcode, payload):
        mask = os.urandom(4)
        header = bytes([0x80 | opcode])
        if len(payload) <= 125:
            header += bytes([0x80 | len(payload)])
        elif len(payload) <= 65535:
            header += bytes([0x80 | 126]) + struct.pack(">H", len(payload))
        else:
            header += bytes([0x80 | 127]) + struct.pack(">Q", len(payload))
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.sock.sendall(header + mask + masked)

    def receive_exact(self, count):
        data = b""
        while len(data) < count:
            chunk = self.sock.recv(count - len(data))
            if not chunk:
                raise ConnectionError("closed")
            data += chunk
        return data

    def receive(self):
        first, second = self.receive_exact(2)
        length = second & 0x7F
        if length == 126:
            length = struct.unpack(">H", self.receive_exact(2))[0]
        elif length == 127:
            length = struct.unpack(">Q", self.receive_exact(8))[0]
        return first, self.receive_exact(length)

    def close(self):
        self.sock.close()


class HttpWithHttpClient(unittest.TestCase):
    def test_icon_arrives_with_the_fixed_headers_in_order(self):
        response, data = request("GET", "/favicon.png")
        with open(os.path.join(SOURCE_DIR, "src", "web", "client", "favicon.png"), "rb") as icon:
            expected = icon.read()
        self.assertEqual(response.status, 200)
        self.assertEqual(response.reason, "OK")
        self.assertEqual(response.version, 11)
        self.assertEqual(data, expected)
        self.assertEqual(response.getheaders(), [("Content-Type", "image/png"), ("Content-Length", str(len(expected))),
                                                 ("Cache-Control", "no-store"), ("Connection", "close")])

    def test_unknown_path_is_not_found(self):
        response, data = request("GET", "/styles.css/")
        self.assertEqual((response.status, response.reason, data), (404, "Not Found", b"Not found."))
        self.assertEqual(response.getheader("Content-Type"), "text/plain; charset=utf-8")

    def test_body_with_non_ascii_text_reaches_the_handler_intact(self):
        body = json.dumps({"name": "Pad \u2212 \u00e9\u2026"}, ensure_ascii=False).encode("utf-8")
        response, data = request("POST", "/echo", body=body, headers={"Content-Type": "application/json"})
        self.assertEqual(response.status, 200)
        echoed = json.loads(data)
        self.assertEqual(echoed["body"].encode("utf-8"), body)
        self.assertEqual(echoed["method"], "POST")

    def test_foreign_origin_is_refused_with_a_json_error(self):
        response, data = request("POST", "/echo", body=b"{}", headers={"Origin": "http://elsewhere.example"})
        self.assertEqual(response.status, 403)
        self.assertEqual(json.loads(data), {"ok": False, "error": "Requests from other web sites are not accepted."})

    def test_oversize_body_is_cut_and_the_reply_still_arrives(self):
        response, data = request("POST", "/echo", body=b"x" * 200000)
        self.assertEqual(response.status, 200)
        self.assertLess(len(json.loads(data)["body"]), 20000)

    def test_malformed_request_gets_invalid_request(self):
        with socket.create_connection(("127.0.0.1", ports["httpPort"]), timeout=10) as sock:
            sock.sendall(b"NONSENSE\r\n\r\n")
            reply = b""
            while True:
                chunk = sock.recv(4096)
                if not chunk:
                    break
                reply += chunk
        self.assertEqual(reply, b"HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\n"
                                b"Content-Length: 16\r\nCache-Control: no-store\r\nConnection: close\r\n\r\nInvalid request.")


class WebSocketWithRawSockets(unittest.TestCase):
    def test_handshake_accept_value_matches_the_protocols_formula(self):
        client = WebSocketClient()
        try:
            status_line, *header_lines = client.reply.decode().split("\r\n")
            headers = dict(line.split(": ", 1) for line in header_lines if line)
            self.assertEqual(status_line, "HTTP/1.1 101 Switching Protocols")
            self.assertEqual(headers["Sec-WebSocket-Accept"], client.expected_accept())
            self.assertEqual(headers["Upgrade"].lower(), "websocket")
        finally:
            client.close()

    def test_text_ping_broadcast_and_close(self):
        first, second = WebSocketClient(), WebSocketClient()
        try:
            first.send(0x1, "h\u00e9llo".encode())
            self.assertEqual(first.receive(), (0x81, "echo:h\u00e9llo".encode()))

            first.send(0x9, b"\x01\x02\x03")
            self.assertEqual(first.receive(), (0x8A, b"\x01\x02\x03"))

            first.send(0x1, ("broadcast:" + "x" * 3000).encode())
            self.assertEqual(first.receive(), (0x81, b"x" * 3000))
            self.assertEqual(second.receive(), (0x81, b"x" * 3000))

            # A push too large for the 16-bit length form.
            response, _ = request("POST", "/broadcast-size", body=b"70000")
            self.assertEqual(response.status, 200)
            self.assertEqual(second.receive(), (0x81, b"b" * 70000))
            self.assertEqual(first.receive(), (0x81, b"b" * 70000))

            first.send(0x8, struct.pack(">H", 1000))
            self.assertEqual(first.receive(), (0x88, struct.pack(">H", 1000)))
            self.assertEqual(first.sock.recv(1), b"")
        finally:
            first.close()
            second.close()

    def test_upgrade_from_a_foreign_origin_is_refused(self):
        client = WebSocketClient(origin="null")
        try:
            self.assertTrue(client.reply.startswith(b"HTTP/1.1 403 "))
        finally:
            client.close()


class UdpWithSockets(unittest.TestCase):
    def exchange(self, payload):
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
            sock.settimeout(2)
            sock.bind(("127.0.0.1", 0))
            sock.sendto(payload, ("127.0.0.1", ports["udpPort"]))
            try:
                return sock.recv(4096)
            except socket.timeout:
                return None

    def command(self, event_id, **extra):
        fields = {"version": 1, "type": "midi", "eventId": event_id, "controlId": "control-1",
                  "action": "note", "channel": 1, "number": 60, "value": 127}
        fields.update(extra)
        return json.dumps(fields).encode()

    def test_acknowledgement_bytes_and_json(self):
        self.assertEqual(self.exchange(self.command("p-midi-1")),
                         b'{\r\n  "type": "midi-ack",\r\n  "version": 1,\r\n  "eventId": "p-midi-1",\r\n  "accepted": true\r\n}')
        self.assertEqual(json.loads(self.exchange(self.command("reject-1"))),
                         {"type": "midi-ack", "version": 1, "eventId": "reject-1", "accepted": False})

    def test_control_characters_survive_a_strict_json_parser(self):
        event_id = "bell\u0007\u00e9"
        self.assertEqual(json.loads(self.exchange(self.command(event_id)))["eventId"], event_id)

    def test_invalid_datagrams_are_not_answered(self):
        self.assertIsNone(self.exchange(self.command("x", version=2)))
        self.assertIsNone(self.exchange(b"{" * 2047))
        padded = self.command("pad")
        self.assertIsNotNone(self.exchange(padded + b" " * (2047 - len(padded))))
        self.assertIsNone(self.exchange(padded + b" " * (2048 - len(padded))))


if __name__ == "__main__":
    HOST_PROGRAM, SOURCE_DIR = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
