"""The chat socket, running turns and the approval resume event stream.

A turn belongs to its thread, not to a socket: it keeps running when the
socket that started it closes, "subscribe" re-attaches any socket to it
(the frames sent so far are replayed), and "cancel" from any socket stops it.
"""
import asyncio
import copy
import json
import secrets
import sys
import time

from aiohttp import web

from . import assistant
from .app import ctx_of, read_json
from .errors import error_response, not_found
from .sockets import drop_connection, send_scripted, serve_socket

ORDER = 30


class TurnCancelled(Exception):
    pass


class Turn:
    def __init__(self, ctx, agent_id, thread, prompt, client_request_id=None):
        self.ctx = ctx
        self.world = ctx.world
        self.agent_id = agent_id
        self.thread = thread
        self.thread_id = thread["thread_id"]
        self.turn_id = "turn_" + secrets.token_hex(6)
        self.prompt = prompt
        self.client_request_id = client_request_id
        self.user_message = None
        self.frames = []
        self.subscribers = {}  # key -> async send(text)
        self.reasoning = ""
        self.text = ""
        self.tools = []
        self.attachments = []
        self.usage = None
        self.steers = []
        self.pending = None
        self.assistant_message = None
        self.cancel_event = asyncio.Event()
        self.done = asyncio.Event()
        self.task = None
        self.state = "running"

    # ----- streaming ---------------------------------------------------------
    async def emit(self, frame):
        frame = dict(frame)
        frame.setdefault("thread_id", self.thread_id)
        # "thread_id" first, as the platform writes it.
        frame = {"type": frame.pop("type"), **frame}
        self.frames.append(frame)
        text = json.dumps(frame, ensure_ascii=False)
        for key, send in list(self.subscribers.items()):
            try:
                await send(text)
            except Exception:
                self.subscribers.pop(key, None)

    async def pause(self, ms=None):
        if self.cancel_event.is_set():
            raise TurnCancelled()
        wait = (ms if ms is not None else assistant.delay_ms(self.world)) / 1000.0
        try:
            await asyncio.wait_for(self.cancel_event.wait(), wait)
        except asyncio.TimeoutError:
            return
        raise TurnCancelled()

    async def echo_user(self):
        if self.user_message is None:
            return
        msg = {"id": self.user_message["id"], "role": "user", "content": self.user_message["content"],
               "created_at": self.user_message["created_at"]}
        if self.client_request_id:
            msg["client_request_id"] = self.client_request_id
        await self.emit({"type": "user", "message": msg})

    def subscribe(self, key, send):
        self.subscribers[key] = send

    def unsubscribe(self, key):
        self.subscribers.pop(key, None)

    # ----- follow-up messages --------------------------------------------------
    async def add_steer(self, frame):
        cpid = str(frame.get("client_pending_id") or frame.get("clientPendingId") or "")
        text = str(frame.get("text") or "")
        self.steers.append({"client_pending_id": cpid, "text": text})
        await self.emit({"type": "steer.queued", "client_pending_id": cpid})
        await self.emit({"type": "steer.queue_snapshot",
                         "items": [{"client_pending_id": s["client_pending_id"], "text": s["text"]}
                                   for s in self.steers if not s.get("drained")]})

    async def drain_steers(self):
        for s in self.steers:
            if s.get("drained"):
                continue
            s["drained"] = True
            await self.emit({"type": "steer.drained", "client_pending_id": s["client_pending_id"]})
            await self.emit({"type": "user", "message": {"role": "user", "content": s["text"],
                                                         "client_pending_id": s["client_pending_id"]}})
            await assistant.stream_text(self, "\n\n（已参考追加消息：%s）" % s["text"])

    # ----- life cycle ------------------------------------------------------------
    def start(self, coro):
        self.done = asyncio.Event()
        self.cancel_event = asyncio.Event()
        self.state = "running"
        self.thread["turn_active"] = True
        self.ctx.turns[self.thread_id] = self
        self.task = asyncio.ensure_future(self._run(coro))
        return self.task

    async def _run(self, coro):
        try:
            await coro
        except TurnCancelled:
            self._save_assistant("cancelled")
            self._end()
            await self.emit({"type": "turn.ended", "turn_id": self.turn_id, "status": "cancelled",
                             "reason": "cancelled_by_user", "interrupted": True})
        except asyncio.CancelledError:
            self._end()
            raise
        except Exception as exc:
            print("standin: turn failed: %r" % (exc,), file=sys.stderr, flush=True)
            self._save_assistant("error")
            self._end()
            await self.emit({"type": "error", "message": "回复生成失败。", "error_code": "standin_turn_error"})
        finally:
            if self.state == "running":
                self._end()
            self.done.set()

    def _end(self):
        if self.state == "running":
            self.state = "ended"
        self.thread["turn_active"] = False
        if self.ctx.turns.get(self.thread_id) is self:
            del self.ctx.turns[self.thread_id]

    def _blocks(self):
        blocks = []
        if self.reasoning:
            blocks.append({"type": "thinking", "thinking": self.reasoning})
        for t in self.tools:
            blocks.append({"type": "tool_use", "id": t["id"], "name": t["name"],
                           "display_name": t.get("display_name", ""), "input": copy.deepcopy(t.get("input"))})
        if self.text:
            blocks.append({"type": "text", "text": self.text})
        for a in self.attachments:
            blocks.append({"type": "image" if a.get("kind") == "image" else "file",
                           "filename": a.get("filename"), "media_type": a.get("media_type"),
                           "source": {"type": "url", "url": a.get("access_url"), "media_type": a.get("media_type")},
                           "preview_url": a.get("preview_url"), "workspace_path": a.get("workspace_path")})
        return blocks

    def _save_assistant(self, status):
        extra = {"status": status, "turn_id": self.turn_id}
        if self.usage:
            extra["usage"] = self.usage
        if self.assistant_message is None:
            self.assistant_message = self.world.add_message(self.thread, "assistant", self._blocks(), **extra)
        else:
            self.assistant_message["content"] = self._blocks()
            self.assistant_message.update(extra)
            self.thread["last_active"] = int(time.time())
        for s in self.steers:
            if s.get("drained") and not s.get("saved"):
                s["saved"] = True
                self.world.add_message(self.thread, "user", s["text"], client_pending_id=s["client_pending_id"])

    def fail(self):
        """The turn ends with an error frame: saved as failed, no end frame."""
        self._save_assistant("error")
        self.state = "failed"
        self._end()

    def complete(self):
        """The turn finished normally: history first, then the end frame."""
        self._save_assistant("completed")
        self.state = "completed"
        self._end()

    def pause_for_approval(self, request):
        self.pending = request
        self._save_assistant("awaiting_approval")
        self.thread["hitl_pending"] = copy.deepcopy(request)
        self.thread["awaiting_user"] = True
        self.state = "paused"
        self._end()
        self.ctx.paused[self.thread_id] = self

    def cancel(self):
        self.cancel_event.set()

    def abandon(self):
        if self.task is not None and not self.task.done():
            self.task.cancel()


