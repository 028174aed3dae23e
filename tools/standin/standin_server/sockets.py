"""Serving a WebSocket while recording everything the client sends."""
import asyncio
import base64

from aiohttp import WSMsgType, web

from .app import ctx_of


async def serve_socket(request, kind, on_open=None, on_text=None, on_close=None):
    """Accept the upgrade and run the receive loop.

    Every text frame, binary frame, ping, pong and the close code the client
    sent are recorded under `kind`. Pings are answered by hand so that they
    can be recorded.
    """
    ctx = ctx_of(request)
    ws = web.WebSocketResponse(autoping=False, max_msg_size=64 * 1024 * 1024)
    await ws.prepare(request)
    rec = ctx.recorder
    rec.add_frame(kind, request, "open")
    ctx.sockets[kind].add(ws)
    closed_recorded = False
    try:
        if on_open is not None:
            await on_open(ws)
        while True:
            msg = await ws.receive()
            if msg.type == WSMsgType.TEXT:
                rec.add_frame(kind, request, "text", msg.data)
                if on_text is not None:
                    await on_text(ws, msg.data)
            elif msg.type == WSMsgType.BINARY:
                rec.add_frame(kind, request, "binary", base64.b64encode(msg.data).decode("ascii"))
            elif msg.type == WSMsgType.PING:
                rec.add_frame(kind, request, "ping", _payload(msg.data))
                if not ws.get("silent"):
                    await ws.pong(msg.data)
            elif msg.type == WSMsgType.PONG:
                rec.add_frame(kind, request, "pong", _payload(msg.data))
            elif msg.type == WSMsgType.CLOSE:
                rec.add_frame(kind, request, "close", msg.extra or None, close_code=msg.data)
                closed_recorded = True
                break
            elif msg.type == WSMsgType.CLOSING:
                # The server side is closing (a scripted close): let that finish,
                # then record the code the client answered with.
                for _ in range(500):
                    if ws.closed:
                        break
                    await asyncio.sleep(0.01)
                rec.add_frame(kind, request, "close", "closed by the server", close_code=ws.close_code)
                closed_recorded = True
                break
            else:  # CLOSED, ERROR: the connection ended without a close frame
                break
    finally:
        ctx.sockets[kind].discard(ws)
        if not closed_recorded:
            rec.add_frame(kind, request, "close", "no close frame from the client", close_code=None)
        if on_close is not None:
            on_close(ws)
    return ws


def _payload(data):
    if not data:
        return ""
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return base64.b64encode(data).decode("ascii")


async def send_scripted(ws, request, item):
    """Send one scripted frame: an object or array as JSON text,
    {"raw": text} as is, {"binary_base64": ...} as a binary frame."""
    import json
    if isinstance(item, dict) and set(item) == {"raw"}:
        await ws.send_str(str(item["raw"]))
    elif isinstance(item, dict) and set(item) == {"binary_base64"}:
        await ws.send_bytes(base64.b64decode(item["binary_base64"]))
    else:
        await ws.send_str(json.dumps(item, ensure_ascii=False))


def drop_connection(request):
    if request.transport is not None:
        request.transport.abort()
