"""The signed-in user's own account: nickname, language and preset avatar,
removing the custom avatar, the password and the phone binding. The user
record is the state (a change shows in the next /auth/me); bodies are
checked strictly (stateful.py)."""
import secrets

from .app import ctx_of
from .errors import error_response, json_response
from .routes_auth import _phone_cfg
from .stateful import no_body, strict_body, world_of

ORDER = 20

_PROFILE_FIELDS = {"display_name": str, "locale": str, "avatar_icon": str}


async def patch_me(request):
    body = await strict_body(request, _PROFILE_FIELDS, optional=tuple(_PROFILE_FIELDS))
    if not body:
        return error_response(422, "validation_error", "没有要修改的字段。")
    if "locale" in body and body["locale"] not in ("zh", "en"):
        return error_response(422, "validation_error", "不支持的语言。")
    user = request["user"]
    user.update(body)
    return json_response(world_of(request).public_user(user))


async def delete_avatar(request):
    await no_body(request)
    request["user"]["avatar_url"] = ""
    return json_response({"ok": True})


async def change_password(request):
    body = await strict_body(request, {"old_password": str, "new_password": str})
    user = request["user"]
    if user.get("password") is not None and body["old_password"] != user.get("password"):
        return error_response(400, "wrong_password", "原密码不正确。")
    if len(body["new_password"]) < 8:
        return error_response(422, "validation_error", None,
                              [{"loc": ["body", "new_password"], "msg": "新密码至少 8 位。"}])
    user["password"] = body["new_password"]
    user["has_password"] = True
    return json_response({"ok": True})


async def phone_me(request):
    await no_body(request)
    phone = request["user"].get("phone")
    masked = (phone[:3] + "****" + phone[-4:]) if phone and len(phone) >= 7 else None
    return json_response({"bound": bool(phone), "phone_masked": masked})


async def phone_bind_code(request):
    body = await strict_body(request, {"phone": str})
    phone = body["phone"].strip()
    if not phone:
        return error_response(422, "validation_error", "请输入手机号。")
    cfg = _phone_cfg(ctx_of(request))
    if not cfg.get("configured", True):
        return error_response(503, "sms_not_configured", "当前服务未配置短信服务。")
    cid = "bind_" + secrets.token_hex(6)
    # A challenge belongs to the user who asked for it and to the number.
    world_of(request).phone_challenges[cid] = (request["user"]["username"], phone)
    return json_response({"challenge_id": cid, "cooldown": int(cfg.get("cooldown", 60))})


async def phone_bind(request):
    body = await strict_body(request, {"phone": str, "code": str, "challenge_id": str})
    world = world_of(request)
    user = request["user"]
    phone = body["phone"].strip()
    cfg = _phone_cfg(ctx_of(request))
    if (world.phone_challenges.get(body["challenge_id"]) != (user["username"], phone)
            or body["code"] != str(cfg.get("code", "123456"))):
        return error_response(400, "invalid_code", "验证码不正确或已过期。")
    for other in world.users:
        if other is not user and other.get("phone") == phone:
            return error_response(409, "phone_taken", "该手机号已绑定其他账号。")
    del world.phone_challenges[body["challenge_id"]]
    user["phone"] = phone
    return json_response({"ok": True, "bound": True})


def register(app, ctx):
    r = app.router
    r.add_patch("/api/auth/me", patch_me)
    r.add_delete("/api/auth/me/avatar", delete_avatar)
    r.add_post("/api/auth/change-password", change_password)
    r.add_get("/api/auth/phone/me", phone_me)
    r.add_post("/api/auth/phone/bind-code", phone_bind_code)
    r.add_post("/api/auth/phone/bind", phone_bind)
