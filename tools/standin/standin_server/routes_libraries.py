"""Knowledge bases with their documents, the skills inside skill packages,
and the libraries mounted on an agent, kept as state: a created base or
skill shows in the next list, an upload adds a document, an edit or a
mount sticks, a delete removes it. Bodies and path segments are checked
strictly (stateful.py).

Scenario settings: `knowledge_capability` (the capability answer),
`knowledge_bases`, `knowledge_documents` and `package_skills` (seeds by
base or package id), `agent_packages` (mounted package ids by agent).
"""
import copy
import secrets
import time
import urllib.parse

from .errors import error_response, json_response, not_found
from .routes_files import _file_part
from .routes_skills import PACKAGES
from .stateful import Collection, no_body, segment, strict_body, world_of

ORDER = 45

BASES = Collection("knowledge_bases", key="id", id_prefix="kb_", seed=[
    {"id": "kb_1", "kb_id": "kb_1", "name": "产品手册", "description": "产品说明与常见问题",
     "owner_user_id": 1, "shared": False},
    {"id": "kb_2", "kb_id": "kb_2", "name": "团队规范", "description": "编码与评审约定",
     "owner_user_id": 2, "shared": True},
])

DOCUMENTS = "knowledge_documents"
_DOCUMENT_SEED = {
    "kb_1": [
        {"id": "doc_1", "filename": "快速入门.md", "name": "快速入门.md", "size": 2048, "status": "ready",
         "text": "# 快速入门\n\n第一步：登录。\n"},
        {"id": "doc_2", "filename": "FAQ.pdf", "name": "FAQ.pdf", "size": 88000, "status": "processing",
         "text": ""},
    ],
    "kb_2": [
        {"id": "doc_3", "filename": "评审清单.docx", "name": "评审清单.docx", "size": 12000, "status": "failed",
         "text": ""},
    ],
}

SKILLS = "package_skills"
_SKILL_SEED = {
    "pkg_1": [
        {"slug": "chart", "name": "画图表", "description": "把数据画成图表",
         "raw": "---\nname: 画图表\ndescription: 把数据画成图表\n---\n\n读取表格，选合适的图表类型。\n"},
        {"slug": "clean", "name": "数据清洗", "description": {"zh": "清理缺失值", "en": "Clean data"},
         "raw": "---\nname: 数据清洗\n---\n\n去掉空行，补齐缺失值。\n"},
    ],
    "pkg_2": [
        {"slug": "outline", "name": "写提纲", "description": "先列提纲再成文",
         "raw": "---\nname: 写提纲\n---\n\n列出三级提纲。\n"},
    ],
}

_DOCUMENT_KEYS = ("id", "filename", "name", "size", "status", "path", "created_at")
_SKILL_KEYS = ("slug", "name", "description")


def _seeded(name, seed, world, scope):
    """The scope's list, seeded from the scenario or the built-in seed once."""
    store = world.collections.setdefault(name, {})
    if scope not in store:
        store[scope] = copy.deepcopy(world.data.get(name, seed).get(scope, []))
    return store[scope]


def _documents(world, kb_id):
    return _seeded(DOCUMENTS, _DOCUMENT_SEED, world, kb_id)


def _skills(world, package_id):
    return _seeded(SKILLS, _SKILL_SEED, world, package_id)


def _may_write(request, base):
    user = request["user"]
    return user.get("role") == "admin" or base.get("owner_user_id") == user.get("id")


def _base(request, writing=False):
    kb_id = segment(request, "kb_id")
    base = BASES.find(world_of(request), kb_id)
    if base is None:
        return None, not_found("知识库不存在。")
    if writing and not _may_write(request, base):
        return None, error_response(403, "forbidden", "没有修改此知识库的权限。")
    return base, None


def _base_record(world, base):
    rec = dict(base)
    rec["doc_count"] = len(_documents(world, base["id"]))
    rec.setdefault("kb_id", base["id"])
    return rec


def _document(request, writing=False):
    base, missing = _base(request, writing)
    if missing is not None:
        return None, None, missing
    doc_id = segment(request, "doc_id")
    for doc in _documents(world_of(request), base["id"]):
        if doc["id"] == doc_id:
            return base, doc, None
    return base, None, not_found("文档不存在。")


# --- knowledge bases -----------------------------------------------------------------------

async def capability(request):
    return json_response(world_of(request).data.get("knowledge_capability",
                                                    {"usable": True, "feature_enabled": True}))


