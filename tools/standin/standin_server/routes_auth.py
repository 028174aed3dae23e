"""Identity: sign-in, phone codes, captcha, the signed-in user, preferences."""
import secrets

from aiohttp import web

from .app import ctx_of, read_json, bearer
from .errors import error_response, json_response

ORDER = 10


def _sign_in_answer(ctx, user):
    token = ctx.world.issue_token(user["username"])
    return json_response({"access_token": token, "token_type": "bearer",
                          "user": ctx.world.public_user(user)})


async def login(request):
    ctx = ctx_of(request)
    body = await read_json(request)
    username = body.get("username")
    password = body.get("password")
    if not isinstance(username, str) or not isinstance(password, str) or not username:
        return error_response(422, "validation_error", None,
                              [{"loc": ["body", "username"], "msg": "用户名和密码不能为空。"}])
    user = ctx.world.user(username)
    if user is not None and user.get("disabled"):
        return error_response(403, "account_disabled", "该账号已被停用。")
    user = ctx.world.check_password(username, password)
    if user is None:
        return error_response(401, "invalid_credentials", "用户名或密码不正确。")
    return _sign_in_answer(ctx, user)


def _phone_cfg(ctx):
    return ctx.world.data.get("phone", {"configured": True, "provider": "stub", "code": "123456"})


async def phone_code(request):
    ctx = ctx_of(request)
    body = await read_json(request)
    phone = str(body.get("phone") or "").strip()
    if not phone:
        return error_response(422, "validation_error", "请输入手机号。")
    cfg = _phone_cfg(ctx)
    if not cfg.get("configured", True):
        return error_response(503, "sms_not_configured", "当前服务未配置短信登录。")
    cid = "ch_" + secrets.token_hex(6)
    ctx.world.phone_challenges[cid] = phone
    return json_response({"challenge_id": cid, "cooldown": int(cfg.get("cooldown", 60))})


async def phone_login(request):
    ctx = ctx_of(request)
    body = await read_json(request)
    phone = str(body.get("phone") or "").strip()
    code = str(body.get("code") or "").strip()
    cid = str(body.get("challenge_id") or "")
    if ctx.world.phone_challenges.get(cid) != phone or code != str(_phone_cfg(ctx).get("code", "123456")):
        return error_response(401, "invalid_code", "验证码不正确或已过期。")
    user = None
    for u in ctx.world.users:
        if u.get("phone") == phone:
            user = u
    if user is None:
        user = {"id": ctx.world.next_user_id(), "username": "u" + phone[-4:], "display_name": phone,
                "role": "user", "phone": phone, "has_password": False}
        ctx.world.users.append(user)
        ctx.world.preferences[user["username"]] = {}
    return _sign_in_answer(ctx, user)


async def phone_status(request):
    cfg = _phone_cfg(ctx_of(request))
    return json_response({"configured": bool(cfg.get("configured", True)),
                          "provider": cfg.get("provider")})


async def captcha(request):
    ctx = ctx_of(request)
    return json_response(ctx.world.data.get("captcha", {"provider": ""}))


async def me(request):
    return json_response(ctx_of(request).world.public_user(request["user"]))


async def get_avatar(request):
    from .routes_files import png_bytes
    return web.Response(body=png_bytes(64, 64, (0x3b, 0x82, 0xf6)), content_type="image/png")


async def logout(request):
    ctx_of(request).world.revoke(bearer(request))
    return json_response({"ok": True})


async def preferences(request):
    ctx = ctx_of(request)
    return json_response(ctx.world.preferences.setdefault(request["user"]["username"], {}))


async def patch_preferences(request):
    ctx = ctx_of(request)
    body = await read_json(request)
    prefs = ctx.world.preferences.setdefault(request["user"]["username"], {})
    prefs.update(body)
    return json_response(prefs)


async def timezone(request):
    return json_response({"timezone": ctx_of(request).world.data.get("timezone", "Asia/Shanghai")})


def register(app, ctx):
    r = app.router
    for method, path, handler in [
        ("POST", "/api/auth/login", login),
        ("POST", "/api/auth/phone/login", phone_login),
        ("POST", "/api/auth/phone/code", phone_code),
        ("GET", "/api/auth/captcha", captcha),
        ("GET", "/api/auth/phone/status", phone_status),
    ]:
        r.add_route(method, path, handler)
        ctx.allow_anonymous(method, path)
    r.add_get("/api/auth/me", me)
    r.add_get("/api/auth/me/avatar", get_avatar)
    r.add_post("/api/auth/logout", logout)
    r.add_get("/api/preferences", preferences)
    r.add_patch("/api/preferences", patch_preferences)
    r.add_get("/api/settings/timezone", timezone)