def _subst(value, thread_id, client_request_id=None):
    if isinstance(value, str):
        if value == "$thread_id":
            return thread_id
        if value == "$client_request_id" and client_request_id is not None:
            return client_request_id
        return value
    if isinstance(value, list):
        return [_subst(v, thread_id, client_request_id) for v in value]
    if isinstance(value, dict):
        return {k: _subst(v, thread_id, client_request_id) for k, v in value.items()}
    return value


async def _run_chat_script(ws, request, script, thread_id, client_request_id=None):
    delay = float(script.get("delay_ms", 0)) / 1000.0
    try:
        for item in script.get("frames", []):
            if isinstance(item, dict) and set(item) == {"delay_ms"}:
                await asyncio.sleep(float(item["delay_ms"]) / 1000.0)
                continue
            if delay:
                await asyncio.sleep(delay)
            await send_scripted(ws, request, _subst(item, thread_id, client_request_id))
        then = script.get("then", "stay")
        if then == "close":
            await ws.close(code=int(script.get("close_code", 1000)))
        elif then == "drop":
            drop_connection(request)
        elif then == "silent":
            # Open but mute: no frames and no answers to pings any more.
            ws["silent"] = True
    except (ConnectionResetError, RuntimeError):
        pass


async def chat_ws(request):
    ctx = ctx_of(request)
    agent_id = request.match_info["agent_id"]
    if ctx.world.agent(agent_id) is None:
        return not_found("助手不存在，或当前账号无权访问。")
    tasks = set()

    def spawn(coro):
        t = asyncio.ensure_future(coro)
        tasks.add(t)
        t.add_done_callback(tasks.discard)

    async def send_frame(ws, frame):
        await ws.send_str(json.dumps(frame, ensure_ascii=False))

    async def on_text(ws, data):
        try:
            frame = json.loads(data)
        except ValueError:
            await send_frame(ws, {"type": "error", "message": "无法解析的消息。", "error_code": "bad_frame"})
            return
        if not isinstance(frame, dict):
            return
        kind = frame.get("type")
        thread_id = str(frame.get("thread_id") or "")
        if kind in ("user_turn", "subscribe") and ctx.chat_scripts and not frame.get("delivery"):
            spawn(_run_chat_script(ws, request, ctx.chat_scripts.pop(0), thread_id,
                                   str(frame.get("client_request_id") or "")))
            return
        if kind == "user_turn":
            await _user_turn(ctx, ws, agent_id, frame, thread_id, send_frame)
        elif kind == "subscribe":
            turn = ctx.turns.get(thread_id)
            if turn is None:
                await send_frame(ws, {"type": "turn_status", "thread_id": thread_id, "active": False})
                return
            await send_frame(ws, {"type": "turn_status", "thread_id": thread_id, "active": True,
                                  "turn_id": turn.turn_id})
            for f in list(turn.frames):
                await ws.send_str(json.dumps(f, ensure_ascii=False))
            turn.subscribe(ws, ws.send_str)
        elif kind == "cancel":
            turn = ctx.turns.get(thread_id)
            if turn is not None:
                turn.subscribe(ws, ws.send_str)
                turn.cancel()
        elif kind == "ping":
            await send_frame(ws, {"type": "pong"})

    def on_close(ws):
        for t in list(ctx.turns.values()):
            t.unsubscribe(ws)
        for t in list(tasks):
            t.cancel()

    return await serve_socket(request, "chat", on_text=on_text, on_close=on_close)


