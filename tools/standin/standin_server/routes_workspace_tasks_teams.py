"""Workspace changes (delete, move, new folder), an agent's scheduled tasks
and the user's teams, kept as state in the world: a created task or team
shows in the next list, a change sticks, a delete removes it. A team is also
an agent of its owner (it shows in the agent list while it exists). Bodies
and path segments are checked strictly (stateful.py)."""
import secrets
import time

from .errors import error_response, json_response, not_found
from .stateful import Collection, no_body, segment, strict_body, world_of

ORDER = 45

A = "/api/agents/{agent_id}"

TASKS = Collection("cron_tasks", key="id", id_prefix="task_", seed=[
    {"id": "task_1", "name": "每日简报", "prompt": "整理今天的要点", "trigger": "0 9 * * *", "enabled": True,
     "fresh_thread": False, "task_type": "text", "target_thread_id": None, "session_key": None,
     "last_status": "ok", "last_run_at": 1765760400, "last_error": ""},
    {"id": "task_2", "name": "周报提醒", "prompt": "提醒我写周报", "trigger": "0 17 * * 5", "enabled": False,
     "last_status": "error", "last_run_at": 1765500000, "last_error": "模型暂时不可用"},
])

TEAMS = Collection("teams", key="team_id", id_prefix="team_", seed=[
    {"team_id": "team_1", "agent_id": "ag_team_1", "name": "研究小组", "description": "资料检索与整理",
     "members": [{"name": "写作助手", "agent_id": "ag_writer"}, {"name": "研究助手", "agent_id": "ag_research"}],
     "member_ids": ["ag_writer", "ag_research"]},
])


def _own_agent(request):
    """The agent of the path when the user may use it, else (id, 404)."""
    agent_id = segment(request, "agent_id")
    agent = world_of(request).agent(agent_id)
    visible = agent is not None and (agent.get("owner") in (None, request["user"]["username"])
                                     or agent.get("is_shared"))
    return agent_id, (None if visible else not_found("助手不存在。"))


# --- workspace ----------------------------------------------------------------------------

def _norm(path):
    return "/" + (path or "").strip("/")


def _workspace_path(request):
    """The "path" query (which must be given, not the root) and the agent's files."""
    agent_id, missing = _own_agent(request)
    if missing is not None:
        return None, None, missing
    if request.query.get("from_workspace") != "true":
        return None, None, error_response(400, "bad_query", "缺少 from_workspace。")
    raw = request.query.get("path", "")
    path = _norm(raw)
    if not raw.strip() or path == "/":
        return None, None, error_response(400, "bad_path", "不能操作工作区根目录。")
    return path, world_of(request).files.setdefault(agent_id, {}), None


def _under(files, path):
    """The stored keys at `path` or inside it."""
    return [k for k in files if _norm(k) == path or _norm(k).startswith(path + "/")]


async def delete_entry(request):
    path, files, err = _workspace_path(request)
    await no_body(request)
    if err is not None:
        return err
    keys = _under(files, path)
    if not keys:
        return not_found("文件不存在。")
    for k in keys:
        del files[k]
    return json_response({"ok": True})


async def move_entry(request):
    path, files, err = _workspace_path(request)
    body = await strict_body(request, {"destination": str})
    if err is not None:
        return err
    destination = _norm(body["destination"])
    if destination == "/" or not body["destination"].strip():
        return error_response(400, "bad_path", "目标路径无效。")
    keys = _under(files, path)
    if not keys:
        return not_found("文件不存在。")
    if _under(files, destination):
        return error_response(409, "exists", "目标已存在。")
    for k in keys:
        files[destination + _norm(k)[len(path):]] = files.pop(k)
    return json_response({"ok": True, "path": destination})


async def make_folder(request):
    path, files, err = _workspace_path(request)
    await no_body(request)
    if err is not None:
        return err
    if _under(files, path):
        return error_response(409, "exists", "同名文件或文件夹已存在。")
    files[path] = {"is_dir": True}
    return json_response({"ok": True, "path": path})


# --- scheduled tasks ------------------------------------------------------------------------

_TASK_FIELDS = {"name": str, "prompt": str, "trigger": str, "enabled": bool, "fresh_thread": bool,
                "target_thread_id": (str, type(None)), "session_key": type(None), "task_type": str}


async def list_tasks(request):
    agent_id, missing = _own_agent(request)
    await no_body(request)
    if missing is not None:
        return missing
    return json_response(TASKS.items(world_of(request), agent_id))


