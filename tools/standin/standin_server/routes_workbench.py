"""Workbench and administration routes answered from canned data, and the
recording catch-all for every other /api route.

The answers live in data/canned.json: a list of
  {"method": "GET", "path": "/api/teams/{team_id}", "status": 200, "json": ...}
Inside "json", a string "$body" is the request's JSON body, "$body.KEY" one of
its members, "$match.NAME" a path variable, "$query.NAME" a query parameter,
"$now" the time in epoch seconds and "$uid" a fresh id. A route registered by
another module wins over a canned one (modules with a lower ORDER register
first).
"""
import copy
import json
import os
import secrets
import sys
import time

from .app import read_json
from .errors import json_response

ORDER = 1000

DATA = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "data", "canned.json")


def load_canned(path=DATA):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def _fill(value, request, body):
    if isinstance(value, str) and value.startswith("$"):
        if value == "$body":
            return copy.deepcopy(body)
        if value.startswith("$body."):
            return copy.deepcopy(body.get(value[6:]))
        if value.startswith("$match."):
            return request.match_info.get(value[7:])
        if value.startswith("$query."):
            return request.query.get(value[7:])
        if value == "$now":
            return int(time.time())
        if value == "$uid":
            return secrets.token_hex(4)
        return value
    if isinstance(value, list):
        return [_fill(v, request, body) for v in value]
    if isinstance(value, dict):
        return {k: _fill(v, request, body) for k, v in value.items()}
    return value


def _canned_handler(entry):
    async def handler(request):
        body = await read_json(request)
        data = _fill(copy.deepcopy(entry.get("json")), request, body)
        return json_response(data, status=int(entry.get("status", 200)))
    return handler


async def catch_all(request):
    print("standin: no canned answer for %s %s" % (request.method, request.path), file=sys.stderr, flush=True)
    if request.method == "GET":
        return json_response([])
    return json_response({"ok": True})


def register(app, ctx):
    ctx.canned = load_canned()
    taken = {(r.method, r.resource.canonical) for r in app.router.routes() if r.resource is not None}
    for entry in ctx.canned:
        key = (entry["method"].upper(), entry["path"])
        if key in taken:
            continue
        taken.add(key)
        app.router.add_route(entry["method"].upper(), entry["path"], _canned_handler(entry))
    app.router.add_route("*", "/api/{tail:.*}", catch_all)
