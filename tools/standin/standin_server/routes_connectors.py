"""Connectors, bridge connections and an agent's coding runners, kept as
state: a created connector instance or bridge connection shows in the next
list, connect and disconnect change its status, a delete removes it, and an
agent's runner configuration is stored whole per agent. Bodies and path
segments are checked strictly (stateful.py); credentials and passwords are
kept apart and never listed."""
import copy

from .errors import error_response, json_response, not_found
from .stateful import Collection, no_body, segment, strict_body, visible_agent, world_of

ORDER = 70

CATALOG = Collection("connector_catalog", key="kind", seed=[
    {"kind": "github", "name": "GitHub", "description": "读取仓库、议题与合并请求。", "category": "开发",
     "phase": "available", "auth_kind": "personal_token"},
    {"kind": "gitlab", "name": "GitLab", "description": "自建或托管的代码仓库。", "category": "开发",
     "phase": "available",
     "credential_fields": [
         {"key": "base_url", "label": "实例地址", "required": True, "help": "例如 https://gitlab.example.com"},
         {"key": "token", "label": "访问令牌", "required": True, "secret": True},
         {"key": "group", "label": "默认分组"}]},
    {"kind": "notion", "name": "Notion", "description": "页面与数据库。", "category": "文档",
     "phase": "available", "auth_kind": "oauth2"},
    {"kind": "feishu", "name": "飞书", "description": "文档、表格与消息，需要在网页版完成企业授权。",
     "category": "办公", "phase": "available", "auth_kind": "browser"},
    {"kind": "weather", "name": "天气服务", "description": "城市天气与预报。", "phase": "available",
     "auth_kind": "api_key"},
    {"kind": "jira", "name": "Jira", "description": "项目与缺陷跟踪。", "category": "开发", "phase": "beta",
     "auth_kind": "api_key"},
])

INSTANCES = Collection("connector_instances", key="instance_id", id_prefix="ci_", seed=[
    {"instance_id": "ci_1", "kind": "github", "display_name": "我的仓库", "status": "connected"},
    {"instance_id": "ci_2", "kind": "notion", "display_name": "团队知识库", "status": "expired"},
])

BRIDGES = Collection("bridge_connections", key="connection_id", id_prefix="br_", seed=[
    {"connection_id": "br_1", "display_name": "总部实例", "peer_base_url": "https://hq.example.invalid",
     "peer_username": "demo", "status": "connected", "last_error": "", "notes": "总部共享助手",
     "auto_reconnect": True},
    {"connection_id": "br_2", "display_name": "华南研发", "peer_base_url": "https://south.example.invalid",
     "peer_username": "lin", "status": "error", "last_error": "远端拒绝登录：密码错误",
     "notes": "", "auto_reconnect": False},
])

# Per agent: {"tool_enabled": bool, "runners": {name: runner}}.
RUNNERS_SEED = {
    "tool_enabled": True,
    "runners": {
        "codex": {"enabled": True, "command": "codex", "args": ["--stdio"], "env": {},
                  "trusted": False, "tool_parse_mode": "update_detail",
                  "stdio_buffer_limit_bytes": 52428800},
        "my-runner": {"enabled": False, "command": "/usr/local/bin/runner", "args": ["--fast"],
                      "env": {"MODE": "fast", "API_TOKEN": "tok-secret"}, "trusted": True,
                      "tool_parse_mode": "call_title", "stdio_buffer_limit_bytes": 8388608,
                      "restart_policy": "on-failure"},
    },
}

_SECRETS = "connector_secrets"   # world.collections entry: instance or connection id -> secret


def _secrets(world):
    return world.collections.setdefault(_SECRETS, {})


# --- connectors ---------------------------------------------------------------------------

async def catalog(request):
    return json_response(CATALOG.items(world_of(request)))


async def list_instances(request):
    return json_response(INSTANCES.items(world_of(request)))


async def create_instance(request):
    body = await strict_body(request, {"kind": str, "display_name": str, "credentials": dict,
                                       "shared": bool, "default_open": bool})
    world = world_of(request)
    entry = CATALOG.find(world, body["kind"])
    if entry is None or entry.get("phase") != "available":
        return error_response(422, "validation_error", "该连接器暂不可用。")
    if not body["display_name"].strip():
        return error_response(422, "validation_error", "显示名称不能为空。")
    if not all(isinstance(v, str) for v in body["credentials"].values()):
        return error_response(422, "validation_error", "凭据必须是文本。")
    instance = INSTANCES.add(world, {"kind": body["kind"], "display_name": body["display_name"],
                                     "status": "connected", "shared": body["shared"],
                                     "default_open": body["default_open"]})
    _secrets(world)[instance["instance_id"]] = copy.deepcopy(body["credentials"])
    return json_response(instance)


def _instance(request):
    instance_id = segment(request, "id")
    instance = INSTANCES.find(world_of(request), instance_id)
    return instance, (None if instance is not None else not_found("连接不存在。"))