async def create_task(request):
    agent_id, missing = _own_agent(request)
    body = await strict_body(request, _TASK_FIELDS, optional=("target_thread_id", "session_key"))
    if missing is not None:
        return missing
    if not body["prompt"].strip() or not body["trigger"].strip():
        return error_response(422, "validation_error", "任务内容和执行计划不能为空。")
    task = TASKS.add(world_of(request), dict(body, id="task_" + secrets.token_hex(3)), agent_id)
    return json_response(task, status=201)


def _task(request):
    agent_id, missing = _own_agent(request)
    if missing is not None:
        return agent_id, None, missing
    task = TASKS.find(world_of(request), segment(request, "task_id"), agent_id)
    return agent_id, task, (not_found("任务不存在。") if task is None else None)


async def patch_task(request):
    _, task, err = _task(request)
    fields = dict(_TASK_FIELDS)
    del fields["task_type"]
    body = await strict_body(request, fields, optional=tuple(fields))
    if err is not None:
        return err
    if "trigger" in body and not body["trigger"].strip():
        return error_response(422, "validation_error", "执行计划不能为空。")
    task.update(body)
    return json_response(task)


async def delete_task(request):
    agent_id, task, err = _task(request)
    await no_body(request)
    if err is not None:
        return err
    TASKS.remove(world_of(request), task["id"], agent_id)
    return json_response({"ok": True})


async def run_task(request):
    _, task, err = _task(request)
    await no_body(request)
    if err is not None:
        return err
    task["last_status"] = "running"
    task["last_run_at"] = int(time.time())
    return json_response({"ok": True, "run_id": secrets.token_hex(4)})


# --- teams ------------------------------------------------------------------------------------

def _members(world, ids):
    out = []
    for member_id in ids:
        agent = world.agent(member_id)
        out.append({"agent_id": member_id, "name": agent.get("name") if agent else None})
    return out


async def list_teams(request):
    await no_body(request)
    return json_response(TEAMS.items(world_of(request)))


async def create_team(request):
    body = await strict_body(request, {"name": str, "description": str, "member_ids": list})
    world = world_of(request)
    ids = [str(m) for m in body["member_ids"]]
    if not body["name"].strip():
        return error_response(422, "validation_error", "团队名称不能为空。")
    team_agent = world.create_agent(request["user"], {"name": body["name"], "description": body["description"]})
    team = TEAMS.add(world, {"team_id": team_agent["agent_id"], "agent_id": team_agent["agent_id"],
                             "name": body["name"], "description": body["description"],
                             "members": _members(world, ids), "member_ids": ids})
    return json_response(team, status=201)


def _team(request):
    team = TEAMS.find(world_of(request), segment(request, "team_id"))
    if team is None:   # a team is also named by its agent id
        for t in TEAMS.items(world_of(request)):
            if t.get("agent_id") == request.match_info["team_id"]:
                team = t
    return team


async def patch_team(request):
    team = _team(request)
    body = await strict_body(request, {"name": str, "description": str, "member_ids": list})
    if team is None:
        return not_found("团队不存在。")
    world = world_of(request)
    ids = [str(m) for m in body["member_ids"]]
    if not body["name"].strip():
        return error_response(422, "validation_error", "团队名称不能为空。")
    team.update({"name": body["name"], "description": body["description"], "member_ids": ids,
                 "members": _members(world, ids)})
    agent = world.agent(team.get("agent_id"))
    if agent is not None:
        agent["name"] = body["name"]
    return json_response(team)


async def delete_team(request):
    team = _team(request)
    await no_body(request)
    if team is None:
        return not_found("团队不存在。")
    world = world_of(request)
    items = TEAMS.items(world)
    items.remove(team)
    agent = world.agent(team.get("agent_id"))
    if agent is not None:
        world.agents.remove(agent)
    return json_response({"ok": True})


def register(app, ctx):
    r = app.router
    r.add_delete(A + "/workspace/file", delete_entry)
    r.add_post(A + "/workspace/move", move_entry)
    r.add_post(A + "/workspace/mkdir", make_folder)
    r.add_get(A + "/cron", list_tasks)
    r.add_post(A + "/cron", create_task)
    r.add_patch(A + "/cron/{task_id}", patch_task)
    r.add_delete(A + "/cron/{task_id}", delete_task)
    r.add_post(A + "/cron/{task_id}/run-now", run_task)
    r.add_get("/api/teams", list_teams)
    r.add_post("/api/teams", create_team)
    r.add_patch("/api/teams/{team_id}", patch_team)
    r.add_delete("/api/teams/{team_id}", delete_team)
