"""Control routes for tests, under /_standin/, without a token."""
import json

from aiohttp import web

from .routes_streams import push

ORDER = 0


def _ctx(request):
    from .app import ctx_of
    return ctx_of(request)


def _json(data, status=200):
    return web.Response(status=status, text=json.dumps(data, ensure_ascii=False),
                        content_type="application/json", charset="utf-8")


async def _body(request):
    try:
        data = json.loads((await request.read()).decode("utf-8") or "null")
    except ValueError:
        raise web.HTTPBadRequest(text="body must be JSON")
    return data


async def health(request):
    return _json({"ok": True})


def _filtered(request, items, field):
    """?since=SEQ keeps later entries; ?path=GLOB (log) or ?socket=NAME (frames) filters."""
    import fnmatch
    since = request.query.get("since")
    if since is not None:
        items = [e for e in items if e["seq"] > int(since)]
    want = request.query.get(field)
    if want:
        items = [e for e in items if fnmatch.fnmatchcase(str(e.get(field)), want)]
    return items


async def get_log(request):
    return _json(_filtered(request, _ctx(request).recorder.requests, "path"))


async def clear_log(request):
    ctx = _ctx(request)
    ctx.recorder.requests.clear()
    return _json({"ok": True})


async def get_frames(request):
    return _json(_filtered(request, _ctx(request).recorder.frames, "socket"))


async def clear_frames(request):
    _ctx(request).recorder.frames.clear()
    return _json({"ok": True})


async def add_script(request):
    body = await _body(request)
    plans = body if isinstance(body, list) else [body]
    try:
        for s in plans:
            _ctx(request).scripts.add(s)
    except (ValueError, TypeError, AttributeError) as exc:
        return _json({"ok": False, "error": str(exc)}, 400)
    return _json({"ok": True, "pending": _ctx(request).scripts.pending()})


async def list_scripts(request):
    return _json(_ctx(request).scripts.pending())


async def clear_scripts(request):
    _ctx(request).scripts.clear()
    return _json({"ok": True})


async def chat_script(request):
    body = await _body(request)
    if not isinstance(body, dict) or not isinstance(body.get("frames"), list):
        return _json({"ok": False, "error": "frames must be a list"}, 400)
    _ctx(request).chat_scripts.append(body)
    return _json({"ok": True, "queued": len(_ctx(request).chat_scripts)})


async def sse_script(request):
    body = await _body(request)
    if not isinstance(body, dict) or not isinstance(body.get("frames"), list):
        return _json({"ok": False, "error": "frames must be a list"}, 400)
    _ctx(request).sse_scripts.append(body)
    return _json({"ok": True, "queued": len(_ctx(request).sse_scripts)})


async def push_route(request):
    body = await _body(request)
    if not isinstance(body, dict):
        return _json({"ok": False, "error": "body must be an object"}, 400)
    if "frame" in body:
        item = body["frame"]
    elif "raw" in body or "binary_base64" in body:
        item = {k: body[k] for k in ("raw", "binary_base64") if k in body}
    else:
        item = {"type": "dashboard_push", "text": body.get("text", ""),
                "agent_id": body.get("agent_id", ""), "agent_name": body.get("agent_name", "")}
    ctx = _ctx(request)
    if isinstance(item, dict) and item.get("type") == "dashboard_push" and body.get("count_unread", True):
        a = ctx.world.agent(str(item.get("agent_id") or ""))
        if a is not None:
            a["unread_count"] = int(a.get("unread_count") or 0) + 1
    sent = await push(ctx, item)
    return _json({"ok": True, "sent": sent})


async def renew(request):
    """Queue token renewals: the next authenticated answers carry
    "x-arvel-access-token" with a new valid token ({"token": text} to choose it)."""
    body = await _body(request) or {}
    times = int(body.get("times", 1))
    for _ in range(times):
        _ctx(request).renewals.append(body.get("token"))
    return _json({"ok": True, "queued": len(_ctx(request).renewals)})


async def tokens(request):
    """Issue a token for a user without signing in ({"username": ...})."""
    body = await _body(request) or {}
    ctx = _ctx(request)
    name = body.get("username") or (ctx.world.users[0]["username"] if ctx.world.users else None)
    if ctx.world.user(name) is None:
        return _json({"ok": False, "error": "no such user"}, 404)
    if body.get("revoke"):
        ctx.world.revoke(body["revoke"])
        return _json({"ok": True})
    return _json({"ok": True, "token": ctx.world.issue_token(name, body.get("token"))})


async def connections(request):
    """The client ports of the connections the server still keeps open (not
    closing), so a test can tell when an idle one was closed."""
    server = _ctx(request).server
    ports = []
    for handler in (server.connections if server is not None else []):
        transport = handler.transport
        if transport is None or transport.is_closing():
            continue
        peer = transport.get_extra_info("peername")
        if peer:
            ports.append(peer[1])
    return _json({"open": sorted(ports)})
async def gate(request):
    """Opens a gate ({"open": name}): the answers held at it go on. Answers
    the names of the gates still shut."""
    body = await _body(request) or {}
    gates = _ctx(request).gates
    if body.get("open") is not None:
        gates.open(body["open"])
    return _json({"ok": True, "shut": gates.waiting()})


async def reset(request):
    _ctx(request).reset()
    return _json({"ok": True})


async def world_merge(request):
    body = await _body(request)
    if not isinstance(body, dict):
        return _json({"ok": False, "error": "body must be an object"}, 400)
    _ctx(request).world.merge(body)
    return _json({"ok": True})


async def world_get(request):
    w = _ctx(request).world
    return _json({"users": [w.public_user(u) for u in w.users], "agents": w.agents, "models": w.models,
                  "threads": w.threads, "files": {k: list(v) for k, v in w.files.items()},
                  "turns": sorted(_ctx(request).turns), "paused": sorted(_ctx(request).paused)})


def register(app, ctx):
    r = app.router
    r.add_get("/_standin/health", health)
    r.add_get("/_standin/log", get_log)
    r.add_delete("/_standin/log", clear_log)
    r.add_get("/_standin/frames", get_frames)
    r.add_delete("/_standin/frames", clear_frames)
    r.add_post("/_standin/script", add_script)
    r.add_get("/_standin/script", list_scripts)
    r.add_delete("/_standin/script", clear_scripts)
    r.add_post("/_standin/chat", chat_script)
    r.add_post("/_standin/sse", sse_script)
    r.add_post("/_standin/push", push_route)
    r.add_post("/_standin/renew", renew)
    r.add_post("/_standin/token", tokens)
    r.add_get("/_standin/connections", connections)
    r.add_post("/_standin/gate", gate)
    r.add_post("/_standin/reset", reset)
    r.add_post("/_standin/world", world_merge)
    r.add_get("/_standin/world", world_get)