async def _user_turn(ctx, ws, agent_id, frame, thread_id, send_frame):
    world = ctx.world
    thread = world.thread(agent_id, thread_id)
    if frame.get("delivery"):
        turn = ctx.turns.get(thread_id)
        cpid = frame.get("client_pending_id")
        if turn is None:
            await send_frame(ws, {"type": "steer.rejected", "thread_id": thread_id,
                                  "client_pending_id": cpid, "reason": "no_active_turn"})
            return
        turn.subscribe(ws, ws.send_str)
        await turn.add_steer(frame)
        return
    if thread is None:
        await send_frame(ws, {"type": "error", "thread_id": thread_id, "message": "会话不存在。",
                              "error_code": "thread_not_found"})
        return
    if thread_id in ctx.turns:
        await send_frame(ws, {"type": "error", "thread_id": thread_id, "message": "当前会话正在回复中。",
                              "error_code": "turn_active"})
        return
    old = ctx.paused.pop(thread_id, None)
    if old is not None:
        thread["hitl_pending"] = None
        thread["awaiting_user"] = False
    text = str(frame.get("text") or "")
    content = text
    msgs = frame.get("messages")
    if isinstance(msgs, list) and msgs and isinstance(msgs[0], dict) and "content" in msgs[0]:
        content = copy.deepcopy(msgs[0]["content"])
    for key in ("model", "conversation_mode", "reasoning_mode", "reasoning_effort"):
        if key in frame:
            thread["model_ref" if key == "model" else key] = frame[key]
    if not thread.get("title"):
        thread["title"] = (text.strip() or "新会话")[:30]
    turn = Turn(ctx, agent_id, thread, text, frame.get("client_request_id"))
    extra = {}
    if frame.get("client_request_id"):
        extra["client_request_id"] = frame["client_request_id"]
    turn.user_message = world.add_message(thread, "user", content, **extra)
    turn.subscribe(ws, ws.send_str)
    turn.start(assistant.run_turn(turn, text))


