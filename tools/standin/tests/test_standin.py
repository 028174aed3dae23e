"""Self-test of the stand-in server: runs it as a subprocess on loopback and
talks to it over real TLS, WebSockets and event streams.

Run from the repository root: /usr/bin/python3 -m unittest tools/standin/tests/test_standin.py
"""
import asyncio
import base64
import json
import os
import select
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import unittest

import aiohttp

HERE = os.path.dirname(os.path.abspath(__file__))
STANDIN = os.path.join(os.path.dirname(HERE), "standin.py")


def start(*args):
    proc = subprocess.Popen([sys.executable, STANDIN, "--port", "0"] + list(args),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    ready, _, _ = select.select([proc.stdout], [], [], 20)
    if not ready:
        proc.kill()
        raise RuntimeError("stand-in did not start: " + proc.stderr.read())
    line = proc.stdout.readline().strip()
    if not line.isdigit():
        proc.kill()
        raise RuntimeError("first line is not a port: %r %s" % (line, proc.stderr.read()))
    return proc, int(line)


def stop(proc):
    proc.terminate()
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    proc.stdout.close()
    proc.stderr.close()


_SERVER = {}


def setUpModule():
    # One server for every test class; each test starts from a reset world.
    tmp = tempfile.TemporaryDirectory(prefix="standin-test-")
    ca_dir = os.path.join(tmp.name, "ca")
    proc, port = start("--ca-dir", ca_dir)
    _SERVER.update(tmp=tmp, ca_dir=ca_dir, proc=proc, port=port)


def tearDownModule():
    stop(_SERVER["proc"])
    _SERVER["tmp"].cleanup()


class StandinCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.ca_dir = _SERVER["ca_dir"]
        cls.port = _SERVER["port"]
        cls.base = "https://127.0.0.1:%d" % cls.port
        cls.ssl = ssl.create_default_context(cafile=os.path.join(cls.ca_dir, "ca.pem"))

    def setUp(self):
        self.run_async(self._reset())

    def tearDown(self):
        async def check():
            async with self.session() as s:
                async with s.get(self.base + "/_standin/log") as r:
                    return [e for e in await r.json() if e.get("internal_error")]
        self.assertEqual(self.run_async(check()), [], "the stand-in failed internally")

    async def _reset(self):
        async with self.session() as s:
            await self.control(s, "POST", "/_standin/reset")
            await self.control(s, "POST", "/_standin/world", {"assistant": {"delay_ms": [1, 2]}})

    def run_async(self, coro):
        async def main():
            try:
                return await asyncio.wait_for(coro, 15)
            finally:
                # Let closed TLS connections finish before the loop goes away.
                await asyncio.sleep(0.1)
        return asyncio.run(main())

    def session(self):
        return aiohttp.ClientSession(connector=aiohttp.TCPConnector(ssl=self.ssl))

    async def control(self, s, method, path, body=None):
        async with s.request(method, self.base + path, json=body) as r:
            self.assertEqual(r.status, 200, await r.text())
            return await r.json()

    async def sign_in(self, s, username="demo", password="demo1234"):
        async with s.post(self.base + "/api/auth/login", json={"username": username, "password": password}) as r:
            self.assertEqual(r.status, 200)
            data = await r.json()
        return data["access_token"], data["user"]

    def auth(self, token):
        return {"Authorization": "Bearer " + token}

    async def ws(self, s, token, path="/api/agents/ag_writer/chat/ws"):
        return await s.ws_connect("wss://127.0.0.1:%d%s?token=%s" % (self.port, path, token))

    async def collect(self, ws, until=("turn.ended", "hitl_required", "error")):
        frames = []
        while True:
            msg = await ws.receive(timeout=10)
            if msg.type != aiohttp.WSMsgType.TEXT:
                return frames, msg
            frames.append(json.loads(msg.data))
            if frames[-1].get("type") in until:
                return frames, None

    async def history(self, s, token, thread_id, agent="ag_writer"):
        async with s.get(self.base + "/api/agents/%s/threads/%s/history" % (agent, thread_id),
                         headers=self.auth(token), params={"limit": "50"}) as r:
            self.assertEqual(r.status, 200)
            return await r.json()

    async def new_thread(self, s, token):
        async with s.post(self.base + "/api/agents/ag_writer/threads", headers=self.auth(token)) as r:
            self.assertEqual(r.status, 200)
            return (await r.json())["thread_id"]


class TransportAndAuthTest(StandinCase):
    def test_tls_is_issued_by_the_test_ca_for_loopback_names(self):
        async def go():
            for host in ("127.0.0.1", "localhost"):
                async with self.session() as s:
                    async with s.get("https://%s:%d/_standin/health" % (host, self.port)) as r:
                        self.assertEqual(await r.json(), {"ok": True})
            # Without the test CA the certificate is refused.
            async with aiohttp.ClientSession() as s:
                with self.assertRaises(aiohttp.ClientConnectorCertificateError):
                    await s.get(self.base + "/_standin/health")
        self.run_async(go())

    def test_protected_routes_answer_401_in_the_error_format(self):
        cases = [
            ("GET", "/api/agents", {}),
            ("GET", "/api/auth/me", {"Authorization": "Bearer not-a-token"}),
            ("GET", "/api/agents", {"Authorization": "Basic ZGVtbzpkZW1vMTIzNA=="}),
            ("POST", "/api/teams", {}),
            ("GET", "/api/no/such/route", {}),
        ]

        async def go():
            async with self.session() as s:
                for method, path, headers in cases:
                    with self.subTest(path=path, headers=headers):
                        async with s.request(method, self.base + path, headers=headers) as r:
                            self.assertEqual(r.status, 401)
                            body = await r.json()
                            self.assertEqual(body["error_code"], "unauthorized")
                            self.assertTrue(body["message"])
                            self.assertIn("detail", body)
                # The routes the sign-in screen calls before a token exists.
                for path in ("/api/auth/captcha", "/api/auth/phone/status"):
                    async with s.get(self.base + path) as r:
                        self.assertEqual(r.status, 200, path)
                # A socket without a valid token is refused at the handshake.
                with self.assertRaises(aiohttp.WSServerHandshakeError) as cm:
                    await self.ws(s, "bogus")
                self.assertEqual(cm.exception.status, 401)
        self.run_async(go())

    def test_sign_in_then_authenticated_routes_and_sign_out(self):
        async def go():
            async with self.session() as s:
                async with s.post(self.base + "/api/auth/login",
                                  json={"username": "demo", "password": "wrong"}) as r:
                    self.assertEqual(r.status, 401)
                    self.assertEqual((await r.json())["error_code"], "invalid_credentials")
                token, user = await self.sign_in(s)
                self.assertEqual((user["username"], user["role"], user["workspace_owner"]), ("demo", "admin", True))
                self.assertNotIn("password", user)
                async with s.get(self.base + "/api/auth/me", headers=self.auth(token)) as r:
                    self.assertEqual((await r.json())["id"], 1)
                async with s.get(self.base + "/api/agents", headers=self.auth(token)) as r:
                    agents = await r.json()
                self.assertEqual([a["agent_id"] for a in agents], ["ag_writer", "ag_research"])
                self.assertEqual([a["is_owner"] for a in agents], [True, False])
                async with s.get(self.base + "/api/agents/ag_writer/threads", headers=self.auth(token),
                                 params={"limit": "100"}) as r:
                    threads = await r.json()
                pinned = [t["pinned"] for t in threads]
                self.assertEqual(pinned, sorted(pinned, reverse=True), "pinned threads come first")
                self.assertGreaterEqual(len({time.strftime("%F", time.gmtime(t["last_active"])) for t in threads}), 3)
                # A second user sees the shared agent only as not owned, and not the other's private one.
                token2, _ = await self.sign_in(s, "lin", "lin12345")
                async with s.get(self.base + "/api/agents", headers=self.auth(token2)) as r:
                    self.assertEqual([(a["agent_id"], a["is_owner"]) for a in await r.json()], [("ag_research", True)])
                async with s.post(self.base + "/api/auth/logout", headers=self.auth(token)) as r:
                    self.assertEqual(r.status, 200)
                async with s.get(self.base + "/api/auth/me", headers=self.auth(token)) as r:
                    self.assertEqual(r.status, 401)
        self.run_async(go())

    def test_world_merge_adds_and_changes_records(self):
        async def go():
            async with self.session() as s:
                await self.control(s, "POST", "/_standin/world", {
                    "users": [{"id": 9, "username": "qa", "password": "qa123456"},
                              {"username": "lin", "display_name": "改名"}],
                    "agents": [{"agent_id": "ag_qa", "name": "测试助手", "owner": "qa"}]})
                token, user = await self.sign_in(s, "qa", "qa123456")
                self.assertEqual(user["id"], 9)
                async with s.get(self.base + "/api/agents", headers=self.auth(token)) as r:
                    agents = {a["agent_id"]: a["is_owner"] for a in await r.json()}
                self.assertEqual(agents, {"ag_research": False, "ag_qa": True})
                _, lin = await self.sign_in(s, "lin", "lin12345")
                self.assertEqual((lin["id"], lin["display_name"]), (2, "改名"))
                await self.control(s, "POST", "/_standin/reset")
                async with s.post(self.base + "/api/auth/login", json={"username": "qa", "password": "qa123456"}) as r:
                    self.assertEqual(r.status, 401)
        self.run_async(go())

    def test_renewed_token_header_makes_the_new_token_valid(self):
        async def go():
            async with self.session() as s:
                token, _ = await self.sign_in(s)
                await self.control(s, "POST", "/_standin/renew", {"token": "renewed-1"})
                async with s.get(self.base + "/api/auth/me", headers=self.auth(token)) as r:
                    self.assertEqual(r.headers.get("x-arvel-access-token"), "renewed-1")
                async with s.get(self.base + "/api/auth/me", headers=self.auth(token)) as r:
                    self.assertNotIn("x-arvel-access-token", r.headers)
                async with s.get(self.base + "/api/auth/me", headers=self.auth("renewed-1")) as r:
                    self.assertEqual((await r.json())["username"], "demo")
                # A scripted answer carrying the header also makes its token valid.
                await self.control(s, "POST", "/_standin/script", {
                    "method": "GET", "path": "/api/preferences",
                    "responses": [{"json": {}, "headers": {"x-arvel-access-token": "renewed-2"}}]})
                async with s.get(self.base + "/api/preferences", headers=self.auth(token)) as r:
                    self.assertEqual(r.headers["x-arvel-access-token"], "renewed-2")
                async with s.get(self.base + "/api/auth/me", headers=self.auth("renewed-2")) as r:
                    self.assertEqual(r.status, 200)
        self.run_async(go())


class ScriptedAnswersTest(StandinCase):
    def script(self, s, responses, path="/api/agents", method="GET", **extra):
        plan = {"method": method, "path": path, "responses": responses}
        plan.update(extra)
        return self.control(s, "POST", "/_standin/script", plan)

    def test_answer_shapes(self):
        # (response, expected status, expected raw body, header checks)
        cases = [
            ({"status": 500, "json": {"error": {"code": "boom", "message": "服务出错"}}}, 500,
             json.dumps({"error": {"code": "boom", "message": "服务出错"}}, ensure_ascii=False).encode(), {}),
            ({"status": 204}, 204, b"", {}),
            ({"json": 42}, 200, b"42", {"Content-Type": "application/json"}),
            ({"json": "text"}, 200, b'"text"', {}),
            ({"body_base64": base64.b64encode(b'{"a":"\xff\xfe"}').decode()}, 200, b'{"a":"\xff\xfe"}', {}),
            ({"redirect": "https://127.0.0.1:1/elsewhere"}, 302, b"", {"Location": "https://127.0.0.1:1/elsewhere"}),
            ({"status": 301, "redirect": "/api/other"}, 301, b"", {"Location": "/api/other"}),
            ({"json": [1, 2, 3], "chunked": True, "chunk_size": 2}, 200, b"[1, 2, 3]", {"Transfer-Encoding": "chunked"}),
            ({"body": "x" * 10, "headers": {"X-Extra": "1"}}, 200, b"x" * 10, {"X-Extra": "1"}),
        ]

        async def go():
            async with self.session() as s:
                token, _ = await self.sign_in(s)
                for plan, status, body, headers in cases:
                    with self.subTest(plan=plan):
                        await self.script(s, [plan])
                        async with s.get(self.base + "/api/agents", headers=self.auth(token),
                                         allow_redirects=False) as r:
                            self.assertEqual(r.status, status)
                            self.assertEqual(await r.read(), body)
                            for k, v in headers.items():
                                self.assertEqual(r.headers.get(k), v)
                # With the scripts used up the real answer comes back.
                async with s.get(self.base + "/api/agents", headers=self.auth(token)) as r:
                    self.assertEqual(r.status, 200)
                    self.assertIsInstance(await r.json(), list)
        self.run_async(go())

    def test_fifo_times_and_repeat(self):
        async def go():
            async with self.session() as s:
                await self.script(s, [{"status": 500}, {"status": 503}], path="/api/auth/captcha", times=2)
                await self.script(s, [{"status": 418}], path="/api/auth/captcha")
                seen = []
                for _ in range(6):
                    async with s.get(self.base + "/api/auth/captcha") as r:
                        seen.append(r.status)
                self.assertEqual(seen, [500, 503, 500, 503, 418, 200])
                await self.script(s, [{"status": 429}], path="/api/auth/*", repeat=True)
                for _ in range(3):
                    async with s.get(self.base + "/api/auth/phone/status") as r:
                        self.assertEqual(r.status, 429)
                await self.control(s, "DELETE", "/_standin/script")
                async with s.get(self.base + "/api/auth/phone/status") as r:
                    self.assertEqual(r.status, 200)
        self.run_async(go())

    def test_pass_with_drop_applies_then_closes_before_the_answer(self):
        async def go():
            async with self.session() as s:
                token, _ = await self.sign_in(s)
                path = "/api/agents/ag_writer/threads/th_welcome"
                await self.script(s, [{"pass": True, "drop": True}], path=path, method="PATCH")
                with self.assertRaises(aiohttp.ServerDisconnectedError):
                    await s.patch(self.base + path, json={"title": "Renamed"}, headers=self.auth(token))
            async with self.session() as s:
                async with s.get(self.base + "/api/agents/ag_writer/threads", headers=self.auth(token)) as r:
                    titles = {t["thread_id"]: t["title"] for t in await r.json()}
                self.assertEqual(titles["th_welcome"], "Renamed")
                log = await self.control(s, "GET", "/_standin/log?path=" + path)
                self.assertEqual([e["status"] for e in log if e["method"] == "PATCH"], [None])
        self.run_async(go())

    def test_broken_transfers(self):
        async def go():
            async with self.session() as s:
                await self.script(s, [{"drop": True}], path="/api/auth/captcha")
                with self.assertRaises(aiohttp.ServerDisconnectedError):
                    await s.get(self.base + "/api/auth/captcha")
            async with self.session() as s:
                # Declared length larger than the body: the body ends early.
                await self.script(s, [{"body": "short", "content_length": 13 * 1024 * 1024}], path="/api/auth/captcha")
                async with s.get(self.base + "/api/auth/captcha") as r:
                    self.assertEqual(r.content_length, 13 * 1024 * 1024)
                    with self.assertRaises(aiohttp.ClientPayloadError):
                        await r.read()
            async with self.session() as s:
                # Delayed head, then a stall in the middle of the body.
                await self.script(s, [{"json": {"provider": "slider"}, "delay_head_ms": 300,
                                       "stall_body_after_bytes": 4, "stall_ms": 400}], path="/api/auth/captcha")
                t0 = time.monotonic()
                async with s.get(self.base + "/api/auth/captcha") as r:
                    t_head = time.monotonic() - t0
                    first = await r.content.read(4)
                    rest = await r.read()
                    t_all = time.monotonic() - t0
                self.assertGreaterEqual(t_head, 0.28)
                self.assertGreaterEqual(t_all - t_head, 0.35)
                self.assertEqual(json.loads(first + rest), {"provider": "slider"})
        self.run_async(go())


    def test_held_answer_waits_for_its_gate(self):
        async def go():
            async with self.session() as s:
                await self.script(s, [{"json": {"provider": "held"}, "hold": "g1"},
                                      {"json": {"provider": "open"}, "hold": "g1"}],
                                  path="/api/auth/captcha")
                held = asyncio.ensure_future(s.get(self.base + "/api/auth/captcha"))
                # Logged while held, and not answered until the gate opens.
                for _ in range(200):
                    log = await self.control(s, "GET", "/_standin/log?path=/api/auth/captcha")
                    if log:
                        break
                    await asyncio.sleep(0.01)
                self.assertEqual(len(log), 1)
                self.assertFalse(held.done())
                self.assertEqual((await self.control(s, "POST", "/_standin/gate", {}))["shut"], ["g1"])
                self.assertEqual((await self.control(s, "POST", "/_standin/gate", {"open": "g1"}))["shut"], [])
                r = await held
                self.assertEqual(await r.json(), {"provider": "held"})
                r.release()
                # An open gate holds nothing back.
                async with s.get(self.base + "/api/auth/captcha") as r:
                    self.assertEqual(await r.json(), {"provider": "open"})
        self.run_async(go())

class ChatTest(StandinCase):
    def test_demo_turn_streams_frames_in_order_and_lands_in_history(self):
        async def go():
            async with self.session() as s:
                token, _ = await self.sign_in(s)
                tid = await self.new_thread(s, token)
                ws = await self.ws(s, token)
                await ws.send_str(json.dumps({
                    "type": "user_turn", "client_request_id": "crid-1", "thread_id": tid, "session_key": "",
                    "text": "整理一下数据", "messages": [{"role": "user", "content": "整理一下数据"}],
                    "conversation_mode": "craft"}))
                frames, _ = await self.collect(ws)
                await ws.close()
                kinds = [f["type"] for f in frames]
                self.assertEqual(kinds[0], "turn.started")
                self.assertEqual(kinds[-1], "turn.ended")
                self.assertTrue(all(f["thread_id"] == tid for f in frames))
                order = ["turn.started", "user", "reasoning", "tool_call_chunk", "tool_result", "token", "usage",
                         "turn.ended"]
                firsts = [kinds.index(k) for k in order]
                self.assertEqual(firsts, sorted(firsts), kinds)
                self.assertLess(max(i for i, k in enumerate(kinds) if k == "reasoning"), kinds.index("tool_call_chunk"))
                self.assertGreater(min(i for i, k in enumerate(kinds) if k == "token"), kinds.index("tool_result"))
                echo = frames[kinds.index("user")]["message"]
                self.assertEqual(echo["client_request_id"], "crid-1")
                chunks = [f for f in frames if f["type"] == "tool_call_chunk"]
                self.assertGreater(len(chunks), 1)
                self.assertIsInstance(json.loads(chunks[-1]["input"]), dict)
                result = frames[kinds.index("tool_result")]
                self.assertEqual(result["id"], chunks[0]["id"])
                text = "".join(f["content"] for f in frames if f["type"] == "token")
                for piece in ("## ", "\n- ", "```python\n", "|---|"):
                    self.assertIn(piece, text)
                self.assertGreater(kinds.count("token"), 20)
                usage = frames[kinds.index("usage")]["usage"]
                self.assertEqual(usage["total_tokens"], usage["input_tokens"] + usage["output_tokens"])

                page = await self.history(s, token, tid)
                self.assertFalse(page["turn_active"])
                user, reply = page["messages"]
                self.assertEqual((user["role"], user["content"]), ("user", "整理一下数据"))
                self.assertEqual(reply["role"], "assistant")
                types = [b["type"] for b in reply["content"]]
                self.assertEqual(types, ["thinking", "tool_use", "text"])
                self.assertEqual(reply["content"][-1]["text"], text)

                async with s.get(self.base + "/_standin/frames", params={"socket": "chat"}) as r:
                    events = await r.json()
                self.assertEqual([e["event"] for e in events], ["open", "text", "close"])
                self.assertEqual(json.loads(events[1]["data"])["client_request_id"], "crid-1")
                self.assertEqual(events[2]["close_code"], 1000)
                self.assertEqual(events[0]["query"]["token"], token)
        self.run_async(go())

    def test_turn_variants_by_message_text(self):
        # (message, last frame type, frame types that must appear, status saved in history)
        cases = [
            ("画一张 image 给我", "turn.ended", {"attachment", "tool_result"}, "completed"),
            ("boom", "error", {"token"}, "error"),
            ("Approve?", "hitl_required", {"tool_call_chunk"}, "awaiting_approval"),
        ]

        async def go():
            async with self.session() as s:
                token, _ = await self.sign_in(s)
                for text, last, present, status in cases:
                    with self.subTest(text=text):
                        tid = await self.new_thread(s, token)
                        ws = await self.ws(s, token)
                        await ws.send_str(json.dumps({"type": "user_turn", "thread_id": tid, "text": text,
                                                      "messages": [{"role": "user", "content": text}]}))
                        frames, _ = await self.collect(ws)
                        await ws.close()
                        kinds = {f["type"] for f in frames}
                        self.assertEqual(frames[-1]["type"], last)
                        self.assertLessEqual(present, kinds)
                        reply = (await self.history(s, token, tid))["messages"][-1]
                        self.assertEqual((reply["role"], reply["status"]), ("assistant", status))
                        if "attachment" in kinds:
                            att = [f for f in frames if f["type"] == "attachment"][0]
                            blocks = [b for b in reply["content"] if b["type"] == "image"]
                            self.assertEqual(blocks[0]["workspace_path"], att["workspace_path"])
                            async with s.get(self.base + att["access_url"], headers=self.auth(token)) as r:
                                self.assertTrue((await r.read()).startswith(b"\x89PNG"))
        self.run_async(go())

    def test_approval_pauses_and_the_event_stream_resumes(self):
        async def go():
            async with self.session() as s:
                token, _ = await self.sign_in(s)
                tid = await self.new_thread(s, token)
                ws = await self.ws(s, token)
                await ws.send_str(json.dumps({"type": "user_turn", "thread_id": tid, "text": "please approve the plan",
                                              "messages": [{"role": "user", "content": "please approve the plan"}]}))
                frames, _ = await self.collect(ws)
                await ws.close()
                hitl = frames[-1]
                self.assertEqual(hitl["type"], "hitl_required")
                req = hitl["request"]
                self.assertTrue(req["pending_id"])
                action = req["action_requests"][0]
                self.assertEqual(req["review_configs"][0]["action_name"], action["name"])
                self.assertIn("approve", req["review_configs"][0]["allowed_decisions"])
                page = await self.history(s, token, tid)
                self.assertEqual(page["hitl_pending"]["pending_id"], req["pending_id"])

                body = {"thread_id": tid, "decisions": [{"type": "approve"}], "pending_id": req["pending_id"]}
                headers = dict(self.auth(token), **{"X-Arvel-Agent-Id": "ag_writer", "Accept": "text/event-stream"})
                async with s.post(self.base + "/api/agents/ag_writer/chat/hitl/resume", json=body,
                                  headers=headers) as r:
                    self.assertEqual(r.status, 200)
                    self.assertTrue(r.headers["Content-Type"].startswith("text/event-stream"))
                    raw = (await r.read()).decode("utf-8")
                events = [json.loads(line[5:]) for line in raw.split("\n") if line.startswith("data:")]
                kinds = [e["type"] for e in events]
                self.assertEqual(kinds[0], "turn.resumed")
                self.assertEqual(kinds[-1], "turn.ended")
                self.assertIn("tool_result", kinds)
                self.assertIn("usage", kinds)
                self.assertTrue(raw.endswith("\n\n"))
                self.assertIn("## 已完成", "".join(e["content"] for e in events if e["type"] == "token"))

                page = await self.history(s, token, tid)
                self.assertIsNone(page["hitl_pending"])
                self.assertEqual(page["messages"][-1]["status"], "completed")
                self.assertEqual(len(page["messages"]), 2)
                # Nothing is pending any more.
                async with s.post(self.base + "/api/agents/ag_writer/chat/hitl/resume", json=body,
                                  headers=headers) as r:
                    self.assertEqual(r.status, 409)
                    self.assertEqual((await r.json())["error_code"], "no_pending_approval")
        self.run_async(go())

    def test_cancel_and_subscribe_act_on_the_threads_running_turn(self):
        async def go():
            async with self.session() as s:
                await self.control(s, "POST", "/_standin/world", {"assistant": {"delay_ms": 15}})
                token, _ = await self.sign_in(s)
                tid = await self.new_thread(s, token)
                ws1 = await self.ws(s, token)
                await ws1.send_str(json.dumps({"type": "user_turn", "thread_id": tid, "text": "hi",
                                               "messages": [{"role": "user", "content": "hi"}]}))
                frames, _ = await self.collect(ws1, until=("reasoning",))
                await ws1.close()  # the turn goes on without a listener
                ws2 = await self.ws(s, token)
                await ws2.send_str(json.dumps({"type": "subscribe", "thread_id": tid}))
                frames2, _ = await self.collect(ws2, until=("token",))
                self.assertEqual(frames2[0], {"type": "turn_status", "thread_id": tid, "active": True,
                                              "turn_id": frames[0]["turn_id"]})
                self.assertEqual(frames2[1]["type"], "turn.started")
                self.assertTrue((await self.history(s, token, tid))["turn_active"])
                # Cancel from a third, temporary connection.
                ws3 = await self.ws(s, token)
                await ws3.send_str(json.dumps({"type": "cancel", "thread_id": tid}))
                rest, _ = await self.collect(ws2)
                await ws2.close()
                await ws3.close()
                self.assertEqual(rest[-1]["type"], "turn.ended")
                self.assertEqual(rest[-1]["status"], "cancelled")
                page = await self.history(s, token, tid)
                self.assertFalse(page["turn_active"])
                self.assertEqual(page["messages"][-1]["status"], "cancelled")
                # With no running turn, subscribe reports the turn inactive.
                ws4 = await self.ws(s, token)
                await ws4.send_str(json.dumps({"type": "subscribe", "thread_id": tid}))
                msg = json.loads((await ws4.receive(timeout=5)).data)
                self.assertEqual(msg, {"type": "turn_status", "thread_id": tid, "active": False})
                await ws4.close()
        self.run_async(go())

    def test_scripted_chat_frames_are_sent_exactly(self):
        async def go():
            async with self.session() as s:
                token, _ = await self.sign_in(s)
                await self.control(s, "POST", "/_standin/chat", {
                    "frames": [{"type": "token", "content": "a", "thread_id": "$thread_id"}, [1, 2],
                               {"raw": "{not json"}, {"binary_base64": base64.b64encode(b"\x00\x01").decode()}],
                    "delay_ms": 5, "then": "close"})
                ws = await self.ws(s, token)
                await ws.send_str(json.dumps({"type": "user_turn", "thread_id": "th_welcome", "text": "x"}))
                got = []
                while True:
                    msg = await ws.receive(timeout=5)
                    if msg.type in (aiohttp.WSMsgType.CLOSE, aiohttp.WSMsgType.CLOSED):
                        break
                    got.append((msg.type, msg.data))
                self.assertEqual(ws.close_code, 1000)
                self.assertEqual(got, [
                    (aiohttp.WSMsgType.TEXT, json.dumps({"type": "token", "content": "a", "thread_id": "th_welcome"})),
                    (aiohttp.WSMsgType.TEXT, "[1, 2]"),
                    (aiohttp.WSMsgType.TEXT, "{not json"),
                    (aiohttp.WSMsgType.BINARY, b"\x00\x01")])
                # "drop" ends the connection without a close frame.
                await self.control(s, "POST", "/_standin/chat", {"frames": [{"type": "turn.started"}], "then": "drop"})
                ws = await self.ws(s, token)
                await ws.send_str(json.dumps({"type": "subscribe", "thread_id": "th_welcome"}))
                self.assertEqual(json.loads((await ws.receive(timeout=5)).data), {"type": "turn.started"})
                msg = await ws.receive(timeout=5)
                self.assertIn(msg.type, (aiohttp.WSMsgType.CLOSED, aiohttp.WSMsgType.ERROR))
                self.assertNotEqual(ws.close_code, 1000)
                # The scripted turn left the history alone; the next turn is the assistant's again.
                self.assertEqual(len((await self.history(s, token, "th_welcome"))["messages"]), 4)
                await self.control(s, "POST", "/_standin/sse", {"frames": [{"type": "turn.resumed"},
                                                                            {"raw": "event: x\ndata: {\"a\":\ndata: 1}\n\n"}]})
                async with s.post(self.base + "/api/agents/ag_writer/chat/hitl/resume",
                                  json={"thread_id": "th_welcome", "decisions": []}, headers=self.auth(token)) as r:
                    self.assertEqual(await r.text(), 'data: {"type": "turn.resumed"}\n\nevent: x\ndata: {"a":\ndata: 1}\n\n')
        self.run_async(go())

    def test_scripted_chat_can_fall_silent(self):
        async def go():
            async with self.session() as s:
                token, _ = await self.sign_in(s)
                url = "wss://127.0.0.1:%d/api/agents/ag_writer/chat/ws?token=%s" % (self.port, token)
                # Before: a ping is answered.
                ws = await s.ws_connect(url, autoping=False)
                await ws.ping(b"a")
                self.assertEqual((await ws.receive(timeout=5)).type, aiohttp.WSMsgType.PONG)
                await ws.close()
                await self.control(s, "POST", "/_standin/chat", {"frames": [{"type": "turn.started"}], "then": "silent"})
                ws = await s.ws_connect(url, autoping=False)
                await ws.send_str(json.dumps({"type": "user_turn", "thread_id": "th_welcome", "text": "x"}))
                self.assertEqual(json.loads((await ws.receive(timeout=5)).data), {"type": "turn.started"})
                await ws.ping(b"b")
                with self.assertRaises(asyncio.TimeoutError):
                    await ws.receive(timeout=0.5)
                self.assertFalse(ws.closed)
                await ws.close()
        self.run_async(go())

    def test_scripted_chat_names_the_client_request_id(self):
        async def go():
            async with self.session() as s:
                token, _ = await self.sign_in(s)
                await self.control(s, "POST", "/_standin/chat", {
                    "frames": [{"type": "user", "message": {"client_request_id": "$client_request_id",
                                                            "content": "$client_request_id"}}]})
                ws = await self.ws(s, token)
                await ws.send_str(json.dumps({"type": "user_turn", "thread_id": "th_welcome", "text": "x",
                                              "client_request_id": "crid-9"}))
                self.assertEqual(json.loads((await ws.receive(timeout=5)).data),
                                 {"type": "user", "message": {"client_request_id": "crid-9", "content": "crid-9"}})
                await ws.close()
        self.run_async(go())

    def test_fork_keeps_history_up_to_the_chosen_message(self):
        async def go():
            async with self.session() as s:
                token, _ = await self.sign_in(s)
                base = self.base + "/api/agents/ag_writer/threads/th_welcome/fork"
                ids = [m["id"] for m in (await self.history(s, token, "th_welcome"))["messages"]]
                self.assertEqual(len(ids), 4)
                # (body, number of messages kept)
                cases = [({"message_id": ids[1]}, 2), ({"message_id": ids[3]}, 4),
                         ({"assistant_turns_from_end": 2}, 2), ({"assistant_turns_from_end": 3}, 0)]
                for body, kept in cases:
                    with self.subTest(body=body):
                        async with s.post(base, json=body, headers=self.auth(token)) as r:
                            self.assertEqual(r.status, 200)
                            new_id = (await r.json())["thread_id"]
                        msgs = (await self.history(s, token, new_id))["messages"]
                        self.assertEqual(len(msgs), kept)
                async with s.post(base, json={"message_id": "nope"}, headers=self.auth(token)) as r:
                    self.assertEqual(r.status, 404)
        self.run_async(go())


class StreamsUploadsAndLogTest(StandinCase):
    def test_upload_parts_and_the_request_log(self):
        async def go():
            async with self.session() as s:
                token, _ = await self.sign_in(s)
                await self.control(s, "DELETE", "/_standin/log")
                form = aiohttp.FormData()
                form.add_field("file", b"hello\n", filename="报告 1.txt", content_type="application/octet-stream")
                form.add_field("note", "备注")
                async with s.post(self.base + "/api/agents/ag_writer/upload", data=form,
                                  headers=dict(self.auth(token), **{"X-Arvel-Agent-Id": "ag_writer"})) as r:
                    self.assertEqual(r.status, 200)
                    desc = await r.json()
                async with s.get(self.base + desc["access_url"], headers=self.auth(token)) as r:
                    self.assertEqual(await r.read(), b"hello\n")
                async with s.patch(self.base + "/api/preferences", json={"theme": "dark"},
                                   params={"a": "1 2"}, headers=self.auth(token)) as r:
                    self.assertEqual(r.status, 200)
                async with s.get(self.base + "/_standin/log") as r:
                    log = await r.json()
                self.assertEqual([(e["method"], e["raw_path"]) for e in log], [
                    ("POST", "/api/agents/ag_writer/upload"), ("GET", desc["access_url"].split("?")[0]),
                    ("PATCH", "/api/preferences")])
                self.assertEqual([e["seq"] for e in log], sorted(e["seq"] for e in log))
                up = log[0]
                self.assertEqual(up["headers"]["x-arvel-agent-id"], "ag_writer")
                self.assertEqual(up["headers"]["authorization"], "Bearer " + token)
                file_part, note = up["parts"]
                self.assertEqual((file_part["name"], file_part["content_type"], file_part["size"], file_part["text"]),
                                 ("file", "application/octet-stream", 6, "hello\n"))
                self.assertIn("filename=", file_part["content_disposition"])
                self.assertIsNotNone(file_part["filename"])
                self.assertEqual((note["name"], note["filename"], note["text"]), ("note", None, "备注"))
                async with s.get(self.base + "/_standin/log",
                                 params={"path": "/api/agents/*", "since": str(log[0]["seq"])}) as r:
                    self.assertEqual([e["seq"] for e in await r.json()], [log[1]["seq"]])
                patch = log[2]
                self.assertEqual(patch["json"], {"theme": "dark"})
                self.assertEqual(patch["query"], {"a": "1 2"})
                self.assertEqual(patch["body"], '{"theme": "dark"}')
        self.run_async(go())

    def test_notification_push_and_terminal_echo(self):
        async def go():
            async with self.session() as s:
                token, _ = await self.sign_in(s)
                notes = await self.ws(s, token, "/api/notifications/ws")
                await notes.ping(b"hb")
                await asyncio.sleep(0.1)
                r = await self.control(s, "POST", "/_standin/push",
                                       {"text": "日报已生成", "agent_id": "ag_writer", "agent_name": "写作助手"})
                self.assertEqual(r["sent"], 1)
                self.assertEqual(json.loads((await notes.receive(timeout=5)).data),
                                 {"type": "dashboard_push", "text": "日报已生成", "agent_id": "ag_writer",
                                  "agent_name": "写作助手"})
                await self.control(s, "POST", "/_standin/push", {"raw": "not json"})
                self.assertEqual((await notes.receive(timeout=5)).data, "not json")
                await notes.close(code=4001)

                term = await self.ws(s, token, "/api/agents/ag_writer/terminal/ws")
                first = json.loads((await term.receive(timeout=5)).data)
                self.assertEqual(first["type"], "session")
                await term.receive(timeout=5)  # banner and prompt
                await term.send_str(json.dumps({"type": "input", "data": "echo hi\n"}))
                out = json.loads((await term.receive(timeout=5)).data)
                self.assertEqual(out["type"], "output")
                self.assertTrue(out["data"].startswith("echo hi\r\n"))
                await term.send_str(json.dumps({"type": "input", "data": "exit\n"}))
                kinds = []
                while True:
                    msg = await term.receive(timeout=5)
                    if msg.type != aiohttp.WSMsgType.TEXT:
                        break
                    kinds.append(json.loads(msg.data)["type"])
                self.assertEqual(kinds, ["output", "exit"])
                # Reconnecting with the same session id replays the output as history.
                path = "/api/agents/ag_writer/terminal/ws?session_id=win-1&cols=80&rows=24&x=1"
                term = await s.ws_connect("wss://127.0.0.1:%d%s&token=%s" % (self.port, path, token))
                await term.receive(timeout=5)
                await term.receive(timeout=5)
                await term.send_str(json.dumps({"type": "input", "data": "size\n"}))
                self.assertIn("80x24", json.loads((await term.receive(timeout=5)).data)["data"])
                await term.close()
                term = await s.ws_connect("wss://127.0.0.1:%d%s&token=%s" % (self.port, path, token))
                self.assertEqual(json.loads((await term.receive(timeout=5)).data)["type"], "session")
                hist = json.loads((await term.receive(timeout=5)).data)
                self.assertEqual(hist["type"], "history")
                self.assertIn("size\r\n80x24", hist["data"])
                await term.close()

                async with s.get(self.base + "/_standin/frames") as r:
                    events = await r.json()
                ev = [(e["socket"], e["event"], e["close_code"]) for e in events if e["socket"] == "notifications"]
                self.assertEqual(ev, [("notifications", "open", None), ("notifications", "ping", None),
                                      ("notifications", "close", 4001)])
                self.assertEqual([e["event"] for e in events if e["socket"] == "terminal"][:3], ["open", "text", "text"])
        self.run_async(go())


    def test_browser_script_socket_send_and_slow_handshake(self):
        async def go():
            async with self.session() as s:
                token, _ = await self.sign_in(s)
                await self.control(s, "POST", "/_standin/browser",
                                   {"frames": [{"type": "status", "status": "scripted"}, {"delay_ms": 10},
                                               {"raw": "not json"}]})
                browser = await self.ws(s, token, "/api/browser-stream/ws")
                await browser.send_str(json.dumps({"type": "start", "url": "https://a.test/"}))
                self.assertEqual(json.loads((await browser.receive(timeout=5)).data),
                                 {"type": "status", "status": "scripted"})
                self.assertEqual((await browser.receive(timeout=5)).data, "not json")
                # The script is used once; the next start gets the canned answer.
                await browser.send_str(json.dumps({"type": "start", "url": "https://b.test/"}))
                self.assertEqual(json.loads((await browser.receive(timeout=5)).data)["status"], "running")
                for _ in range(3):
                    await browser.receive(timeout=5)
                r = await self.control(s, "POST", "/_standin/send",
                                       {"socket": "browser", "frames": [{"type": "tabs", "tabs": []},
                                                                        {"binary_base64": "AAE="}]})
                self.assertEqual(r["sockets"], 1)
                self.assertEqual(json.loads((await browser.receive(timeout=5)).data), {"type": "tabs", "tabs": []})
                self.assertEqual((await browser.receive(timeout=5)).data, b"\x00\x01")
                await browser.close()

                # A "pass" script only delays the handshake; the socket then works as usual.
                await self.control(s, "POST", "/_standin/script",
                                   {"method": "GET", "path": "/api/agents/ag_writer/terminal/ws",
                                    "responses": [{"pass": True, "delay_head_ms": 300}]})
                started = asyncio.get_running_loop().time()
                term = await self.ws(s, token, "/api/agents/ag_writer/terminal/ws")
                self.assertGreaterEqual(asyncio.get_running_loop().time() - started, 0.25)
                self.assertEqual(json.loads((await term.receive(timeout=5)).data)["type"], "session")
                await term.close()
        self.run_async(go())


# Types the client's record readers accept: a reader fails the whole list on
# a key of the wrong JSON type. None stands for JSON null (read as absent).
STR, INT, BOOL, LIST, OBJ, NULL = str, int, bool, list, dict, type(None)
AGENT = {"agent_id": (STR,), "name": (STR,), "description": (STR,), "state": (STR,),
         "default_model": (STR, NULL), "template_name": (STR, NULL), "published_expert_id": (STR, NULL),
         "icon_url": (STR, NULL), "is_owner": (BOOL,), "is_shared": (BOOL,), "unread_count": (INT,)}
THREAD = {"thread_id": (STR,), "title": (STR,), "session_key": (STR,), "model_ref": (STR, NULL),
          "pinned": (BOOL,), "conversation_mode": (STR,), "last_active": (INT,), "created_at": (INT,),
          "turn_active": (BOOL,), "awaiting_user": (BOOL,), "reasoning_mode": (STR,), "reasoning_effort": (STR,)}
USER = {"id": (INT,), "username": (STR,), "display_name": (STR,), "role": (STR,), "permissions": (LIST,),
        "workspace_owner": (BOOL,), "locale": (STR,), "avatar_url": (STR,), "avatar_icon": (STR,),
        "sso_identities": (LIST,), "sso_linked": (BOOL,), "has_password": (BOOL,)}
PAGE = {"messages": (LIST,), "has_more": (BOOL,), "turn_active": (BOOL,), "history_loading": (BOOL,),
        "next_cursor": (STR, NULL), "hitl_pending": (OBJ, NULL)}
MESSAGE = {"id": (STR,), "role": (STR,), "content": (STR, LIST), "created_at": (INT,)}


class RecordShapesTest(StandinCase):
    def assertShape(self, record, shape, what):
        for key, types in shape.items():
            self.assertIn(key, record, "%s lacks %s" % (what, key))
            value = record[key]
            ok = any(type(value) is t for t in types)  # bool is not an int here
            self.assertTrue(ok, "%s.%s is %r" % (what, key, value))

    def test_identity_agent_thread_and_history_records(self):
        async def go():
            async with self.session() as s:
                token, user = await self.sign_in(s)
                self.assertShape(user, USER, "user")
                async with s.get(self.base + "/api/agents", headers=self.auth(token)) as r:
                    for a in await r.json():
                        self.assertShape(a, AGENT, a["agent_id"])
                async with s.get(self.base + "/api/providers/resolved", headers=self.auth(token)) as r:
                    for m in await r.json():
                        self.assertIsInstance(m["provider_name"], str)
                        self.assertIsInstance(m["model"], str)
                for agent in ("ag_writer", "ag_research"):
                    async with s.get(self.base + "/api/agents/%s/threads" % agent, headers=self.auth(token)) as r:
                        threads = await r.json()
                    for t in threads:
                        self.assertShape(t, THREAD, t["thread_id"])
                        page = await self.history(s, token, t["thread_id"], agent)
                        self.assertShape(page, PAGE, "history of " + t["thread_id"])
                        for m in page["messages"]:
                            self.assertShape(m, MESSAGE, m["id"])
                            self.assertIn(m["role"], ("user", "assistant"))
                async with s.get(self.base + "/api/settings/timezone", headers=self.auth(token)) as r:
                    self.assertIsInstance((await r.json())["timezone"], str)
        self.run_async(go())

    def test_history_pages_with_cursor(self):
        async def go():
            async with self.session() as s:
                token, _ = await self.sign_in(s)
                msgs = [{"role": "user" if i % 2 == 0 else "assistant", "content": "m%d" % i} for i in range(7)]
                await self.control(s, "POST", "/_standin/world",
                                   {"threads": {"ag_writer": [{"thread_id": "th_long", "messages": msgs}]}})
                url = self.base + "/api/agents/ag_writer/threads/th_long/history"
                seen, cursor = [], None
                for _ in range(5):
                    params = {"limit": "3"}
                    if cursor is not None:
                        params["cursor"] = cursor
                    async with s.get(url, params=params, headers=self.auth(token)) as r:
                        page = await r.json()
                    seen = [m["content"] for m in page["messages"]] + seen
                    cursor = page["next_cursor"]
                    self.assertEqual(page["has_more"], cursor is not None)
                    if not page["has_more"]:
                        break
                self.assertEqual(seen, ["m%d" % i for i in range(7)])
        self.run_async(go())

    def test_workbench_and_admin_answers_have_the_read_shape(self):
        # (method, path, body, expected top-level JSON type)
        A = "/api/agents/ag_writer"
        cases = [
            ("GET", A + "/workspace/tree?path=/", None, list),
            ("GET", A + "/workspace/file?path=/README.md", None, dict),
            ("GET", "/api/knowledge-bases", None, list), ("GET", "/api/knowledge-bases/capability", None, dict),
            ("POST", "/api/knowledge-bases", {"name": "n", "description": ""}, dict),
            ("GET", "/api/knowledge-bases/kb_1/documents", None, list),
            ("GET", A + "/skills", None, list), ("GET", A + "/skills/data-summary", None, dict),
            ("POST", A + "/skills", {"name": "s", "content": "c"}, dict),
            ("POST", A + "/skills/import", {"url": "https://127.0.0.1/x"}, dict),
            ("GET", "/api/skill-packages", None, list), ("PATCH", "/api/skill-packages/pkg_1", {"name": "x"}, dict),
            ("GET", "/api/teams", None, list),
            ("POST", "/api/teams", {"name": "t", "description": "", "member_ids": []}, dict),
            ("GET", "/api/connector-instances", None, list), ("GET", "/api/connectors/catalog", None, list),
            ("POST", "/api/connector-instances/ci_1/test", None, dict),
            ("GET", "/api/bridge/connections", None, list), ("POST", "/api/bridge/connections/br_1/connect", None, dict),
            ("GET", A + "/acp", None, dict), ("GET", "/api/browser/env-status", None, dict),
            ("GET", A + "/terminal/context", None, dict),
            ("GET", A + "/cron", None, list), ("GET", "/api/cron/settings", None, dict),
            ("GET", "/api/usage/summary?window=last_7d&granularity=by_day", None, dict),
            ("GET", "/api/user-runtime", None, dict), ("POST", "/api/user-runtime/start", None, dict),
            ("GET", "/api/users", None, list), ("POST", "/api/users", {"username": "new", "password": "p4ssw0rd!"}, dict),
            ("PATCH", "/api/users/2", {"disabled": True}, dict),
            ("GET", "/api/users/permissions", None, list), ("GET", "/api/users/roles", None, list),
            ("POST", "/api/users/roles", {"user_role_name": "r", "permissions": []}, dict),
            ("GET", "/api/providers", None, list), ("GET", "/api/admin/security", None, dict),
            ("GET", "/api/envs", None, list), ("GET", "/api/update/status", None, dict),
            ("POST", "/api/update/check", None, dict),
            ("GET", "/api/experts", None, list), ("GET", "/api/experts/published", None, list),
            ("GET", "/api/experts/hub", None, dict), ("GET", "/api/experts/hub/translator", None, dict),
            ("POST", "/api/agents/from-expert/writer", {"name": " 新助手 ", "enable_trajectory": True}, dict),
            ("GET", "/api/slash/commands?origin=ui", None, dict), ("GET", "/api/preferences", None, dict),
            ("GET", A + "/threads/th_welcome/trajectory?limit=50", None, dict),
            ("GET", A + "/threads/th_welcome/context-usage", None, dict),
            ("GET", "/api/auth/phone/me", None, dict),
            ("GET", A + "/skill-packages", None, dict), ("GET", "/api/skill-packages/pkg_1/skills", None, list),
            ("GET", "/api/skill-packages/pkg_1/skills/chart", None, dict),
            ("GET", "/api/knowledge-bases/kb_1/documents/doc_1/preview", None, dict),
            ("GET", A, None, dict), ("PATCH", "/api/users/roles/role_1", {"permissions": ["a"]}, dict),
            ("POST", "/api/auth/change-password", {"old_password": "demo1234", "new_password": "demo1234"}, dict),
        ]

        async def go():
            async with self.session() as s:
                token, _ = await self.sign_in(s)
                for method, path, body, kind in cases:
                    with self.subTest(method=method, path=path):
                        async with s.request(method, self.base + path, json=body, headers=self.auth(token)) as r:
                            self.assertLess(r.status, 300, await r.text())
                            self.assertIsInstance(await r.json(), kind)
                # A validation failure carries its entries and no message.
                async with s.post(self.base + "/api/auth/change-password", headers=self.auth(token),
                                  json={"old_password": "demo1234", "new_password": "short"}) as r:
                    self.assertEqual(r.status, 422)
                    body = await r.json()
                    self.assertIsNone(body["message"])
                    self.assertTrue(body["detail"][0]["msg"])
                async with s.post(self.base + "/api/agents/from-expert/writer", json={"name": "x"},
                                  headers=self.auth(token)) as r:
                    self.assertIsInstance((await r.json())["agent_id"], str)
        self.run_async(go())


class FollowUpAndLifecycleTest(StandinCase):
    def test_follow_up_message_is_queued_then_drained(self):
        async def go():
            async with self.session() as s:
                await self.control(s, "POST", "/_standin/world", {"assistant": {"delay_ms": 2}})
                token, _ = await self.sign_in(s)
                tid = await self.new_thread(s, token)
                ws = await self.ws(s, token)
                await ws.send_str(json.dumps({"type": "user_turn", "thread_id": tid, "text": "hi",
                                              "messages": [{"role": "user", "content": "hi"}]}))
                first, _ = await self.collect(ws, until=("turn.started",))
                await ws.send_str(json.dumps({"type": "user_turn", "thread_id": tid, "delivery": "auto",
                                              "expected_turn_id": first[0]["turn_id"], "client_pending_id": "cp-1",
                                              "text": "还有一点", "messages": [{"role": "user", "content": "还有一点"}]}))
                frames, _ = await self.collect(ws)
                kinds = [f["type"] for f in frames]
                self.assertLess(kinds.index("steer.queued"), kinds.index("steer.drained"))
                echo = [f for f in frames if f["type"] == "user" and f["message"].get("client_pending_id") == "cp-1"]
                self.assertEqual(echo[0]["message"]["content"], "还有一点")
                self.assertEqual(kinds[-1], "turn.ended")
                # After the turn a follow-up is refused.
                await ws.send_str(json.dumps({"type": "user_turn", "thread_id": tid, "delivery": "auto",
                                              "client_pending_id": "cp-2", "text": "晚了"}))
                late = json.loads((await ws.receive(timeout=5)).data)
                self.assertEqual((late["type"], late["client_pending_id"]), ("steer.rejected", "cp-2"))
                await ws.close()
                contents = [m["content"] for m in (await self.history(s, token, tid))["messages"]]
                self.assertEqual(contents[0], "hi")
                self.assertEqual(contents[-1], "还有一点")
        self.run_async(go())

    def test_make_ca_scenario_file_and_sigterm(self):
        with tempfile.TemporaryDirectory() as d:
            subprocess.run([sys.executable, STANDIN, "--make-ca", d], check=True, capture_output=True)
            with open(os.path.join(d, "ca.pem"), "rb") as f:
                before = f.read()
            scenario = os.path.join(d, "tiny.json")
            with open(scenario, "w") as f:
                json.dump({"users": [{"id": 5, "username": "solo", "password": "solo1234"}], "agents": []}, f)
            proc, port = start("--ca-dir", d, "--scenario", scenario)

            async def sign_in():
                ctx = ssl.create_default_context(cafile=os.path.join(d, "ca.pem"))
                async with aiohttp.ClientSession(connector=aiohttp.TCPConnector(ssl=ctx)) as s:
                    async with s.post("https://127.0.0.1:%d/api/auth/login" % port,
                                      json={"username": "solo", "password": "solo1234"}) as r:
                        user = (await r.json())["user"]
                    async with s.get("https://127.0.0.1:%d/api/agents" % port,
                                     headers={"Authorization": "Bearer x"}) as r:
                        status = r.status
                await asyncio.sleep(0.1)
                return user, status
            user, status = asyncio.run(sign_in())
            self.assertEqual((user["id"], status), (5, 401))
            proc.terminate()
            self.assertEqual(proc.wait(10), 0)
            proc.stdout.close()
            proc.stderr.close()
            with open(os.path.join(d, "ca.pem"), "rb") as f:
                self.assertEqual(f.read(), before)
            text = subprocess.run(["openssl", "x509", "-in", os.path.join(d, "ca.pem"), "-noout", "-text"],
                                  check=True, capture_output=True, text=True).stdout
            self.assertIn("CA:TRUE", text)
            self.assertIn("Certificate Sign", text)


    def test_keepalive_timeout_closes_idle_connections(self):
        with tempfile.TemporaryDirectory() as d:
            proc, port = start("--ca-dir", d, "--keepalive-timeout", "3")
            try:
                ctx = ssl.create_default_context(cafile=os.path.join(d, "ca.pem"))

                async def scenario():
                    base = "https://127.0.0.1:%d" % port
                    # The client's own pool never closes a connection by itself here.
                    kept = aiohttp.TCPConnector(ssl=ctx, keepalive_timeout=60)
                    async with aiohttp.ClientSession(connector=kept) as client, \
                            aiohttp.ClientSession(connector=aiohttp.TCPConnector(ssl=ctx, force_close=True)) as probe:
                        async with client.get(base + "/api/agents") as r:
                            self.assertEqual(r.status, 401)
                            await r.read()   # read whole, the connection is kept
                        answered = time.monotonic()
                        async with probe.get(base + "/_standin/log") as r:
                            peer = (await r.json())[-1]["peer_port"]

                        async def open_ports():
                            async with probe.get(base + "/_standin/connections") as r:
                                return (await r.json())["open"]
                        first = await open_ports()
                        if time.monotonic() - answered < 2.5:
                            self.assertIn(peer, first)
                        while peer in await open_ports() and time.monotonic() - answered < 10:
                            await asyncio.sleep(0.05)
                        self.assertNotIn(peer, await open_ports())
                        self.assertGreater(time.monotonic() - answered, 2.9)
                asyncio.run(scenario())
            finally:
                stop(proc)

    def test_issue_cert_makes_a_loopback_certificate_of_the_ca(self):
        with tempfile.TemporaryDirectory() as d:
            ca, out = os.path.join(d, "ca"), os.path.join(d, "front")
            subprocess.run([sys.executable, STANDIN, "--issue-cert", out, "--ca-dir", ca],
                           check=True, capture_output=True)
            verify = subprocess.run(["openssl", "verify", "-CAfile", os.path.join(ca, "ca.pem"),
                                     os.path.join(out, "server.pem")], capture_output=True, text=True)
            self.assertEqual(verify.returncode, 0, verify.stderr)
            text = subprocess.run(["openssl", "x509", "-in", os.path.join(out, "server.pem"), "-noout", "-text"],
                                  check=True, capture_output=True, text=True).stdout
            self.assertIn("IP Address:127.0.0.1", text)
            self.assertTrue(os.path.isfile(os.path.join(out, "server.key")))


class StatefulCollectionsTest(StandinCase):
    """Skills and skill packages as state, with strict bodies and segments."""

    async def call(self, s, token, method, path, body=None, raw=None):
        from yarl import URL
        kwargs = {"headers": self.auth(token)}
        if raw is not None:
            kwargs["data"] = raw
            kwargs["headers"]["Content-Type"] = "application/json"
        elif body is not None:
            kwargs["json"] = body
        async with s.request(method, URL(self.base + path, encoded=True), **kwargs) as r:
            return r.status, await r.json()

    def test_skills_keep_their_state_until_reset(self):
        A = "/api/agents/ag_writer/skills"

        async def go():
            async with self.session() as s:
                token, _ = await self.sign_in(s)
                status, made = await self.call(s, token, "POST", A, {"name": "a b/c", "content": "# x"})
                self.assertEqual((status, made["name"], made["enabled"]), (200, "a b/c", True))
                status, _ = await self.call(s, token, "POST", A + "/a%20b%2Fc/disable")
                self.assertEqual(status, 200)
                _, listed = await self.call(s, token, "GET", A)
                self.assertEqual(listed[-1], {"name": "a b/c", "description": "", "enabled": False,
                                              "kind": "workspace"})
                _, detail = await self.call(s, token, "GET", A + "/a%20b%2Fc")
                self.assertEqual(detail["content"], "# x")
                # Another agent's list is its own.
                _, other = await self.call(s, token, "GET", "/api/agents/ag_research/skills")
                self.assertNotIn("a b/c", [k["name"] for k in other])
                status, _ = await self.call(s, token, "DELETE", A + "/a%20b%2Fc")
                self.assertEqual(status, 200)
                status, _ = await self.call(s, token, "DELETE", A + "/a%20b%2Fc")
                self.assertEqual(status, 404)
                status, _ = await self.call(s, token, "POST", A, {"name": "data-summary", "content": "x"})
                self.assertEqual(status, 409)
                await self.call(s, token, "DELETE", A + "/notes")
                await self.control(s, "POST", "/_standin/reset")
                token, _ = await self.sign_in(s)
                _, listed = await self.call(s, token, "GET", A)
                self.assertEqual([k["name"] for k in listed], ["data-summary", "web-research", "notes"])
        self.run_async(go())

    def test_segments_must_be_canonically_encoded(self):
        A = "/api/agents/ag_writer/skills/"
        cases = [
            ("%2E%2E", 404), ("%2E", 404), ("my%20skill", 404), ("a%2Fb", 404), ("%E4%B8%AD", 404),
            ("data-summary", 200),
            ("a%2fb", 400),        # lower-case escape
            ("%61bc", 400),        # an unreserved character escaped
            ("it's", 404),
            ("a+b", 400),          # "+" is not left bare by the client
        ]

        async def go():
            async with self.session() as s:
                token, _ = await self.sign_in(s)
                for raw, expected in cases:
                    with self.subTest(segment=raw):
                        status, body = await self.call(s, token, "GET", A + raw)
                        self.assertEqual(status, expected, body)
                        if expected == 400:
                            self.assertEqual(body["error_code"], "bad_segment_encoding")
        self.run_async(go())

    def test_bodies_are_checked_strictly(self):
        A = "/api/agents/ag_writer/skills"
        cases = [
            ("POST", A, {"name": "x"}, 422),
            ("POST", A, {"name": "x", "content": "c", "extra": 1}, 422),
            ("POST", A, {"name": 3, "content": "c"}, 422),
            ("POST", A + "/import", {"link": "https://x/y.zip"}, 422),
            ("POST", "/api/skill-packages", {"name": "p"}, 422),
            ("PATCH", "/api/skill-packages/pkg_1", {"name": "p", "owner": "x"}, 422),
            ("PATCH", "/api/knowledge-bases/kb_1", {"name": "p", "description": ""}, 422),
            ("PUT", "/api/agents/ag_writer/skill-packages", {"ids": []}, 422),
        ]

        async def go():
            async with self.session() as s:
                token, _ = await self.sign_in(s)
                for method, path, body, expected in cases:
                    with self.subTest(path=path, body=body):
                        status, answer = await self.call(s, token, method, path, body)
                        self.assertEqual(status, expected)
                        self.assertTrue(answer["detail"][0]["msg"])
                status, _ = await self.call(s, token, "POST", A, raw=b"[1]")
                self.assertEqual(status, 422)
                status, answer = await self.call(s, token, "POST", A + "/notes/enable", raw=b"{}")
                self.assertEqual((status, answer["error_code"]), (400, "unexpected_body"))
        self.run_async(go())

    def test_account_changes_and_phone_binding(self):
        async def go():
            async with self.session() as s:
                token, _ = await self.sign_in(s, "lin", "lin12345")
                status, _ = await self.call(s, token, "PATCH", "/api/auth/me", {"nickname": "x"})
                self.assertEqual(status, 422)
                status, me = await self.call(s, token, "PATCH", "/api/auth/me", {"display_name": ""})
                self.assertEqual((status, me["display_name"]), (200, ""))
                status, answer = await self.call(s, token, "POST", "/api/auth/change-password",
                                                 {"old_password": "nope", "new_password": "abcdefgh"})
                self.assertEqual((status, answer["message"]), (400, "原密码不正确。"))
                status, _ = await self.call(s, token, "POST", "/api/auth/change-password",
                                            {"old_password": "lin12345", "new_password": "abcdefgh"})
                self.assertEqual(status, 200)

                # A challenge is for the number it was asked for.
                status, code = await self.call(s, token, "POST", "/api/auth/phone/bind-code", {"phone": "13800001111"})
                self.assertEqual((status, code["cooldown"]), (200, 60))
                status, _ = await self.call(s, token, "POST", "/api/auth/phone/bind",
                                            {"phone": "13800002222", "code": "123456",
                                             "challenge_id": code["challenge_id"]})
                self.assertEqual(status, 400)
                status, _ = await self.call(s, token, "POST", "/api/auth/phone/bind",
                                            {"phone": "13800001111", "code": "123456",
                                             "challenge_id": code["challenge_id"]})
                self.assertEqual(status, 200)
                status, me = await self.call(s, token, "GET", "/api/auth/phone/me")
                self.assertEqual(me, {"bound": True, "phone_masked": "138****1111"})
        self.run_async(go())

    def test_packages_are_created_renamed_and_deleted(self):
        P = "/api/skill-packages"

        async def go():
            async with self.session() as s:
                token, _ = await self.sign_in(s)
                status, made = await self.call(s, token, "POST", P, {"name": "新包", "description": ""})
                self.assertEqual((status, made["skill_count"], made["creator_username"]), (200, 0, "demo"))
                pid = made["id"]
                status, renamed = await self.call(s, token, "PATCH", P + "/" + pid, {"name": "改名"})
                self.assertEqual((status, renamed["name"]), (200, "改名"))
                _, listed = await self.call(s, token, "GET", P)
                self.assertEqual([p["name"] for p in listed], ["数据分析套件", "公共写作包", "改名"])
                status, _ = await self.call(s, token, "DELETE", P + "/pkg_2")
                self.assertEqual(status, 403)   # not writable for this user
                status, _ = await self.call(s, token, "DELETE", P + "/" + pid)
                self.assertEqual(status, 200)
                _, listed = await self.call(s, token, "GET", P)
                self.assertEqual([p["id"] for p in listed], ["pkg_1", "pkg_2"])
        self.run_async(go())


class ProxyTest(unittest.TestCase):
    def test_connect_tunnels_only_to_loopback(self):
        proc, port = start("--proxy")
        target = socket.socket()
        target.bind(("127.0.0.1", 0))
        target.listen(1)
        try:
            tport = target.getsockname()[1]

            def connect(dest):
                c = socket.create_connection(("127.0.0.1", port), 5)
                c.sendall(("CONNECT %s HTTP/1.1\r\nHost: %s\r\n\r\n" % (dest, dest)).encode())
                return c, c.recv(200).split(b"\r\n")[0]

            c, status = connect("127.0.0.1:%d" % tport)
            self.assertIn(b" 200 ", status)
            peer, _ = target.accept()
            c.sendall(b"ping")
            self.assertEqual(peer.recv(4), b"ping")
            peer.close()
            c.close()
            c, status = connect("192.0.2.1:443")
            self.assertIn(b" 403 ", status)
            c.close()
            c = socket.create_connection(("127.0.0.1", port), 5)
            c.sendall(b"GET /_proxy/log HTTP/1.1\r\nHost: x\r\n\r\n")
            data = b""
            while True:
                chunk = c.recv(4096)
                if not chunk:
                    break
                data += chunk
            c.close()
            log = json.loads(data.split(b"\r\n\r\n", 1)[1])
            self.assertEqual([(e["target"], e["allowed"]) for e in log],
                             [("127.0.0.1:%d" % tport, True), ("192.0.2.1:443", False)])
        finally:
            target.close()
            stop(proc)


if __name__ == "__main__":
    unittest.main()
