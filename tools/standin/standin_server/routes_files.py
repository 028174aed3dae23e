"""Byte transfers: uploads (multipart), workspace tree/files/downloads,
attachment media, previews, avatars and the usage export."""
import mimetypes
import secrets
import struct
import time
import urllib.parse
import zlib

from aiohttp import web

from .app import ctx_of, read_json
from .errors import error_response, json_response, not_found

ORDER = 40

A = "/api/agents/{agent_id}"


def png_bytes(w=16, h=16, rgb=(0x22, 0x88, 0xcc)):
    """A valid PNG of one colour."""
    raw = b"".join(b"\x00" + bytes(rgb) * w for _ in range(h))

    def chunk(tag, data):
        c = tag + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xffffffff)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def _file_part(request, field):
    entry = request.get("log_entry") or {}
    for p in entry.get("parts", []):
        if p.get("name") == field and p.get("filename") is not None:
            return p
    return None


def _part_bytes(request, part):
    entry = request.get("log_entry") or {}
    parts = entry.get("parts", [])
    for i, p in enumerate(parts):
        if p is part:
            return request["part_bytes"][i]
    return b""


def _display_name(raw):
    # RFC 7578 percent-encoded names are shown decoded; others stay as received.
    try:
        return urllib.parse.unquote(raw)
    except Exception:
        return raw


def _store_upload(ctx, agent_id, filename, data):
    uid = secrets.token_hex(6)
    media_type = mimetypes.guess_type(filename)[0] or "application/octet-stream"
    path = "/uploads/" + filename
    access = "/api/agents/%s/attachments/%s/%s" % (urllib.parse.quote(agent_id, safe=""), uid,
                                                   urllib.parse.quote(filename, safe=""))
    ctx.world.uploads[uid] = (data, media_type, filename)
    if agent_id:
        files = ctx.world.files.setdefault(agent_id, {})
        files[path] = {"bytes_id": uid, "size": len(data)}
    return uid, media_type, path, access


async def upload(request):
    ctx = ctx_of(request)
    agent_id = request.match_info["agent_id"]
    if ctx.world.agent(agent_id) is None:
        return not_found("助手不存在。")
    part = _file_part(request, "file")
    if part is None:
        return error_response(422, "validation_error", "缺少文件。")
    name = _display_name(part["filename"])
    data = _part_bytes(request, part)
    uid, media_type, path, access = _store_upload(ctx, agent_id, name, data)
    return json_response({"id": uid, "filename": name, "media_type": media_type, "size": len(data),
                          "path": path, "workspace_path": path, "access_url": access, "url": access})


async def attachment(request):
    ctx = ctx_of(request)
    item = ctx.world.uploads.get(request.match_info["uid"])
    if item is None:
        return not_found("附件不存在。")
    data, media_type, _ = item
    return web.Response(body=data, content_type=media_type)


def _workspace(ctx, agent_id):
    return ctx.world.files.setdefault(agent_id, {})


def _norm(path):
    path = "/" + (path or "").strip("/")
    return path


def _file_bytes(ctx, entry):
    if isinstance(entry, dict):
        if "bytes_id" in entry:
            return ctx.world.uploads.get(entry["bytes_id"], (b"",))[0]
        if "base64" in entry:
            import base64
            return base64.b64decode(entry["base64"])
        if "size_bytes" in entry:  # a large generated file
            return b"x" * int(entry["size_bytes"])
        return str(entry.get("content", "")).encode("utf-8")
    return str(entry).encode("utf-8")


async def tree(request):
    ctx = ctx_of(request)
    agent_id = request.match_info["agent_id"]
    files = _workspace(ctx, agent_id)
    folder = _norm(request.query.get("path", "/"))
    prefix = folder.rstrip("/") + "/"
    seen = {}
    for path, entry in files.items():
        p = _norm(path)
        if not p.startswith(prefix):
            continue
        rest = p[len(prefix):]
        head, sep, _ = rest.partition("/")
        if isinstance(entry, dict) and entry.get("is_dir") and not sep:
            # An empty folder made by mkdir.
            seen.setdefault(p, {"name": head, "path": p, "is_dir": True, "size": 0})
        elif sep:
            seen.setdefault(prefix + head, {"name": head, "path": prefix + head, "is_dir": True, "size": 0})
        else:
            seen[p] = {"name": head, "path": p, "is_dir": False, "size": len(_file_bytes(ctx, entry)),
                       "modified_at": int(time.time())}
    out = sorted(seen.values(), key=lambda e: (not e["is_dir"], e["name"]))
    return json_response(out)


async def read_file(request):
    ctx = ctx_of(request)
    files = _workspace(ctx, request.match_info["agent_id"])
    path = _norm(request.query.get("path", ""))
    for p, entry in files.items():
        if _norm(p) == path:
            return json_response({"path": path, "content": _file_bytes(ctx, entry).decode("utf-8", "replace")})
    return not_found("文件不存在。")


