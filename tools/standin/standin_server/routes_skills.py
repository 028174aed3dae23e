"""An agent's skills and the user's skill packages, kept as state: a created
skill or package shows in the next list, a toggle or rename sticks, a delete
removes it. Bodies and path segments are checked strictly (stateful.py)."""
import posixpath
from urllib.parse import urlsplit

from .errors import error_response, json_response, not_found
from .stateful import Collection, no_body, segment, strict_body, visible_agent, world_of

ORDER = 60

SKILLS = Collection("skills", key="name", seed=[
    {"name": "data-summary", "description": "汇总表格数据", "enabled": True, "kind": "builtin",
     "content": "# 数据汇总\n按日期汇总表格中的数据，输出每日合计。\n"},
    {"name": "web-research", "description": "检索网页资料", "enabled": False, "kind": "package",
     "body": "# 网页检索\n先搜索，再摘录来源。\n"},
    {"name": "notes", "description": "整理笔记", "kind": "workspace"},
])

PACKAGES = Collection("skill_packages", key="id", id_prefix="pkg_", seed=[
    {"id": "pkg_1", "name": "数据分析套件", "description": "表格与图表", "skill_count": 2,
     "creator_username": "demo", "can_write": True, "owner_user_id": 1},
    {"id": "pkg_2", "name": "公共写作包", "description": "", "skill_count": 1,
     "creator_username": "lin", "can_write": False, "owner_user_id": 2},
])

_LIST_KEYS = ("name", "description", "enabled", "kind")


def _skill(request):
    agent_id, missing = visible_agent(request)
    if missing is not None:
        return agent_id, None, missing
    name = segment(request, "name")
    skill = SKILLS.find(world_of(request), name, agent_id)
    if skill is None:
        return agent_id, None, not_found("技能不存在。")
    return agent_id, skill, None


async def list_skills(request):
    agent_id, missing = visible_agent(request)
    if missing is not None:
        return missing
    items = SKILLS.items(world_of(request), agent_id)
    return json_response([{k: s[k] for k in _LIST_KEYS if k in s} for s in items])


async def skill_detail(request):
    _, skill, missing = _skill(request)
    return missing if missing is not None else json_response(skill)


async def create_skill(request):
    agent_id, missing = visible_agent(request)
    if missing is not None:
        return missing
    body = await strict_body(request, {"name": str, "content": str})
    world = world_of(request)
    if not body["name"].strip() or not body["content"].strip():
        return error_response(422, "validation_error", "技能名称和内容不能为空。")
    if SKILLS.find(world, body["name"], agent_id) is not None:
        return error_response(409, "skill_exists", "同名技能已存在。")
    skill = SKILLS.add(world, {"name": body["name"], "description": "", "enabled": True,
                               "kind": "workspace", "content": body["content"]}, agent_id)
    return json_response(skill)


async def import_skill(request):
    agent_id, missing = visible_agent(request)
    if missing is not None:
        return missing
    body = await strict_body(request, {"url": str})
    parts = urlsplit(body["url"])
    if parts.scheme not in ("http", "https") or not parts.netloc:
        return error_response(422, "validation_error", "导入地址无效。")
    stem = posixpath.basename(parts.path.rstrip("/")).split(".")[0] or "imported-skill"
    name = stem if stem != "skill" else "imported-skill"
    world = world_of(request)
    SKILLS.remove(world, name, agent_id)
    skill = SKILLS.add(world, {"name": name, "description": "从链接导入", "enabled": True,
                               "kind": "workspace", "content": "# " + name + "\n", "url": body["url"]},
                       agent_id)
    return json_response(skill)


def _toggle(enabled):
    async def handler(request):
        await no_body(request)
        _, skill, missing = _skill(request)
        if missing is not None:
            return missing
        skill["enabled"] = enabled
        return json_response({"ok": True, "name": skill["name"], "enabled": enabled})
    return handler


async def delete_skill(request):
    await no_body(request)
    agent_id, skill, missing = _skill(request)
    if missing is not None:
        return missing
    SKILLS.remove(world_of(request), skill["name"], agent_id)
    return json_response({"ok": True})


def _package(request):
    package_id = segment(request, "id")
    package = PACKAGES.find(world_of(request), package_id)
    if package is None:
        return None, not_found("技能包不存在。")
    if package.get("can_write") is not True:
        return None, error_response(403, "forbidden", "没有修改此技能包的权限。")
    return package, None


async def list_packages(request):
    return json_response(PACKAGES.items(world_of(request)))


async def create_package(request):
    body = await strict_body(request, {"name": str, "description": str})
    if not body["name"].strip():
        return error_response(422, "validation_error", "技能包名称不能为空。")
    user = request["user"]
    package = PACKAGES.add(world_of(request), {
        "name": body["name"], "description": body["description"], "skill_count": 0,
        "creator_username": user["username"], "can_write": True, "owner_user_id": user.get("id")})
    return json_response(package)


async def update_package(request):
    body = await strict_body(request, {"name": str, "description": str}, optional=("description",))
    package, refused = _package(request)
    if refused is not None:
        return refused
    if not body["name"].strip():
        return error_response(422, "validation_error", "技能包名称不能为空。")
    package["name"] = body["name"]
    if "description" in body:
        package["description"] = body["description"]
    return json_response(package)


async def delete_package(request):
    await no_body(request)
    package, refused = _package(request)
    if refused is not None:
        return refused
    PACKAGES.remove(world_of(request), package["id"])
    return json_response({"ok": True})


def register(app, ctx):
    a = "/api/agents/{agent_id}/skills"
    app.router.add_get(a, list_skills)
    app.router.add_post(a, create_skill)
    app.router.add_post(a + "/import", import_skill)
    app.router.add_get(a + "/{name}", skill_detail)
    app.router.add_delete(a + "/{name}", delete_skill)
    app.router.add_post(a + "/{name}/enable", _toggle(True))
    app.router.add_post(a + "/{name}/disable", _toggle(False))
    p = "/api/skill-packages"
    app.router.add_get(p, list_packages)
    app.router.add_post(p, create_package)
    app.router.add_patch(p + "/{id}", update_package)
    app.router.add_delete(p + "/{id}", delete_package)