async def _stream_sse_script(request, resp, script):
    delay = float(script.get("delay_ms", 0)) / 1000.0
    for item in script.get("frames", []):
        if isinstance(item, dict) and set(item) == {"delay_ms"}:
            await asyncio.sleep(float(item["delay_ms"]) / 1000.0)
            continue
        if delay:
            await asyncio.sleep(delay)
        if isinstance(item, dict) and set(item) == {"raw"}:
            await resp.write(str(item["raw"]).encode("utf-8"))
        elif isinstance(item, dict) and set(item) == {"raw_base64"}:
            import base64
            await resp.write(base64.b64decode(item["raw_base64"]))
        else:
            await resp.write(("data: " + json.dumps(item, ensure_ascii=False) + "\n\n").encode("utf-8"))
    then = script.get("then", "end")
    if then == "drop":
        drop_connection(request)
        return
    if then == "stall":
        await asyncio.sleep(float(script.get("stall_ms", 60000)) / 1000.0)
    await resp.write_eof()


async def resume(request):
    ctx = ctx_of(request)
    agent_id = request.match_info["agent_id"]
    if ctx.world.agent(agent_id) is None:
        return not_found("助手不存在，或当前账号无权访问。")
    body = await read_json(request)
    thread_id = str(body.get("thread_id") or "")
    headers = {"Content-Type": "text/event-stream; charset=utf-8", "Cache-Control": "no-cache"}
    headers.update(ctx.renewal_headers(request))
    if ctx.sse_scripts:
        script = ctx.sse_scripts.pop(0)
        resp = web.StreamResponse(status=int(script.get("status", 200)), headers=headers)
        await resp.prepare(request)
        try:
            await _stream_sse_script(request, resp, _subst(script, thread_id))
        except (ConnectionResetError, RuntimeError):
            pass
        return resp
    thread = ctx.world.thread(agent_id, thread_id)
    if thread is None:
        return not_found("会话不存在。")
    turn = ctx.paused.get(thread_id)
    pending_id = body.get("pending_id")
    if turn is None or (pending_id and str(pending_id) != str(turn.pending.get("pending_id"))):
        return error_response(409, "no_pending_approval", "没有等待处理的审批请求。")
    decisions = body.get("decisions")
    if not isinstance(decisions, list) or not decisions:
        return error_response(422, "validation_error", "缺少审批决定。")
    del ctx.paused[thread_id]
    thread["hitl_pending"] = None
    thread["awaiting_user"] = False
    resp = web.StreamResponse(status=200, headers=headers)
    await resp.prepare(request)

    async def send(text):
        await resp.write(("data: " + text + "\n\n").encode("utf-8"))

    turn.subscribers = {}
    turn.subscribe(resp, send)
    turn.start(assistant.run_resume(turn, decisions, turn.prompt))
    await turn.done.wait()
    try:
        await resp.write_eof()
    except (ConnectionResetError, RuntimeError):
        pass
    return resp


def register(app, ctx):
    app.router.add_get("/api/agents/{agent_id}/chat/ws", chat_ws)
    app.router.add_post("/api/agents/{agent_id}/chat/hitl/resume", resume)
