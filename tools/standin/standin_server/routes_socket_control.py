"""Ending open sockets on request, for tests of reconnection, and sending
scripted frames on them.

POST /_standin/drop {"socket": "notifications", "close_code": 1000}
closes every open socket of that kind with the code (a closing handshake);
without "close_code" the connections are cut without one. Answers
{"ok": true, "dropped": n}.
"""
import json

from aiohttp import web

ORDER = 1


def _json(data, status=200):
    return web.Response(status=status, text=json.dumps(data), content_type="application/json")


async def drop_sockets(request):
    from .app import ctx_of
    ctx = ctx_of(request)
    try:
        body = json.loads((await request.read()).decode("utf-8") or "{}")
    except ValueError:
        return _json({"ok": False, "error": "body must be JSON"}, 400)
    kind = str(body.get("socket") or "notifications")
    if kind not in ctx.sockets:
        return _json({"ok": False, "error": "unknown socket kind"}, 400)
    code = body.get("close_code")
    dropped = 0
    for ws in list(ctx.sockets[kind]):
        try:
            if code is None:
                request_transport = getattr(ws, "_req", None)
                transport = request_transport.transport if request_transport is not None else None
                if transport is not None:
                    transport.abort()
                else:
                    await ws.close(code=1011)
            else:
                await ws.close(code=int(code))
            dropped += 1
        except Exception:
            pass
        ctx.sockets[kind].discard(ws)
    return _json({"ok": True, "dropped": dropped})


async def send_frames_route(request):
    """{"socket": "terminal", "frames": [...]}: the frames, in order, on every
    open socket of that kind ({"raw"}, {"binary_base64"} and {"delay_ms"} as
    in chat scripts). Answers {"ok": true, "sockets": n}."""
    from .app import ctx_of
    from .routes_streams import send_frames
    ctx = ctx_of(request)
    try:
        body = json.loads((await request.read()).decode("utf-8") or "{}")
    except ValueError:
        return _json({"ok": False, "error": "body must be JSON"}, 400)
    kind = str(body.get("socket") or "")
    frames = body.get("frames")
    if kind not in ctx.sockets or not isinstance(frames, list):
        return _json({"ok": False, "error": "socket kind and frames list needed"}, 400)
    sockets = list(ctx.sockets[kind])
    for ws in sockets:
        try:
            await send_frames(ws, request, frames)
        except Exception:
            pass
    return _json({"ok": True, "sockets": len(sockets)})


async def browser_script(request):
    """{"frames": [...], "then": "stay|close"}: the next browser "start" or
    "navigate" is answered with exactly these frames."""
    from .app import ctx_of
    try:
        body = json.loads((await request.read()).decode("utf-8") or "{}")
    except ValueError:
        return _json({"ok": False, "error": "body must be JSON"}, 400)
    if not isinstance(body, dict) or not isinstance(body.get("frames"), list):
        return _json({"ok": False, "error": "frames must be a list"}, 400)
    ctx_of(request).browser_scripts.append(body)
    return _json({"ok": True, "queued": len(ctx_of(request).browser_scripts)})


def register(app, ctx):
    app.router.add_post("/_standin/drop", drop_sockets)
    app.router.add_post("/_standin/send", send_frames_route)
    app.router.add_post("/_standin/browser", browser_script)