async def list_bases(request):
    world = world_of(request)
    return json_response([_base_record(world, b) for b in BASES.items(world)])


async def create_base(request):
    body = await strict_body(request, {"name": str, "description": str, "shared": bool}, optional=("shared",))
    if not body["name"].strip():
        return error_response(422, "validation_error", "知识库名称不能为空。")
    world = world_of(request)
    base = BASES.add(world, {"name": body["name"], "description": body["description"],
                             "owner_user_id": request["user"].get("id"), "shared": body.get("shared", False)})
    base["kb_id"] = base["id"]
    return json_response(_base_record(world, base))


async def update_base(request):
    body = await strict_body(request, {"name": str, "description": str, "shared": bool})
    base, refused = _base(request, writing=True)
    if refused is not None:
        return refused
    if not body["name"].strip():
        return error_response(422, "validation_error", "知识库名称不能为空。")
    base.update(body)
    return json_response(_base_record(world_of(request), base))


async def delete_base(request):
    await no_body(request)
    base, refused = _base(request, writing=True)
    if refused is not None:
        return refused
    world = world_of(request)
    BASES.remove(world, base["id"])
    world.collections.get(DOCUMENTS, {}).pop(base["id"], None)
    return json_response({"ok": True})


# --- documents -----------------------------------------------------------------------------

async def list_documents(request):
    base, missing = _base(request)
    if missing is not None:
        return missing
    docs = _documents(world_of(request), base["id"])
    return json_response([{k: d[k] for k in _DOCUMENT_KEYS if k in d} for d in docs])


async def upload_document(request):
    base, refused = _base(request, writing=True)
    if refused is not None:
        return refused
    part = _file_part(request, "upload")
    if part is None:
        return error_response(422, "validation_error", "缺少文件。")
    entry = request.get("log_entry") or {}
    fields = {p["name"]: p.get("text") for p in entry.get("parts", []) if p.get("filename") is None}
    name = urllib.parse.unquote(part["filename"])
    doc = {"id": "doc_" + secrets.token_hex(4), "kb_id": base["id"], "filename": name, "name": name,
           "size": part["size"], "status": "processing", "created_at": int(time.time()), "text": ""}
    if "path" in fields:
        doc["path"] = fields["path"]
    _documents(world_of(request), base["id"]).append(doc)
    return json_response({k: doc[k] for k in _DOCUMENT_KEYS + ("kb_id",) if k in doc})


async def preview_document(request):
    _, doc, missing = _document(request)
    if missing is not None:
        return missing
    return json_response({"id": doc["id"], "text": doc.get("text", "")})


async def reindex_document(request):
    await no_body(request)
    _, doc, refused = _document(request, writing=True)
    if refused is not None:
        return refused
    doc["status"] = "pending"
    return json_response({"ok": True, "status": "pending"})


async def delete_document(request):
    await no_body(request)
    base, doc, refused = _document(request, writing=True)
    if refused is not None:
        return refused
    _documents(world_of(request), base["id"]).remove(doc)
    return json_response({"ok": True})


# --- skills inside packages ----------------------------------------------------------------

def _package(request, writing=False):
    package_id = segment(request, "id")
    package = PACKAGES.find(world_of(request), package_id)
    if package is None:
        return None, not_found("技能包不存在。")
    if writing and package.get("can_write") is not True:
        return None, error_response(403, "forbidden", "没有修改此技能包的权限。")
    return package, None


def _skill(request, writing=False):
    package, missing = _package(request, writing)
    if missing is not None:
        return None, None, missing
    slug = segment(request, "slug")
    for skill in _skills(world_of(request), package["id"]):
        if skill["slug"] == slug:
            return package, skill, None
    return package, None, not_found("技能不存在。")


def _skill_list(world, package):
    return [{k: s[k] for k in _SKILL_KEYS if k in s} for s in _skills(world, package["id"])]


async def package_detail(request):
    package, missing = _package(request)
    if missing is not None:
        return missing
    world = world_of(request)
    rec = dict(package)
    rec["skills"] = _skill_list(world, package)
    rec["skill_count"] = len(rec["skills"])
    return json_response(rec)


async def list_package_skills(request):
    package, missing = _package(request)
    if missing is not None:
        return missing
    return json_response(_skill_list(world_of(request), package))


