"""User administration over the world's users."""
from .app import ctx_of, read_json
from .errors import error_response, json_response, not_found

ORDER = 50


def _admin_only(request):
    u = request["user"]
    if u.get("role") != "admin" and "admin.users" not in (u.get("permissions") or []):
        return error_response(403, "forbidden", "当前账号没有此操作权限。")
    return None


def _row(world, u):
    rec = world.public_user(u)
    rec.setdefault("disabled", False)
    rec.setdefault("login_locked", bool(u.get("login_locked", False)))
    rec.setdefault("email", u.get("email", u.get("username", "") + "@example.invalid"))
    rec.setdefault("created_at", 1765000000)
    return rec


async def list_users(request):
    err = _admin_only(request)
    if err:
        return err
    w = ctx_of(request).world
    return json_response([_row(w, u) for u in w.users])


async def create_user(request):
    err = _admin_only(request)
    if err:
        return err
    w = ctx_of(request).world
    body = await read_json(request)
    name = str(body.get("username") or "").strip()
    if not name or not body.get("password"):
        return error_response(422, "validation_error", None,
                              [{"loc": ["body", "username"], "msg": "用户名和密码不能为空。"}])
    if w.user(name) is not None:
        return error_response(409, "user_exists", "用户名已存在。")
    u = {"id": w.next_user_id(), "username": name, "password": body["password"],
         "display_name": name, "role": body.get("role", "user")}
    w.users.append(u)
    w.preferences[name] = {}
    return json_response(_row(w, u), status=201)


def _target(request):
    w = ctx_of(request).world
    return w.user_by_id(int(request.match_info["user_id"]))


async def patch_user(request):
    err = _admin_only(request)
    if err:
        return err
    u = _target(request)
    if u is None:
        return not_found("用户不存在。")
    body = await read_json(request)
    for k in ("disabled", "role", "display_name", "permissions"):
        if k in body:
            u[k] = body[k]
    return json_response(_row(ctx_of(request).world, u))


async def delete_user(request):
    err = _admin_only(request)
    if err:
        return err
    u = _target(request)
    if u is None:
        return not_found("用户不存在。")
    if u is request["user"]:
        return error_response(409, "cannot_delete_self", "不能删除当前登录的账号。")
    ctx_of(request).world.users.remove(u)
    return json_response({"ok": True})


async def unlock_user(request):
    err = _admin_only(request)
    if err:
        return err
    u = _target(request)
    if u is None:
        return not_found("用户不存在。")
    u["login_locked"] = False
    return json_response({"ok": True})


async def reset_password(request):
    err = _admin_only(request)
    if err:
        return err
    u = _target(request)
    if u is None:
        return not_found("用户不存在。")
    body = await read_json(request)
    if len(str(body.get("new_password") or "")) < 8:
        return error_response(422, "validation_error", "密码至少 8 位。")
    u["password"] = body["new_password"]
    return json_response({"ok": True})


def register(app, ctx):
    r = app.router
    r.add_get("/api/users", list_users)
    r.add_post("/api/users", create_user)
    r.add_patch(r"/api/users/{user_id:\d+}", patch_user)
    r.add_delete(r"/api/users/{user_id:\d+}", delete_user)
    r.add_post(r"/api/users/{user_id:\d+}/unlock-login", unlock_user)
    r.add_post(r"/api/users/{user_id:\d+}/reset-password", reset_password)
