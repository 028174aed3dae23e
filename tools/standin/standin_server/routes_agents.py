"""Agents, models, conversations and their history, forks, thread inspector,
slash commands and the experts catalogue."""
import copy
import time

from .app import ctx_of, read_json
from .errors import error_response, json_response, not_found

ORDER = 20

A = "/api/agents/{agent_id}"
T = A + "/threads/{thread_id}"


def _agent(request):
    ctx = ctx_of(request)
    a = ctx.world.agent(request.match_info["agent_id"])
    if a is None:
        return None, not_found("助手不存在，或当前账号无权访问。")
    return a, None


def _thread(request):
    a, err = _agent(request)
    if err:
        return None, None, err
    t = ctx_of(request).world.thread(a["agent_id"], request.match_info["thread_id"])
    if t is None:
        return a, None, not_found("会话不存在。")
    return a, t, None


async def list_agents(request):
    ctx = ctx_of(request)
    return json_response(ctx.world.agents_for(request["user"]))


async def create_agent(request):
    ctx = ctx_of(request)
    body = await read_json(request)
    if not str(body.get("name") or "").strip():
        return error_response(422, "validation_error", None, [{"loc": ["body", "name"], "msg": "名称不能为空。"}])
    a = ctx.world.create_agent(request["user"], body)
    return json_response(ctx.world.agent_record(a, request["user"], detail=True), status=201)


async def get_agent(request):
    a, err = _agent(request)
    if err:
        return err
    return json_response(ctx_of(request).world.agent_record(a, request["user"], detail=True))


async def patch_agent(request):
    a, err = _agent(request)
    if err:
        return err
    body = await read_json(request)
    for k in ("name", "description", "system_prompt", "is_shared", "default_model", "config",
              "knowledge_base_ids"):
        if k in body:
            a[k] = copy.deepcopy(body[k])
    return json_response(ctx_of(request).world.agent_record(a, request["user"], detail=True))


async def delete_agent(request):
    ctx = ctx_of(request)
    a, err = _agent(request)
    if err:
        return err
    ctx.world.agents.remove(a)
    ctx.world.threads.pop(a["agent_id"], None)
    return json_response({"ok": True})


async def agent_action(request):
    a, err = _agent(request)
    if err:
        return err
    action = request.match_info["action"]
    a["state"] = "running" if action == "start" else "stopped"
    return json_response({"ok": True, "state": a["state"]})


async def mark_agent_read(request):
    a, err = _agent(request)
    if err:
        return err
    a["unread_count"] = 0
    return json_response({"ok": True})


async def from_expert(request):
    ctx = ctx_of(request)
    body = await read_json(request)
    expert_id = request.match_info["expert_id"]
    name = str(body.get("name") or "").strip() or expert_id
    a = ctx.world.create_agent(request["user"], {"name": name, "default_model": body.get("default_model"),
                                                 "template_name": expert_id})
    return json_response({"agent_id": a["agent_id"], "name": a["name"]})


async def models(request):
    return json_response(ctx_of(request).world.model_records())


async def providers(request):
    ctx = ctx_of(request)
    seen = {}
    for m in ctx.world.models:
        name = m.get("provider_name")
        p = seen.setdefault(name, {
            "name": name, "kind": m.get("provider_kind", "openai"),
            "api_key": m.get("api_key", "sk-****"),
            "base_url": m.get("base_url", "https://models.example.invalid/v1"), "models": []})
        p["models"].append({"id": m.get("model"), "name": m.get("name", m.get("model")),
                            "enabled": m.get("enabled", True), "input": m.get("input", ["text"])})
    return json_response(list(seen.values()))


async def list_threads(request):
    a, err = _agent(request)
    if err:
        return err
    try:
        limit = int(request.query.get("limit", "100"))
    except ValueError:
        limit = 100
    return json_response(ctx_of(request).world.threads_sorted(a["agent_id"], limit))