async def skill_source(request):
    _, skill, missing = _skill(request)
    if missing is not None:
        return missing
    return json_response({"slug": skill["slug"], "name": skill["name"], "raw": skill.get("raw", "")})


def _front_name(content):
    """The `name:` of the text's front matter, or None."""
    lines = content.split("\n")
    if not lines or lines[0].strip() != "---":
        return None
    for line in lines[1:]:
        if line.strip() == "---":
            return None
        if line.startswith("name:"):
            return line[5:].strip() or None
    return None


async def create_skill(request):
    body = await strict_body(request, {"name": str, "content": str})
    package, refused = _package(request, writing=True)
    if refused is not None:
        return refused
    if not body["name"].strip() or not body["content"].strip():
        return error_response(422, "validation_error", "技能名称和内容不能为空。")
    if _front_name(body["content"]) is None:
        return error_response(422, "invalid_skill", "技能内容缺少 name 字段。")
    skills = _skills(world_of(request), package["id"])
    if any(s["name"] == body["name"] for s in skills):
        return error_response(409, "skill_exists", "同名技能已存在。")
    skill = {"slug": "skill_" + secrets.token_hex(3), "name": body["name"], "description": "",
             "raw": body["content"]}
    skills.append(skill)
    package["skill_count"] = len(skills)
    return json_response({k: skill[k] for k in _SKILL_KEYS})


async def save_skill(request):
    body = await strict_body(request, {"content": str})
    _, skill, refused = _skill(request, writing=True)
    if refused is not None:
        return refused
    skill["raw"] = body["content"]
    return json_response({"slug": skill["slug"], "ok": True})


async def delete_skill(request):
    await no_body(request)
    package, skill, refused = _skill(request, writing=True)
    if refused is not None:
        return refused
    skills = _skills(world_of(request), package["id"])
    skills.remove(skill)
    package["skill_count"] = len(skills)
    return json_response({"ok": True})


# --- packages mounted on an agent ----------------------------------------------------------

def _agent(request):
    agent_id = segment(request, "agent_id")
    agent = world_of(request).agent(agent_id)
    if agent is None or agent.get("owner") not in (None, request["user"]["username"]):
        return None, not_found("助手不存在，或当前账号无权访问。")
    return agent, None


def _mounted(world, agent_id):
    store = world.collections.setdefault("agent_packages", {})
    if agent_id not in store:
        store[agent_id] = list(world.data.get("agent_packages", {}).get(agent_id, []))
    return store[agent_id]


async def agent_packages(request):
    agent, missing = _agent(request)
    if missing is not None:
        return missing
    return json_response({"package_ids": list(_mounted(world_of(request), agent["agent_id"]))})


async def set_agent_packages(request):
    body = await strict_body(request, {"package_ids": list})
    agent, missing = _agent(request)
    if missing is not None:
        return missing
    ids = body["package_ids"]
    if not all(isinstance(i, str) for i in ids):
        return error_response(422, "validation_error", "package_ids 必须是文本列表。")
    mounted = _mounted(world_of(request), agent["agent_id"])
    mounted[:] = ids
    return json_response({"package_ids": list(mounted)})


def register(app, ctx):
    r = app.router
    k = "/api/knowledge-bases"
    r.add_get(k + "/capability", capability)
    r.add_get(k, list_bases)
    r.add_post(k, create_base)
    r.add_patch(k + "/{kb_id}", update_base)
    r.add_delete(k + "/{kb_id}", delete_base)
    r.add_get(k + "/{kb_id}/documents", list_documents)
    r.add_post(k + "/{kb_id}/documents", upload_document)
    r.add_get(k + "/{kb_id}/documents/{doc_id}/preview", preview_document)
    r.add_post(k + "/{kb_id}/documents/{doc_id}/reindex", reindex_document)
    r.add_delete(k + "/{kb_id}/documents/{doc_id}", delete_document)
    p = "/api/skill-packages/{id}"
    r.add_get(p, package_detail)
    r.add_get(p + "/skills", list_package_skills)
    r.add_post(p + "/skills", create_skill)
    r.add_get(p + "/skills/{slug}", skill_source)
    r.add_put(p + "/skills/{slug}", save_skill)
    r.add_delete(p + "/skills/{slug}", delete_skill)
    a = "/api/agents/{agent_id}/skill-packages"
    r.add_get(a, agent_packages)
    r.add_put(a, set_agent_packages)
