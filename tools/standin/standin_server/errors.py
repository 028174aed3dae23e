"""Error answers in the platform server's format.

Body: {"error": code, "error_code": code, "message": text, "detail": value}.
The client reads "error_code" (or "code"), "message" and "detail".
"""
import json

from aiohttp import web

DEFAULT_MESSAGES = {
    400: "请求参数有误。",
    401: "登录已过期，请重新登录。",
    403: "当前账号没有此操作权限。",
    404: "内容不存在。",
    409: "操作与当前状态冲突。",
    422: "提交的内容未通过校验。",
}


def error_body(status, code, message=None, detail=None):
    return {
        "error": code,
        "error_code": code,
        # With validation entries and no message the client shows the entries.
        "message": message if message is not None else (
            None if isinstance(detail, list) else DEFAULT_MESSAGES.get(status, "服务错误。")),
        "detail": detail,
    }


def error_response(status, code, message=None, detail=None, headers=None):
    return web.Response(status=status, headers=headers,
                        text=json.dumps(error_body(status, code, message, detail), ensure_ascii=False),
                        content_type="application/json", charset="utf-8")


def json_response(data, status=200, headers=None):
    return web.Response(status=status, headers=headers,
                        text=json.dumps(data, ensure_ascii=False),
                        content_type="application/json", charset="utf-8")


def not_found(what="内容不存在。"):
    return error_response(404, "not_found", what)


def unauthorized():
    return error_response(401, "unauthorized", "登录已过期，请重新登录。")