async def create_thread(request):
    a, err = _agent(request)
    if err:
        return err
    t = ctx_of(request).world.create_thread(a["agent_id"])
    return json_response(ctx_of(request).world.thread_record(t))


async def patch_thread(request):
    a, t, err = _thread(request)
    if err:
        return err
    body = await read_json(request)
    for k in ("title", "pinned", "conversation_mode", "reasoning_mode", "reasoning_effort", "model_ref"):
        if k in body:
            t[k] = copy.deepcopy(body[k])
    return json_response(ctx_of(request).world.thread_record(t))


async def delete_thread(request):
    ctx = ctx_of(request)
    a, t, err = _thread(request)
    if err:
        return err
    ctx.world.thread_list(a["agent_id"]).remove(t)
    return json_response({"ok": True})


async def mark_thread_read(request):
    a, t, err = _thread(request)
    if err:
        return err
    t["unread"] = 0
    return json_response({"ok": True})


async def history(request):
    a, t, err = _thread(request)
    if err:
        return err
    try:
        limit = max(1, int(request.query.get("limit", "50")))
    except ValueError:
        limit = 50
    return json_response(ctx_of(request).world.history_page(t, limit, request.query.get("cursor")))


async def fork(request):
    ctx = ctx_of(request)
    a, t, err = _thread(request)
    if err:
        return err
    body = await read_json(request)
    if "message_id" not in body and "assistant_turns_from_end" not in body:
        return error_response(422, "validation_error", "请指定分叉位置。")
    try:
        nt = ctx.world.fork(a["agent_id"], t, message_id=body.get("message_id"),
                            assistant_turns_from_end=body.get("assistant_turns_from_end"))
    except (TypeError, ValueError):
        nt = None
    if nt is None:
        return error_response(404, "fork_point_not_found", "找不到要分叉的消息。")
    rec = ctx.world.thread_record(nt)
    rec["kept_messages"] = len(nt["messages"])
    return json_response(rec)


async def rebind_session(request):
    ctx = ctx_of(request)
    a, err = _agent(request)
    if err:
        return err
    body = await read_json(request)
    t = ctx.world.thread(a["agent_id"], str(body.get("thread_id") or ""))
    if t is None:
        return not_found("会话不存在。")
    return json_response({"ok": True, "thread_id": t["thread_id"], "session_key": t["session_key"]})


async def trajectory(request):
    a, t, err = _thread(request)
    if err:
        return err
    events = []
    seq = 0
    for m in t["messages"]:
        seq += 1
        kind = "user_message" if m.get("role") == "user" else "assistant_message"
        events.append({"event_id": "%s-ev%d" % (t["thread_id"], seq), "kind": kind, "seq": seq,
                       "summary": _summary(m), "is_error": m.get("status") == "error",
                       "ts": m.get("created_at", 0)})
        if isinstance(m.get("content"), list):
            for b in m["content"]:
                if isinstance(b, dict) and b.get("type") == "tool_use":
                    seq += 1
                    events.append({"event_id": "%s-ev%d" % (t["thread_id"], seq), "kind": "tool_call",
                                   "seq": seq, "summary": str(b.get("name", "")), "is_error": False,
                                   "ts": m.get("created_at", 0)})
    try:
        limit = int(request.query.get("limit", "50"))
        before = int(request.query["before_seq"]) if "before_seq" in request.query else None
    except ValueError:
        return error_response(400, "validation_error", "参数无效。")
    if before is not None:
        events = [e for e in events if e["seq"] < before]
    page = events[-limit:]
    page.reverse()
    has_more = len(events) > len(page)
    return json_response({"events": page, "has_more": has_more,
                          "next_before_seq": page[-1]["seq"] if has_more and page else None})


def _summary(m):
    c = m.get("content")
    if isinstance(c, str):
        return c[:80]
    if isinstance(c, list):
        for b in c:
            if isinstance(b, dict) and b.get("type") == "text":
                return str(b.get("text", ""))[:80]
    return ""


