"""The notification, terminal and remote-browser sockets."""
import asyncio
import base64
import json
import secrets

from .app import ctx_of
from .errors import not_found
from .routes_files import png_bytes
from .sockets import send_scripted, serve_socket

ORDER = 35

PROMPT = "demo@standin:~/workspace$ "


async def notifications_ws(request):
    return await serve_socket(request, "notifications")


async def push(ctx, item):
    """Send one frame to every open notification socket; returns the count."""
    sent = 0
    for ws in list(ctx.sockets["notifications"]):
        try:
            if isinstance(item, dict) and set(item) == {"raw"}:
                await ws.send_str(str(item["raw"]))
            elif isinstance(item, dict) and set(item) == {"binary_base64"}:
                await ws.send_bytes(base64.b64decode(item["binary_base64"]))
            else:
                await ws.send_str(json.dumps(item, ensure_ascii=False))
            sent += 1
        except Exception:
            ctx.sockets["notifications"].discard(ws)
    return sent


async def terminal_ws(request):
    ctx = ctx_of(request)
    agent_id = request.match_info["agent_id"]
    if ctx.world.agent(agent_id) is None:
        return not_found("助手不存在。")
    sid = request.query.get("session_id") or "sess_" + secrets.token_hex(4)
    key = (agent_id, sid)
    session = ctx.terminal_sessions.setdefault(key, {"output": "", "cols": 0, "rows": 0})
    try:
        session["cols"] = int(request.query.get("cols", "100"))
        session["rows"] = int(request.query.get("rows", "30"))
    except ValueError:
        pass

    async def out(ws, data):
        session["output"] += data
        await ws.send_str(json.dumps({"type": "output", "data": data}, ensure_ascii=False))

    async def on_open(ws):
        await ws.send_str(json.dumps({"type": "session", "session_id": sid}))
        if session["output"]:
            await ws.send_str(json.dumps({"type": "history", "data": session["output"]}, ensure_ascii=False))
        else:
            await out(ws, "\x1b[1;32mstand-in shell\x1b[0m (%dx%d)\r\n%s" % (session["cols"], session["rows"], PROMPT))

    async def on_text(ws, data):
        try:
            frame = json.loads(data)
        except ValueError:
            return
        if not isinstance(frame, dict):
            return
        if frame.get("type") == "resize":
            session["cols"], session["rows"] = frame.get("cols"), frame.get("rows")
            return
        if frame.get("type") != "input":
            return
        text = str(frame.get("data") or "")
        line = text.rstrip("\r\n")
        echoed = text.replace("\r\n", "\n").replace("\n", "\r\n")
        cmd = line.strip()
        if cmd == "exit":
            await out(ws, echoed + "logout\r\n")
            await ws.send_str(json.dumps({"type": "exit", "code": 0}))
            ctx.terminal_sessions.pop(key, None)
            await ws.close(code=1000)
            return
        if cmd == "size":
            reply = "%sx%s\r\n" % (session["cols"], session["rows"])
        elif cmd == "pwd":
            reply = "/home/demo/workspace\r\n"
        elif cmd == "fail":
            await ws.send_str(json.dumps({"type": "error", "message": "终端会话异常。"}, ensure_ascii=False))
            return
        elif cmd:
            reply = line + "\r\n"
        else:
            reply = ""
        await out(ws, echoed + reply + PROMPT)

    return await serve_socket(request, "terminal", on_open=on_open, on_text=on_text)


async def browser_ws(request):
    ctx = ctx_of(request)

    async def on_text(ws, data):
        try:
            frame = json.loads(data)
        except ValueError:
            return
        if not isinstance(frame, dict):
            return
        kind = frame.get("type")
        if kind == "start" or kind == "navigate":
            if ctx.browser_scripts:
                plan = ctx.browser_scripts.pop(0)
                await send_frames(ws, request, plan.get("frames", []))
                if plan.get("then") == "close":
                    await ws.close(code=int(plan.get("close_code", 1000)))
                return
            url = frame.get("url") or "about:blank"
            await ws.send_str(json.dumps({"type": "status", "status": "running"}))
            await ws.send_str(json.dumps({"type": "tabs", "tabs": [
                {"id": "tab1", "title": "Stand-in page", "url": url, "active": True}]}))
            await ws.send_str(json.dumps({"type": "session_update", "current_url": url}))
            await ws.send_str(json.dumps({"type": "frame",
                                          "data": base64.b64encode(png_bytes(64, 40)).decode("ascii")}))
        elif kind == "stop":
            await ws.send_str(json.dumps({"type": "status", "status": "stopped"}))

    return await serve_socket(request, "browser", on_text=on_text)


async def send_frames(ws, request, frames):
    """Scripted frames in order; {"delay_ms": n} pauses."""
    for item in frames:
        if isinstance(item, dict) and set(item) == {"delay_ms"}:
            await asyncio.sleep(item["delay_ms"] / 1000.0)
            continue
        await send_scripted(ws, request, item)


def register(app, ctx):
    r = app.router
    r.add_get("/api/notifications/ws", notifications_ws)
    r.add_get("/api/agents/{agent_id}/terminal/ws", terminal_ws)
    r.add_get("/api/browser-stream/ws", browser_ws)
