"""The stand-in application: shared context, middlewares and route modules.

Route modules are the modules of this package whose name begins with
"routes_" plus "control". Each defines `register(app, ctx)` and may define
`ORDER` (default 100; lower registers first). The catch-all module uses a
high ORDER so that it comes last. Adding a module needs no other edit.
"""
import asyncio
import importlib
import json
import os
import pkgutil
import sys

from aiohttp import web

from . import errors
from .gates import Gates
from .recorder import Recorder
from .scripting import ScriptBook, render
from .world import World

CTX_KEY = "standin_ctx"


class Context:
    def __init__(self, scenario):
        self.scenario = scenario
        self.world = World(scenario)
        self.recorder = Recorder()
        self.scripts = ScriptBook()
        self.gates = Gates()     # held scripted answers ("hold")
        self.chat_scripts = []   # queued scripted chat turns
        self.sse_scripts = []    # queued scripted approval resumes
        self.browser_scripts = []   # queued answers to browser "start" / "navigate"
        self.renewals = []       # queued token renewals: token text or None (random)
        self.public = set()      # (method, path) reachable without a token
        self.public_prefixes = set()
        self.sockets = {"chat": set(), "notifications": set(), "terminal": set(), "browser": set()}
        self.turns = {}          # thread_id -> running Turn (routes_chat)
        self.paused = {}         # thread_id -> Turn waiting for an approval
        self.terminal_sessions = {}
        self.canned = None
        self.server = None       # the aiohttp server (its connections), once it runs

    def reset(self):
        self.scripts.clear()
        self.gates.clear()
        self.chat_scripts.clear()
        self.sse_scripts.clear()
        self.browser_scripts.clear()
        self.renewals.clear()
        self.recorder.clear()
        for turn in list(self.turns.values()):
            turn.abandon()
        self.turns.clear()
        self.paused.clear()
        self.terminal_sessions.clear()
        self.world.load()

    def allow_anonymous(self, method, path):
        self.public.add((method.upper(), path))

    def is_public(self, request):
        if (request.method, request.path) in self.public:
            return True
        return any(request.path.startswith(p) for p in self.public_prefixes)

    def renewal_headers(self, request):
        """Headers of a scripted token renewal for this answer, if one is queued."""
        user = request.get("user")
        if not self.renewals or user is None:
            return {}
        token = self.world.issue_token(user["username"], self.renewals.pop(0))
        return {"x-arvel-access-token": token}

    def note_renewed(self, request, headers):
        """A response carrying a renewed token makes that token valid."""
        for k, v in headers.items():
            if k.lower() == "x-arvel-access-token" and v:
                user = request.get("user")
                name = user["username"] if user else None
                if name is None:
                    # Without a signed-in request, the first user holds it.
                    name = self.world.users[0]["username"] if self.world.users else None
                if name and v not in self.world.tokens:
                    self.world.issue_token(name, v)


def ctx_of(request):
    return request.app[CTX_KEY]


def bearer(request):
    auth = request.headers.get("Authorization", "")
    if auth.startswith("Bearer "):
        return auth[len("Bearer "):].strip()
    return None


def is_websocket(request):
    return request.headers.get("Upgrade", "").lower() == "websocket"


@web.middleware
async def record_mw(request, handler):
    ctx = ctx_of(request)
    if request.path.startswith("/_standin/"):
        return await handler(request)
    raw = await request.read()
    entry = ctx.recorder.add_request(request, raw)
    request["log_entry"] = entry
    # Never the query: it may carry the token.
    print("standin: %s %s" % (request.method, request.path), file=sys.stderr, flush=True)
    try:
        resp = await handler(request)
    except web.HTTPException as exc:
        entry["status"] = exc.status
        raise
    except asyncio.CancelledError:
        entry["status"] = None  # dropped or cut off
        raise
    except Exception as exc:
        entry["status"] = 500
        entry["internal_error"] = repr(exc)
        raise
    entry["status"] = resp.status
    return resp


