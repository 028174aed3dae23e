"""Role templates and the permission catalogue, kept as state in the world.

The roles are a Collection "user_roles" (a scenario may seed it); the
catalogue is the scenario's "permission_catalog" when it has one. Role ids
travel URI-encoded in paths and bodies are checked strictly.
"""
import secrets

from .errors import error_response, json_response, not_found
from .stateful import Collection, no_body, segment, strict_body, world_of

ORDER = 40

CATALOG = [
    {"key": "nav.chat", "label": "对话", "category": "nav"},
    {"key": "agents.create", "label": "创建助手", "category": "action"},
    {"key": "nav.files", "label": "文件", "category": "nav"},
    {"key": "skills.manage", "label": "管理技能", "category": "工作台"},
    {"key": "knowledge.manage", "label": "管理知识库", "category": "工作台"},
    {"key": "misc.beta"},
    {"key": "admin.users", "label": "用户管理", "category": "action"},
]

ROLES = Collection("user_roles", key="user_role_id", id_prefix="role_", seed=[
    {"user_role_id": "admin", "user_role_name": "管理员",
     "permissions": ["nav.chat", "agents.create", "nav.files", "skills.manage", "knowledge.manage",
                     "admin.users"],
     "system_role": "admin", "immutable": False, "deletable": False, "description": "内置管理员角色，拥有全部权限。"},
    {"user_role_id": "role_1", "user_role_name": "普通用户", "permissions": ["nav.chat", "agents.create"],
     "system_role": "user", "immutable": False, "deletable": False, "description": None},
    {"user_role_id": "role 研究", "user_role_name": "研究员",
     "permissions": ["nav.chat", "knowledge.manage", "legacy.export"],
     "system_role": None, "immutable": False, "deletable": True, "description": "可管理知识库的研究岗位。"},
])


def _catalog(world):
    return world.data.get("permission_catalog", CATALOG)


async def list_permissions(request):
    await no_body(request)
    return json_response(_catalog(world_of(request)))


async def list_roles(request):
    await no_body(request)
    return json_response(ROLES.items(world_of(request)))


async def create_role(request):
    body = await strict_body(request, {"user_role_name": str, "permissions": list})
    name = body["user_role_name"].strip()
    if not name:
        return error_response(422, "validation_error", "角色名称不能为空。")
    role = ROLES.add(world_of(request), {
        "user_role_id": "role_" + secrets.token_hex(3), "user_role_name": name,
        "permissions": [str(p) for p in body["permissions"]], "system_role": None,
        "immutable": False, "deletable": True, "description": None})
    return json_response(role, status=201)


def _role(request):
    return ROLES.find(world_of(request), segment(request, "role_id"))


async def update_role(request):
    role = _role(request)
    body = await strict_body(request, {"permissions": list})
    if role is None:
        return not_found("角色不存在。")
    if role.get("immutable") is True or role.get("system_role") == "admin":
        return error_response(409, "role_immutable", "该角色不可修改。")
    role["permissions"] = [str(p) for p in body["permissions"]]
    return json_response(role)


async def delete_role(request):
    role = _role(request)
    await no_body(request)
    if role is None:
        return not_found("角色不存在。")
    if role.get("deletable") is not True:
        return error_response(409, "role_not_deletable", "系统内置角色不可删除")
    ROLES.remove(world_of(request), role["user_role_id"])
    return json_response({"ok": True})


def register(app, ctx):
    r = app.router
    r.add_get("/api/users/permissions", list_permissions)
    r.add_get("/api/users/roles", list_roles)
    r.add_post("/api/users/roles", create_role)
    r.add_patch("/api/users/roles/{role_id}", update_role)
    r.add_delete("/api/users/roles/{role_id}", delete_role)