async def save_file(request):
    ctx = ctx_of(request)
    body = await read_json(request)
    files = _workspace(ctx, request.match_info["agent_id"])
    path = _norm(request.query.get("path", ""))
    files[path] = str(body.get("content", ""))
    return json_response({"ok": True, "path": path})


async def workspace_upload(request):
    ctx = ctx_of(request)
    agent_id = request.match_info["agent_id"]
    part = _file_part(request, "file")
    if part is None:
        return error_response(422, "validation_error", "缺少文件。")
    data = _part_bytes(request, part)
    path = _norm(request.query.get("path") or ("/" + _display_name(part["filename"])))
    uid, media_type, _, access = _store_upload(ctx, "", _display_name(part["filename"]), data)
    _workspace(ctx, agent_id)[path] = {"bytes_id": uid, "size": len(data)}
    return json_response({"ok": True, "path": path, "size": len(data), "media_type": media_type})


async def download(request):
    ctx = ctx_of(request)
    files = _workspace(ctx, request.match_info["agent_id"])
    path = _norm(request.query.get("path", ""))
    for p, entry in files.items():
        if _norm(p) == path:
            name = path.rsplit("/", 1)[-1]
            return web.Response(body=_file_bytes(ctx, entry),
                                content_type=mimetypes.guess_type(name)[0] or "application/octet-stream",
                                headers={"Content-Disposition": "attachment; filename*=UTF-8''" +
                                         urllib.parse.quote(name)})
    return not_found("文件不存在。")


async def preview(request):
    ctx = ctx_of(request)
    files = _workspace(ctx, request.match_info["agent_id"])
    source = _norm(request.query.get("source", ""))
    for p, entry in files.items():
        if _norm(p) == source:
            mt = request.query.get("mime_type") or mimetypes.guess_type(source)[0] or "application/octet-stream"
            return web.Response(body=_file_bytes(ctx, entry), content_type=mt)
    if source.lower().endswith((".png", ".jpg", ".jpeg", ".gif", ".webp")):
        return web.Response(body=png_bytes(32, 32), content_type="image/png")
    return not_found("文件不存在。")


async def agent_avatar_get(request):
    return web.Response(body=png_bytes(48, 48, (0x10, 0xb9, 0x81)), content_type="image/png")


async def agent_avatar_upload(request):
    ctx = ctx_of(request)
    a = ctx.world.agent(request.match_info["agent_id"])
    if a is None:
        return not_found("助手不存在。")
    part = _file_part(request, "file")
    if part is None:
        return error_response(422, "validation_error", "缺少文件。")
    a["icon_url"] = "/api/agents/%s/avatar?v=%d" % (urllib.parse.quote(a["agent_id"], safe=""), int(time.time()))
    return json_response({"ok": True, "icon_url": a["icon_url"]})


async def agent_avatar_delete(request):
    ctx = ctx_of(request)
    a = ctx.world.agent(request.match_info["agent_id"])
    if a is None:
        return not_found("助手不存在。")
    a["icon_url"] = None
    return json_response({"ok": True})


async def me_avatar_upload(request):
    part = _file_part(request, "file")
    if part is None:
        return error_response(422, "validation_error", "缺少文件。")
    request["user"]["avatar_url"] = "/api/auth/me/avatar?v=%d" % int(time.time())
    return json_response({"ok": True, "avatar_url": request["user"]["avatar_url"]})


async def usage_export(request):
    # A stand-in spreadsheet: the bytes of a tiny zip container.
    return web.Response(body=b"PK\x05\x06" + b"\x00" * 18,
                        content_type="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
                        headers={"Content-Disposition": "attachment; filename=usage.xlsx"})


async def sample_media(request):
    """GET /api/media/sample/{name}: bytes for media tests (png or text)."""
    name = request.match_info["name"]
    if name.endswith(".png"):
        return web.Response(body=png_bytes(), content_type="image/png")
    return web.Response(text="sample " + name, content_type="text/plain")


def register(app, ctx):
    r = app.router
    r.add_post(A + "/upload", upload)
    r.add_get(A + "/attachments/{uid}/{name}", attachment)
    r.add_get(A + "/workspace/tree", tree)
    r.add_get(A + "/workspace/file", read_file)
    r.add_put(A + "/workspace/file", save_file)
    r.add_post(A + "/workspace/upload", workspace_upload)
    r.add_get(A + "/workspace/download", download)
    r.add_get(A + "/media/preview", preview)
    r.add_get(A + "/avatar", agent_avatar_get)
    r.add_post(A + "/avatar", agent_avatar_upload)
    r.add_delete(A + "/avatar", agent_avatar_delete)
    r.add_post("/api/auth/me/avatar", me_avatar_upload)
    r.add_get("/api/usage/export.xlsx", usage_export)
    r.add_get("/api/media/sample/{name}", sample_media)
