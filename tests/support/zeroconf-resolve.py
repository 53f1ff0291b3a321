#!/usr/bin/python3
"""Browses one DNS-SD service type with python-zeroconf, resolves the first instance it finds
and prints one JSON line: {"names": [...], "server": ..., "port": ..., "addresses": [...]}.

Usage: zeroconf-resolve.py SERVICE_TYPE TIMEOUT_SECONDS
Run it with Debian's /usr/bin/python3, which sees the python3-zeroconf package."""

import json
import sys
import time

from zeroconf import IPVersion, ServiceBrowser, ServiceListener, Zeroconf


class Listener(ServiceListener):
    def __init__(self):
        self.names = []

    def add_service(self, zc, type_, name):
        self.names.append(name)

    def update_service(self, zc, type_, name):
        pass

    def remove_service(self, zc, type_, name):
        pass


def main():
    service_type = sys.argv[1]
    timeout = float(sys.argv[2])
    zc = Zeroconf(ip_version=IPVersion.V4Only)

    try:
        listener = Listener()
        browser = ServiceBrowser(zc, service_type, listener)
        deadline = time.monotonic() + timeout

        while not listener.names and time.monotonic() < deadline:
            time.sleep(0.05)

        result = {"names": list(listener.names)}

        if listener.names:
            info = zc.get_service_info(service_type, listener.names[0], timeout=int(timeout * 1000))

            if info is not None:
                result.update(server=info.server, port=info.port, addresses=sorted(info.parsed_addresses()))

        browser.cancel()
        print(json.dumps(result), flush=True)
    finally:
        zc.close()


if __name__ == "__main__":
    main()
