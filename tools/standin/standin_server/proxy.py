"""A tiny HTTP CONNECT proxy for proxy tests.

Tunnels CONNECT requests to loopback targets only (anything else gets 403),
and serves its own log of CONNECT targets at GET /_proxy/log (plain HTTP);
DELETE /_proxy/log clears it.
"""
import asyncio
import ipaddress
import json
import sys

LOG = []


def _loopback(host):
    if host == "localhost":
        return True
    try:
        return ipaddress.ip_address(host.strip("[]")).is_loopback
    except ValueError:
        return False


async def _pipe(reader, writer):
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            writer.write(data)
            await writer.drain()
    except (ConnectionError, asyncio.CancelledError):
        pass
    finally:
        try:
            writer.close()
        except Exception:
            pass


def _answer(writer, status, reason, body=b"", ctype="text/plain"):
    writer.write(("HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %d\r\nConnection: close\r\n\r\n"
                  % (status, reason, ctype, len(body))).encode("ascii") + body)


async def _handle(reader, writer):
    try:
        head = await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), 30)
    except Exception:
        writer.close()
        return
    lines = head.decode("latin-1").split("\r\n")
    parts = lines[0].split(" ")
    if len(parts) < 3:
        _answer(writer, 400, "Bad Request")
        writer.close()
        return
    method, target = parts[0].upper(), parts[1]
    headers = {}
    for line in lines[1:]:
        k, s, v = line.partition(":")
        if s:
            headers[k.strip().lower()] = v.strip()
    if method == "GET" and target == "/_proxy/log":
        _answer(writer, 200, "OK", json.dumps(LOG).encode("utf-8"), "application/json")
        await writer.drain()
        writer.close()
        return
    if method == "DELETE" and target == "/_proxy/log":
        LOG.clear()
        _answer(writer, 200, "OK", b'{"ok":true}', "application/json")
        await writer.drain()
        writer.close()
        return
    if method != "CONNECT":
        _answer(writer, 405, "Method Not Allowed", b"only CONNECT is supported\n")
        await writer.drain()
        writer.close()
        return
    host, _, port = target.rpartition(":")
    entry = {"seq": len(LOG) + 1, "target": target, "host": host.strip("[]"), "port": port,
             "headers": headers, "allowed": _loopback(host.strip("[]")) and port.isdigit()}
    LOG.append(entry)
    print("standin-proxy: CONNECT %s %s" % (target, "ok" if entry["allowed"] else "refused"),
          file=sys.stderr, flush=True)
    if not entry["allowed"]:
        _answer(writer, 403, "Forbidden", b"only loopback targets are tunnelled\n")
        await writer.drain()
        writer.close()
        return
    try:
        up_r, up_w = await asyncio.wait_for(asyncio.open_connection(host.strip("[]"), int(port)), 10)
    except Exception as exc:
        entry["error"] = repr(exc)
        _answer(writer, 502, "Bad Gateway", b"cannot reach target\n")
        await writer.drain()
        writer.close()
        return
    writer.write(b"HTTP/1.1 200 Connection Established\r\n\r\n")
    await writer.drain()
    await asyncio.gather(_pipe(reader, up_w), _pipe(up_r, writer))


async def build_proxy(host, port):
    return await asyncio.start_server(_handle, host, port)
