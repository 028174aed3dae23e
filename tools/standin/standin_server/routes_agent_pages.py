"""Strict routes of the agents and experts pages: the agent editor's create and
update bodies (exactly the five keys, each of its type), owner-only changes,
the agent avatar by an exactly encoded id, and expert installs that mark the
new agent with the template it came from (published id or expert id).

Registered before routes_agents, so these handlers win for their paths."""
from aiohttp import web

from .app import ctx_of, read_json
from .errors import error_response, json_response, not_found
from .routes_files import png_bytes

ORDER = 15

A = "/api/agents/{agent_id}"
EDITOR_KEYS = ("name", "description", "system_prompt", "is_shared", "default_model")
_TYPES = {"name": (str,), "description": (str,), "system_prompt": (str,), "is_shared": (bool,),
          "default_model": (str, type(None))}


def _invalid(msg):
    return error_response(422, "validation_error", "stand-in: " + msg)


def editor_body_problem(body):
    """What is wrong with an editor body, or None."""
    if not isinstance(body, dict):
        return "the body is not an object"
    if list(body.keys()) != list(EDITOR_KEYS):
        return "keys %s, expected %s" % (list(body.keys()), list(EDITOR_KEYS))
    for k, types in _TYPES.items():
        if not isinstance(body[k], types):
            return "%s has the wrong type" % k
    for k in ("name", "description"):
        if body[k] != body[k].strip():
            return "%s is not trimmed" % k
    if not body["name"]:
        return "name is empty"
    if body["default_model"] == "":
        return "an empty default_model (the platform default is null)"
    return None


def _visible_agent(request):
    ctx = ctx_of(request)
    agent_id = request.match_info["agent_id"]
    for a in ctx.world.agents_for(request["user"]):
        if a.get("agent_id") == agent_id:
            return ctx.world.agent(agent_id), None
    return None, not_found("助手不存在，或当前账号无权访问。")


def _owned_agent(request):
    a, err = _visible_agent(request)
    if err:
        return None, err
    if a.get("owner") not in (None, request["user"].get("username")):
        return None, error_response(403, "forbidden", "只有助手的所有者可以修改它。")
    return a, None


async def create_agent(request):
    ctx = ctx_of(request)
    entry = request.get("log_entry") or {}
    problem = editor_body_problem(entry.get("json"))
    if problem:
        return _invalid(problem)
    body = entry["json"]
    a = ctx.world.create_agent(request["user"], dict(body))
    a["description"] = body["description"]
    return json_response(ctx.world.agent_record(a, request["user"], detail=True), status=201)


async def patch_agent(request):
    ctx = ctx_of(request)
    a, err = _owned_agent(request)
    if err:
        return err
    body = (request.get("log_entry") or {}).get("json")
    if isinstance(body, dict) and any(k in body for k in EDITOR_KEYS):
        problem = editor_body_problem(body)
        if problem:
            return _invalid(problem)
    elif not isinstance(body, dict):
        return _invalid("the body is not an object")
    for k, v in body.items():
        a[k] = v
    return json_response(ctx.world.agent_record(a, request["user"], detail=True))


async def delete_agent(request):
    ctx = ctx_of(request)
    a, err = _owned_agent(request)
    if err:
        return err
    ctx.world.agents.remove(a)
    ctx.world.threads.pop(a["agent_id"], None)
    return json_response({"ok": True})


async def agent_action(request):
    a, err = _owned_agent(request)
    if err:
        return err
    if (request.get("log_entry") or {}).get("body_size"):
        return _invalid("start and stop take no body")
    a["state"] = "running" if request.match_info["action"] == "start" else "stopped"
    return json_response({"ok": True, "state": a["state"]})


async def avatar_get(request):
    a, err = _visible_agent(request)
    if err:
        return err
    shade = sum(a["agent_id"].encode("utf-8")) % 200
    return web.Response(body=png_bytes(48, 48, (0x10, 0xb9 - shade // 4, 0x81 + shade // 4)),
                        content_type="image/png")


def _install(source, key, mark):
    async def handler(request):
        ctx = ctx_of(request)
        ident = request.match_info["ident"]
        found = None
        for e in ctx.world.data.get("experts", {}).get(source, []):
            if ident in (str(e.get(key, e.get("id"))), str(e.get("id"))):
                found = e
        if found is None:
            return not_found("专家不存在。")
        body = (request.get("log_entry") or {}).get("json")
        if not isinstance(body, dict) or not isinstance(body.get("name"), str) or not body["name"].strip():
            return _invalid("install needs a name")
        if body["name"] != body["name"].strip():
            return _invalid("name is not trimmed")
        if body.get("enable_trajectory") is not True:
            return _invalid("enable_trajectory must be true")
        if "default_model" in body and not (isinstance(body["default_model"], str) and body["default_model"]):
            return _invalid("default_model, when sent, is a model id")
        fields = {"name": body["name"], "default_model": body.get("default_model"),
                  mark: str(found.get("id"))}
        a = ctx.world.create_agent(request["user"], fields)
        return json_response({"agent_id": a["agent_id"], "name": a["name"]})
    return handler


def register(app, ctx):
    r = app.router
    r.add_post("/api/agents", create_agent)
    r.add_patch(A, patch_agent)
    r.add_delete(A, delete_agent)
    r.add_post(A + "/{action:start|stop}", agent_action)
    r.add_get(A + "/avatar", avatar_get)
    r.add_post("/api/experts/hub/{ident}/install", _install("market", "slug", "template_name"))
    r.add_post("/api/experts/published/{ident}/install", _install("published", "id", "published_expert_id"))
