"""Stateful server collections and strict request checks for route modules.

A Collection keeps JSON objects in the world (so /_standin/reset restores
the seed), optionally one list per scope (an agent id):

    packages = Collection("skill_packages", key="id", id_prefix="pkg_", seed=[...])
    packages.items(world)                   # the list itself, in order
    packages.add(world, {"name": "x"})      # assigns a fresh id when missing
    packages.find(world, "pkg_1")           # the object, or None
    packages.remove(world, "pkg_1")         # True when it was there

The seed is the scenario's member of the same name when it has one, else
the given list (deep-copied per scope).

Strict checks answer the way the platform does and stop the handler:

    body = await strict_body(request, {"name": str, "content": str})
    name = segment(request, "name")      # 400 unless the client encoded it canonically
    await no_body(request)               # 400 when a body was sent
    agent_id, missing = visible_agent(request)   # missing: a 404 answer, or None
"""
import copy
import json
import secrets

from aiohttp import web

from .app import ctx_of
from .errors import error_body, not_found

# What a URI component keeps unencoded.
_UNRESERVED = set("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.!~*'()")


def encode_segment(value):
    """The canonical encoding of one path segment: a URI component with
    upper-case escapes, "." and ".." fully escaped."""
    if value in (".", ".."):
        return "%2E" * len(value)
    out = []
    for ch in value:
        if ch in _UNRESERVED:
            out.append(ch)
        else:
            out.extend("%%%02X" % b for b in ch.encode("utf-8"))
    return "".join(out)


class StrictError(web.HTTPException):
    """An answer in the platform's error format that ends the handler."""

    def __init__(self, status, code, message, detail=None):
        self.status_code = status
        super().__init__(text=json.dumps(error_body(status, code, message, detail), ensure_ascii=False),
                         content_type="application/json")


def _fail(status, code, message, detail=None):
    raise StrictError(status, code, message, detail)


def segment(request, name):
    """The decoded path variable `name`, after checking that the client sent
    it canonically encoded (and not empty)."""
    resource = request.match_info.route.resource
    pattern = resource.canonical.split("/") if resource is not None else []
    raw = request.raw_path.split("?", 1)[0].split("/")
    try:
        index = pattern.index("{%s}" % name)
    except ValueError:
        raise RuntimeError("no path variable %r in %s" % (name, resource and resource.canonical))
    sent = raw[index] if index < len(raw) else ""
    value = request.match_info.get(name, "")
    if not value:
        _fail(400, "empty_segment", "路径参数不能为空。")
    if sent != encode_segment(value):
        _fail(400, "bad_segment_encoding", "路径参数编码不规范：%s" % sent)
    return value


async def strict_body(request, fields, optional=()):
    """The JSON body, which must be an object with exactly the `fields`
    (name -> type; `optional` names may be missing) and no others."""
    entry = request.get("log_entry")
    raw = await request.read()
    try:
        data = json.loads(raw.decode("utf-8")) if raw else None
    except ValueError:
        data = None
    if entry is not None and entry.get("json") is not None:
        data = entry["json"]
    if not isinstance(data, dict):
        _fail(422, "validation_error", "请求体必须是 JSON 对象。")
    problems = []
    for key, kind in fields.items():
        if key not in data:
            if key not in optional:
                problems.append({"loc": ["body", key], "msg": "缺少字段 %s。" % key})
        elif not isinstance(data[key], kind) or (kind is int and isinstance(data[key], bool)):
            problems.append({"loc": ["body", key], "msg": "字段 %s 类型不符。" % key})
    for key in data:
        if key not in fields:
            problems.append({"loc": ["body", key], "msg": "多余的字段 %s。" % key})
    if problems:
        _fail(422, "validation_error", None, problems)
    return data


async def no_body(request):
    if await request.read():
        _fail(400, "unexpected_body", "此请求不应带请求体。")


class Collection:
    def __init__(self, name, key="id", id_prefix="id_", seed=None):
        self.name = name
        self.key = key
        self.id_prefix = id_prefix
        self.seed = seed or []

    def items(self, world, scope=None):
        store = world.collections.setdefault(self.name, {})
        if scope not in store:
            seed = world.data.get(self.name, self.seed)
            if isinstance(seed, dict):   # scenario seed by scope
                seed = seed.get(scope, [])
            store[scope] = copy.deepcopy(seed)
        return store[scope]

    def find(self, world, key, scope=None):
        for obj in self.items(world, scope):
            if obj.get(self.key) == key:
                return obj
        return None

    def add(self, world, obj, scope=None):
        obj = copy.deepcopy(obj)
        if not obj.get(self.key):
            obj[self.key] = self.id_prefix + secrets.token_hex(4)
        self.items(world, scope).append(obj)
        return obj

    def remove(self, world, key, scope=None):
        items = self.items(world, scope)
        for i, obj in enumerate(items):
            if obj.get(self.key) == key:
                del items[i]
                return True
        return False


def world_of(request):
    return ctx_of(request).world


def visible_agent(request, name="agent_id"):
    """The path's agent id and None when the signed-in user may see that
    agent (their own, one without an owner, or a shared one), else the id
    and a 404 answer."""
    agent_id = segment(request, name)
    agent = world_of(request).agent(agent_id)
    visible = agent is not None and (agent.get("owner") in (None, request["user"]["username"])
                                     or agent.get("is_shared"))
    return agent_id, (None if visible else not_found("助手不存在。"))