async def test_instance(request):
    await no_body(request)
    instance, missing = _instance(request)
    if missing is not None:
        return missing
    if instance.get("status") == "connected":
        return json_response({"ok": True, "message": "GitHub API 响应 200", "error": None})
    return json_response({"ok": False, "message": "", "error": "凭据已过期，请重新授权"})


async def delete_instance(request):
    await no_body(request)
    instance, missing = _instance(request)
    if missing is not None:
        return missing
    world = world_of(request)
    INSTANCES.remove(world, instance["instance_id"])
    _secrets(world).pop(instance["instance_id"], None)
    return json_response({"ok": True})


# --- bridge connections -------------------------------------------------------------------

def _peer_ok(url):
    return url.startswith("https://") or url.startswith("http://")


async def list_bridges(request):
    return json_response(BRIDGES.items(world_of(request)))


async def create_bridge(request):
    body = await strict_body(request, {"display_name": str, "peer_base_url": str, "peer_username": str,
                                       "password": str, "notes": (str, type(None)), "connect": bool})
    if not _peer_ok(body["peer_base_url"]):
        return error_response(422, "validation_error", "远端地址无效。")
    world = world_of(request)
    connection = BRIDGES.add(world, {
        "display_name": body["display_name"], "peer_base_url": body["peer_base_url"],
        "peer_username": body["peer_username"], "status": "connected" if body["connect"] else "disconnected",
        "last_error": "", "notes": body["notes"] or "", "auto_reconnect": True})
    _secrets(world)[connection["connection_id"]] = body["password"]
    return json_response(connection)


def _bridge(request):
    connection_id = segment(request, "id")
    connection = BRIDGES.find(world_of(request), connection_id)
    return connection, (None if connection is not None else not_found("连接不存在。"))


async def patch_bridge(request):
    body = await strict_body(request, {"display_name": str, "peer_base_url": str, "peer_username": str,
                                       "notes": str, "auto_reconnect": bool, "password": str},
                             optional=("password",))
    connection, missing = _bridge(request)
    if missing is not None:
        return missing
    if not _peer_ok(body["peer_base_url"]):
        return error_response(422, "validation_error", "远端地址无效。")
    for key in ("display_name", "peer_base_url", "peer_username", "notes", "auto_reconnect"):
        connection[key] = body[key]
    if "password" in body:
        _secrets(world_of(request))[connection["connection_id"]] = body["password"]
    return json_response(connection)


def _set_status(status):
    async def handler(request):
        await no_body(request)
        connection, missing = _bridge(request)
        if missing is not None:
            return missing
        connection["status"] = status
        connection["last_error"] = ""
        return json_response(connection)
    return handler


async def delete_bridge(request):
    await no_body(request)
    connection, missing = _bridge(request)
    if missing is not None:
        return missing
    BRIDGES.remove(world_of(request), connection["connection_id"])
    return json_response({"ok": True})


# --- an agent's runners -------------------------------------------------------------------

def _configuration(world, agent_id):
    store = world.collections.setdefault("acp_configs", {})
    if agent_id not in store:
        seed = world.data.get("acp_configs", {}).get(agent_id, RUNNERS_SEED)
        store[agent_id] = copy.deepcopy(seed)
    return store[agent_id]


async def get_acp(request):
    agent_id, missing = visible_agent(request)
    if missing is not None:
        return missing
    return json_response(_configuration(world_of(request), agent_id))


async def put_acp(request):
    agent_id, missing = visible_agent(request)
    if missing is not None:
        return missing
    body = await strict_body(request, {"tool_enabled": bool, "runners": dict}, optional=("runners",))
    if "runners" in body and not all(isinstance(r, dict) for r in body["runners"].values()):
        return error_response(422, "validation_error", "Runner 配置必须是对象。")
    configuration = _configuration(world_of(request), agent_id)
    configuration["tool_enabled"] = body["tool_enabled"]
    if "runners" in body:
        configuration["runners"] = copy.deepcopy(body["runners"])
    return json_response(configuration)


def register(app, ctx):
    r = app.router
    r.add_get("/api/connectors/catalog", catalog)
    r.add_get("/api/connector-instances", list_instances)
    r.add_post("/api/connector-instances", create_instance)
    r.add_post("/api/connector-instances/{id}/test", test_instance)
    r.add_delete("/api/connector-instances/{id}", delete_instance)
    b = "/api/bridge/connections"
    r.add_get(b, list_bridges)
    r.add_post(b, create_bridge)
    r.add_patch(b + "/{id}", patch_bridge)
    r.add_post(b + "/{id}/connect", _set_status("connected"))
    r.add_post(b + "/{id}/disconnect", _set_status("disconnected"))
    r.add_delete(b + "/{id}", delete_bridge)
    r.add_get("/api/agents/{agent_id}/acp", get_acp)
    r.add_put("/api/agents/{agent_id}/acp", put_acp)
