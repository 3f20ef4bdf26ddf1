#!/usr/bin/env python3
"""A WebSocket client and echo server (python3-websockets) talking through an
HTTP proxy as a plain request: the handshake's GET goes to the proxy in
absolute form, and after the origin's 101 the same connection carries the
frames both ways.

usage: websocket_echo_through_proxy.py PROXY_HOST:PORT
Prints one line per echoed message; exits 0 when each came back intact."""

import asyncio
import socket
import sys

import websockets
from websockets.legacy.client import WebSocketClientProtocol

SECONDS = 10
# A text frame, a binary one with every byte value, and one larger than a
# relay buffer.
MESSAGES = ["hello through the proxy", bytes(range(256)) * 4, "w" * 300_000]


class ThroughPlainProxy(WebSocketClientProtocol):
    """Names the origin in the request target, as a client of a proxy does."""

    def write_http_request(self, path, headers):
        super().write_http_request(f"http://{headers['Host']}{path}", headers)


async def echo(connection):
    async for message in connection:
        await connection.send(message)


async def main(proxy):
    host, port = proxy.rsplit(":", 1)
    async with websockets.serve(echo, "127.0.0.1", 0, max_size=None) as server:
        origin_port = server.sockets[0].getsockname()[1]
        to_proxy = socket.create_connection((host, int(port)), timeout=SECONDS)
        intact = True
        async with websockets.connect(f"ws://127.0.0.1:{origin_port}/echo", sock=to_proxy,
                                      create_protocol=ThroughPlainProxy, compression=None,
                                      max_size=None, open_timeout=SECONDS) as connection:
            for message in MESSAGES:
                await connection.send(message)
                echoed = await asyncio.wait_for(connection.recv(), SECONDS)
                same = echoed == message
                intact = intact and same
                print(f"{type(message).__name__} of {len(message)}: {'intact' if same else 'differs'}")
    return 0 if intact else 1


if __name__ == "__main__":
    sys.exit(asyncio.run(asyncio.wait_for(main(sys.argv[1]), 3 * SECONDS)))
