#!/usr/bin/python3
"""A slow link for tests and benchmarks: a TCP proxy that delays every byte.

    slowlink.py --target PORT [--delay-ms 25] [--port 0] [--no-connect-delay]

Listens on 127.0.0.1 and passes each connection on to 127.0.0.1:PORT. What
one side writes reaches the other `--delay-ms` later, in both directions and
in the order written, so a request and its answer take twice the delay (the
round trip) on top of what the server takes. A new connection also pays the
round trip of the TCP handshake it stands for: what the client sends first
reaches the server one round trip later than later bytes would (unless
--no-connect-delay).

The first line on stdout is the bound port, the second the control port.
Everything else goes to stderr. The control port answers each connection
with one JSON line and closes it:
    {"opened": N, "open": M}
N: connections accepted so far; M: those still open. A connection to the
control port that first sends "reset\\n" sets N back to the open ones.
Only loopback addresses are used.
"""
import argparse
import asyncio
import json
import signal
import sys

HOST = "127.0.0.1"


class Link:
    def __init__(self, target, delay, connect_delay):
        self.target = target
        self.delay = delay
        self.connect_delay = connect_delay
        self.opened = 0
        self.open = 0

    async def carry(self, reader, writer, start):
        """Copies reader to writer, each chunk `delay` after it was read
        (and not before `start`), keeping the order; forwards the end."""
        loop = asyncio.get_running_loop()
        queue = asyncio.Queue()

        async def read():
            try:
                while True:
                    data = await reader.read(65536)
                    due = max(loop.time() + self.delay, start)
                    await queue.put((due, data))
                    if not data:
                        return
            except (ConnectionError, OSError):
                await queue.put((loop.time() + self.delay, None))

        async def write():
            try:
                while True:
                    due, data = await queue.get()
                    wait = due - loop.time()
                    if wait > 0:
                        await asyncio.sleep(wait)
                    if data is None:      # broken: break the other side too
                        writer.transport.abort()
                        return
                    if not data:          # the end: half-close, as TCP does
                        if writer.can_write_eof():
                            writer.write_eof()
                        return
                    writer.write(data)
                    await writer.drain()
            except (ConnectionError, OSError):
                return

        reading = asyncio.ensure_future(read())
        try:
            await write()
        finally:
            reading.cancel()

    async def handle(self, client_reader, client_writer):
        loop = asyncio.get_running_loop()
        accepted = loop.time()
        self.opened += 1
        self.open += 1
        print("slowlink: connection %d opened" % self.opened, file=sys.stderr, flush=True)
        try:
            try:
                server_reader, server_writer = await asyncio.open_connection(HOST, self.target)
            except OSError:
                client_writer.transport.abort()
                return
            # On a real link the client's first bytes leave after the TCP
            # handshake's round trip: they reach the server three delays after
            # the connection was asked for.
            start = accepted + (3 * self.delay if self.connect_delay else 0)
            up = asyncio.ensure_future(self.carry(client_reader, server_writer, start))
            down = asyncio.ensure_future(self.carry(server_reader, client_writer, 0))
            await asyncio.gather(up, down, return_exceptions=True)
            for w in (server_writer, client_writer):
                w.close()
        finally:
            self.open -= 1

    async def control(self, reader, writer):
        try:
            line = await asyncio.wait_for(reader.readline(), 0.2)
        except (asyncio.TimeoutError, ConnectionError):
            line = b""
        if line.strip() == b"reset":
            self.opened = self.open
        writer.write((json.dumps({"opened": self.opened, "open": self.open}) + "\n").encode("ascii"))
        try:
            await writer.drain()
        except ConnectionError:
            pass
        writer.close()


async def serve(args):
    link = Link(args.target, args.delay_ms / 1000.0, not args.no_connect_delay)
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    server = await asyncio.start_server(link.handle, HOST, args.port)
    control = await asyncio.start_server(link.control, HOST, args.control_port)
    print(server.sockets[0].getsockname()[1], flush=True)
    print(control.sockets[0].getsockname()[1], flush=True)
    print("slowlink: to %s:%d, %d ms each way" % (HOST, args.target, args.delay_ms), file=sys.stderr, flush=True)
    await stop.wait()
    server.close()
    control.close()


def main(argv=None):
    p = argparse.ArgumentParser(description="delaying TCP proxy on loopback")
    p.add_argument("--target", type=int, required=True, help="port on 127.0.0.1 to pass connections to")
    p.add_argument("--delay-ms", type=float, default=25.0, help="one-way delay (the round trip is twice this)")
    p.add_argument("--port", type=int, default=0, help="0 picks a free port")
    p.add_argument("--control-port", type=int, default=0, help="0 picks a free port")
    p.add_argument("--no-connect-delay", action="store_true",
                   help="a new connection's first bytes leave at once, not one round trip later")
    args = p.parse_args(sys.argv[1:] if argv is None else argv)
    asyncio.run(serve(args))
    return 0


if __name__ == "__main__":
    sys.exit(main())