@web.middleware
async def script_mw(request, handler):
    ctx = ctx_of(request)
    if request.path.startswith("/_standin/"):
        return await handler(request)
    plan = ctx.scripts.take(request)
    if plan is None:
        return await handler(request)
    if plan.get("hold") is not None:
        await ctx.gates.wait(plan["hold"])
    if plan.get("pass"):
        # Only a delay: the request then goes on as if unscripted (a slow
        # WebSocket handshake, for instance). With "drop" the route does its
        # work and the connection closes where its answer would start.
        if plan.get("delay_head_ms"):
            await asyncio.sleep(plan["delay_head_ms"] / 1000.0)
        if plan.get("drop"):
            request["drop_at_answer"] = True
        return await handler(request)
    token = bearer(request) or request.query.get("token")
    user = ctx.world.user_for_token(token)
    if user is not None:
        request["user"] = user
    resp = await render(request, plan, ctx.renewal_headers(request))
    ctx.note_renewed(request, resp.headers)
    return resp


@web.middleware
async def auth_mw(request, handler):
    ctx = ctx_of(request)
    if not request.path.startswith("/api/") or ctx.is_public(request):
        return await handler(request)
    token = request.query.get("token") if is_websocket(request) else bearer(request)
    user = ctx.world.user_for_token(token)
    if user is None:
        return errors.unauthorized()
    request["user"] = user
    request["token"] = token
    resp = await handler(request)
    if isinstance(resp, web.WebSocketResponse) or resp.prepared:
        return resp
    for k, v in ctx.renewal_headers(request).items():
        resp.headers[k] = v
    ctx.note_renewed(request, resp.headers)
    return resp


@web.middleware
async def error_mw(request, handler):
    try:
        return await handler(request)
    except web.HTTPNotFound:
        return errors.not_found("接口不存在。")
    except web.HTTPMethodNotAllowed:
        return errors.error_response(405, "method_not_allowed", "不支持的请求方法。")
    except (asyncio.CancelledError, web.HTTPException):
        raise
    except Exception as exc:  # a bug of the stand-in: answer it visibly
        print("standin: handler error on %s %s: %r" % (request.method, request.path, exc),
              file=sys.stderr, flush=True)
        return errors.error_response(500, "standin_error", "stand-in internal error", repr(exc))


def route_modules():
    pkg = __name__.rsplit(".", 1)[0]
    here = [os.path.dirname(os.path.abspath(__file__))]
    names = [m.name for m in pkgutil.iter_modules(here)
             if m.name.startswith("routes_") or m.name == "control"]
    mods = [importlib.import_module("%s.%s" % (pkg, n)) for n in names]
    mods.sort(key=lambda m: (getattr(m, "ORDER", 100), m.__name__))
    return mods


def build_app(scenario="demo"):
    ctx = Context(scenario)
    app = web.Application(middlewares=[error_mw, record_mw, script_mw, auth_mw],
                          client_max_size=256 * 1024 * 1024)
    app[CTX_KEY] = ctx
    for mod in route_modules():
        mod.register(app, ctx)

    async def on_shutdown(app):
        for group in ctx.sockets.values():
            for ws in list(group):
                try:
                    await ws.close(code=1001, message=b"server shutdown")
                except Exception:
                    pass
        for turn in list(ctx.turns.values()):
            turn.abandon()

    async def on_response_prepare(request, response):
        # A passed request scripted to drop: its work is done, its answer
        # never leaves.
        if request.get("drop_at_answer"):
            entry = request.get("log_entry")
            if entry is not None:
                entry["status"] = None
            if request.transport is not None:
                request.transport.abort()
            raise asyncio.CancelledError()

    app.on_shutdown.append(on_shutdown)
    app.on_response_prepare.append(on_response_prepare)
    return app, ctx


async def read_json(request):
    """The request's JSON body as an object ({} when absent or not an object)."""
    entry = request.get("log_entry")
    if entry is not None:
        data = entry.get("json")
    else:
        try:
            data = json.loads((await request.read()).decode("utf-8") or "null")
        except ValueError:
            data = None
    return data if isinstance(data, dict) else {}
