"""Scripted HTTP answers: tests queue answers for the next matching requests.

A script: {"method": "GET", "path": "/api/agents", "query": {..}?,
           "responses": [response, ...], "times": n?, "repeat": bool?}
"path" may hold "*" wildcards. Each matching request consumes one response
(first script first). "times" = n uses the response list n times over;
"repeat": true keeps cycling until the scripts are cleared.

A response: {"status", "json", "body", "body_base64", "headers",
             "delay_head_ms", "stall_body_after_bytes", "stall_ms", "drop",
             "chunked", "chunk_size", "chunk_delay_ms", "content_length",
             "redirect", "close", "pass"}
"pass": true waits "delay_head_ms" and then lets the route answer as usual
(a slow server, also for WebSocket handshakes); with "drop": true the route
does its work and the connection closes before its answer starts (the server
applied the request, the client never hears of it).
"hold": NAME keeps the answer back until the gate NAME is opened (gates.py),
before any "delay_head_ms".
"""
import asyncio
import base64
import copy
import fnmatch
import json

from aiohttp import web


class ScriptBook:
    def __init__(self):
        self.scripts = []

    def clear(self):
        self.scripts.clear()

    def add(self, plan):
        responses = plan.get("responses")
        if responses is None:
            one = plan.get("response")
            responses = [one] if one is not None else []
        if not isinstance(responses, list) or not responses:
            raise ValueError("responses must be a non-empty list")
        times = int(plan.get("times", 1))
        entry = {
            "method": str(plan.get("method", "*")).upper(),
            "path": plan.get("path", "*"),
            "query": plan.get("query") or {},
            "queue": [copy.deepcopy(r) for _ in range(max(1, times)) for r in responses],
            "cycle": [copy.deepcopy(r) for r in responses] if plan.get("repeat") else None,
            "used": 0,
        }
        self.scripts.append(entry)
        return entry

    def pending(self):
        return [{"method": s["method"], "path": s["path"], "query": s["query"],
                 "remaining": None if s["cycle"] else len(s["queue"]), "used": s["used"]}
                for s in self.scripts]

    def take(self, request):
        for s in self.scripts:
            if s["method"] not in ("*", request.method):
                continue
            if not _path_matches(s["path"], request.path):
                continue
            if any(request.query.get(k) != str(v) for k, v in s["query"].items()):
                continue
            s["used"] += 1
            if s["cycle"] is not None:
                return copy.deepcopy(s["cycle"][(s["used"] - 1) % len(s["cycle"])])
            r = s["queue"].pop(0)
            if not s["queue"]:
                self.scripts.remove(s)
            return r
        return None


def _path_matches(pattern, path):
    if "*" in pattern or "?" in pattern or "[" in pattern:
        return fnmatch.fnmatchcase(path, pattern)
    return pattern == path


def body_bytes(plan):
    if "body_base64" in plan:
        return base64.b64decode(plan["body_base64"]), None
    if "body" in plan:
        b = plan["body"]
        return (b if isinstance(b, bytes) else str(b).encode("utf-8")), "text/plain; charset=utf-8"
    if "json" in plan:
        return json.dumps(plan["json"], ensure_ascii=False).encode("utf-8"), "application/json"
    return b"", None


async def render(request, plan, extra_headers=None):
    """Answer request as plan says. Returns a response (possibly already sent)."""
    if plan.get("delay_head_ms"):
        await asyncio.sleep(plan["delay_head_ms"] / 1000.0)
    if plan.get("drop"):
        if request.transport is not None:
            request.transport.abort()
        raise asyncio.CancelledError()
    status = int(plan.get("status", 302 if plan.get("redirect") else 200))
    headers = dict(extra_headers or {})
    headers.update({str(k): str(v) for k, v in (plan.get("headers") or {}).items()})
    if plan.get("redirect"):
        headers["Location"] = plan["redirect"]
    body, ctype = body_bytes(plan)
    if ctype and not any(k.lower() == "content-type" for k in headers):
        headers["Content-Type"] = ctype
    streamed = any(k in plan for k in ("chunked", "stall_body_after_bytes", "content_length", "chunk_delay_ms"))
    if not streamed:
        if status in (204, 304):
            return web.Response(status=status, headers=headers)
        resp = web.Response(status=status, body=body, headers=headers)
        if plan.get("close"):
            resp.force_close()
        return resp

    resp = web.StreamResponse(status=status, headers=headers)
    declared = plan.get("content_length")
    if plan.get("chunked"):
        resp.enable_chunked_encoding()
    elif declared is not None:
        resp.content_length = int(declared)
    else:
        resp.content_length = len(body)
    resp.force_close()
    await resp.prepare(request)
    cut = plan.get("stall_body_after_bytes")
    stall = plan.get("stall_ms", 30000) / 1000.0
    chunk_size = int(plan.get("chunk_size") or 0) or len(body) or 1
    chunk_delay = plan.get("chunk_delay_ms", 0) / 1000.0
    first, rest = (body[:cut], body[cut:]) if cut is not None else (body, b"")
    try:
        await _write_chunks(resp, first, chunk_size, chunk_delay)
        if cut is not None:
            await asyncio.sleep(stall)
            await _write_chunks(resp, rest, chunk_size, chunk_delay)
        if declared is not None and not plan.get("chunked") and int(declared) > len(body):
            # The body is shorter than declared: end the connection early.
            if plan.get("stall_ms") and cut is None:
                await asyncio.sleep(stall)
            if request.transport is not None:
                request.transport.close()
            return resp
        await resp.write_eof()
    except (ConnectionResetError, RuntimeError):
        pass
    return resp


async def _write_chunks(resp, data, size, delay):
    for i in range(0, len(data), size):
        await resp.write(data[i:i + size])
        if delay:
            await asyncio.sleep(delay)