async def trajectory_event(request):
    a, t, err = _thread(request)
    if err:
        return err
    ev = request.match_info["event_id"]
    return json_response({"event_id": ev, "kind": "message", "payload": {"thread_id": t["thread_id"], "event": ev}})


async def context_usage(request):
    a, t, err = _thread(request)
    if err:
        return err
    used = sum(len(str(m.get("content"))) for m in t["messages"]) // 2
    return json_response({"used_tokens": used, "max_tokens": 128000, "decision_saved": False,
                          "segments": [{"key": "system", "tokens": 1200},
                                       {"key": "history", "tokens": max(0, used - 1200)}]})


async def slash_commands(request):
    ctx = ctx_of(request)
    return json_response({"commands": ctx.world.data.get("slash_commands", [])})


# ----- experts ---------------------------------------------------------------
def _experts(ctx, key):
    return ctx.world.data.get("experts", {}).get(key, [])


async def experts_builtin(request):
    return json_response(_experts(ctx_of(request), "builtin"))


async def experts_published(request):
    return json_response(_experts(ctx_of(request), "published"))


async def experts_hub(request):
    ctx = ctx_of(request)
    items = _experts(ctx, "market")
    q = request.query.get("q", "").lower()
    scene = request.query.get("scene", "")
    if q:
        items = [e for e in items if q in str(e).lower()]
    if scene:
        items = [e for e in items if e.get("scene") == scene]
    scenes = sorted({e.get("scene") for e in _experts(ctx, "market") if e.get("scene")})
    return json_response({"items": items, "scenes": scenes})


def _expert_detail(source, key):
    async def handler(request):
        ident = request.match_info["ident"]
        for e in _experts(ctx_of(request), source):
            if str(e.get(key, e.get("id"))) == ident or str(e.get("id")) == ident:
                return json_response(e)
        return not_found("专家不存在。")
    return handler


async def expert_install(request):
    ctx = ctx_of(request)
    body = await read_json(request)
    ident = request.match_info["ident"]
    name = str(body.get("name") or "").strip() or ident
    a = ctx.world.create_agent(request["user"], {"name": name, "default_model": body.get("default_model"),
                                                 "template_name": ident})
    return json_response({"agent_id": a["agent_id"], "name": a["name"], "installed_at": int(time.time())})


def register(app, ctx):
    r = app.router
    r.add_get("/api/agents", list_agents)
    r.add_post("/api/agents", create_agent)
    r.add_post("/api/agents/from-expert/{expert_id}", from_expert)
    r.add_get(A, get_agent)
    r.add_patch(A, patch_agent)
    r.add_delete(A, delete_agent)
    r.add_post(A + "/{action:start|stop}", agent_action)
    r.add_post(A + "/read", mark_agent_read)
    r.add_patch(A + "/session", rebind_session)
    r.add_get(A + "/threads", list_threads)
    r.add_post(A + "/threads", create_thread)
    r.add_patch(T, patch_thread)
    r.add_delete(T, delete_thread)
    r.add_post(T + "/read", mark_thread_read)
    r.add_get(T + "/history", history)
    r.add_post(T + "/fork", fork)
    r.add_get(T + "/trajectory", trajectory)
    r.add_get(T + "/trajectory/events/{event_id}", trajectory_event)
    r.add_get(T + "/context-usage", context_usage)
    r.add_get("/api/providers/resolved", models)
    r.add_get("/api/providers", providers)
    r.add_get("/api/slash/commands", slash_commands)
    r.add_get("/api/experts", experts_builtin)
    r.add_get("/api/experts/published", experts_published)
    r.add_get("/api/experts/hub", experts_hub)
    r.add_get("/api/experts/hub/{ident}", _expert_detail("market", "slug"))
    r.add_get("/api/experts/published/{ident}", _expert_detail("published", "id"))
    r.add_get("/api/experts/{ident}", _expert_detail("builtin", "id"))
    r.add_post("/api/experts/hub/{ident}/install", expert_install)
    r.add_post("/api/experts/published/{ident}/install", expert_install)
