"""Token usage, the user's own runtime container and the administrators'
security overview, kept as state in the world.

- GET /api/usage/summary: totals and buckets that follow the query (the
  granularity names the buckets, `agent_id` narrows the totals); an unknown
  window or granularity is a 422.
- GET /api/user-runtime and POST /api/user-runtime/{start,stop,remove}: one
  runtime per user; starting installs and runs it, stopping keeps it
  installed, removing uninstalls it. The POSTs take no body.
- GET /api/admin/security, /api/envs, /api/update/status and POST
  /api/update/check (no body): the policy, the environment (with values that
  must never reach a screen or a log unmasked) and the update status, which a
  check moves on to a newer version.

A scenario may seed "user_runtime" (username -> status), "security_policy",
"environment" and "update_status".
"""
import copy
import time

from .errors import error_response, json_response
from .stateful import no_body, world_of

ORDER = 60

WINDOWS = ("today", "yesterday", "last_7d", "last_30d", "all")
GRANULARITIES = ("total", "by_day", "by_agent", "by_model")

RUNTIME = {"installed": False, "running": False, "memory_mib": 4096, "cpus": 2, "disk_gib": 20,
           "pids_limit": 512, "seeded": False}

POLICY = {"hitl": {"enabled": True, "tools": ["write_file", "run_command"],
                   "allowed_decisions": ["approve", "reject"]},
          "password_min_length": 8, "session_ttl_hours": 72.5, "allowed_origins": ["https://console.example"]}

ENVIRONMENT = [{"key": "APP_ENV", "value": "standin"},
               {"key": "OPENAI_API_KEY", "value": "sk-standin-never-shown"},
               {"key": "db_password", "value": "hunter2-standin"},
               {"key": "LOG_LEVEL", "value": "info"}]

UPDATE = {"has_update": False, "latest_version": "1.8.0", "current_version": "1.8.0",
          "source": "release channel", "last_check_time": "2026-12-14 09:00:00"}


def _state(world, name, seed):
    # Under the scenario member's own name, so a world merge of it starts again.
    store = world.collections
    if name not in store:
        store[name] = copy.deepcopy(world.data.get(name, seed))
    return store[name]


def _admin_only(request):
    u = request["user"]
    if u.get("role") != "admin":
        return error_response(403, "forbidden", "当前账号没有此操作权限。")
    return None


# --- usage -----------------------------------------------------------------------------

def _buckets(granularity, scale):
    if granularity == "total":
        return []
    if granularity == "by_agent":
        rows = [("演示助手", "agent_demo", 30, 61, 120000), ("研究助手", "agent_research", 12, 25, 53000)]
    elif granularity == "by_model":
        rows = [("gpt-demo", "gpt-demo", 40, 80, 160000), (None, "local-small", 2, 6, 13000)]
    else:
        rows = [("12-13", "2026-12-13", 18, 35, 55000), ("12-14", "2026-12-14", 24, 51, 118000)]
    out = []
    for label, key, turns, calls, total in rows:
        b = {"key": key, "turns": turns // scale, "model_calls": calls // scale, "total_tokens": total // scale}
        if label is not None:
            b["label"] = label
        out.append(b)
    return out


async def usage_summary(request):
    await no_body(request)
    q = request.query
    window, granularity = q.get("window"), q.get("granularity")
    if window not in WINDOWS or granularity not in GRANULARITIES:
        return error_response(422, "validation_error", "统计范围无效。")
    scale = 2 if q.get("agent_id") else 1
    return json_response({
        "window": window, "granularity": granularity, "agent_id": q.get("agent_id"),
        "total_tokens": 173000 // scale, "input_tokens": 125000 // scale, "output_tokens": 48000 // scale,
        "cache_hit_percent": 37.46, "turns": 42 // scale, "model_calls": 86 // scale,
        "avg_per_turn": 4119.05, "buckets": _buckets(granularity, scale)})


# --- the user's runtime ----------------------------------------------------------------------

def _runtime(request):
    runtimes = _state(world_of(request), "user_runtime", {})
    name = request["user"]["username"]
    if name not in runtimes:
        runtimes[name] = copy.deepcopy(RUNTIME)
    return runtimes[name]


async def user_runtime(request):
    await no_body(request)
    return json_response(_runtime(request))


async def user_runtime_action(request):
    await no_body(request)
    action = request.match_info["action"]
    r = _runtime(request)
    if action == "start":
        r.update(installed=True, running=True, seeded=True)
    elif action == "stop":
        if not r.get("running"):
            return error_response(409, "not_running", "运行环境未在运行。")
        r["running"] = False
    elif action == "remove":
        if not r.get("installed"):
            return error_response(409, "not_installed", "运行环境未安装。")
        r.update(installed=False, running=False)
    else:
        return error_response(404, "not_found", "未知操作。")
    return json_response(copy.deepcopy(r))


# --- security and advanced -------------------------------------------------------------------

async def security_policy(request):
    await no_body(request)
    return _admin_only(request) or json_response(_state(world_of(request), "security_policy", POLICY))


async def environment(request):
    await no_body(request)
    return _admin_only(request) or json_response(_state(world_of(request), "environment", ENVIRONMENT))


async def update_status(request):
    await no_body(request)
    return _admin_only(request) or json_response(_state(world_of(request), "update_status", UPDATE))


async def update_check(request):
    await no_body(request)
    err = _admin_only(request)
    if err:
        return err
    status = _state(world_of(request), "update_status", UPDATE)
    status.update(has_update=True, latest_version="1.8.1",
                  last_check_time=time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime()))
    return json_response(copy.deepcopy(status))


def register(app, ctx):
    r = app.router
    r.add_get("/api/usage/summary", usage_summary)
    r.add_get("/api/user-runtime", user_runtime)
    r.add_post("/api/user-runtime/{action}", user_runtime_action)
    r.add_get("/api/admin/security", security_policy)
    r.add_get("/api/envs", environment)
    r.add_get("/api/update/status", update_status)
    r.add_post("/api/update/check", update_check)
