"""The in-memory world: users, tokens, agents, models, threads, messages, files.

Seeded from a scenario JSON file (see scenarios/demo.json and the README).
Records are kept in the JSON shape the client reads, so routes can answer
them with few conversions.
"""
import copy
import json
import os
import secrets
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SCENARIO_DIR = os.path.join(os.path.dirname(HERE), "scenarios")

DAY = 86400

# Keys of a user record that never leave the server.
_PRIVATE_USER_KEYS = {"password", "phone"}
# Keys of an agent record that only the detail answer carries.
_AGENT_DETAIL_KEYS = {"system_prompt", "owner"}
# Keys of a thread record that are not part of the conversation answer.
_THREAD_PRIVATE_KEYS = {"messages", "agent_id", "days_ago", "hitl_pending"}


def scenario_path(name):
    if name.endswith(".json") or os.sep in name:
        return name
    return os.path.join(SCENARIO_DIR, name + ".json")


def new_id(prefix):
    return prefix + secrets.token_hex(6)


def deep_merge(dst, src):
    """Merge src into dst: objects merge key by key, lists of records merge
    record by record (same "agent_id", "thread_id", "id", "username", "key"
    or "name") and append new records, anything else replaces."""
    for k, v in src.items():
        if isinstance(v, dict) and isinstance(dst.get(k), dict):
            deep_merge(dst[k], v)
        elif isinstance(v, list) and isinstance(dst.get(k), list) and v and all(
                isinstance(e, dict) for e in v):
            existing = dst[k]
            for e in v:
                for i, old in enumerate(existing):
                    if isinstance(old, dict) and _same_record(old, e):
                        merged = copy.deepcopy(old)
                        deep_merge(merged, e)
                        existing[i] = merged
                        break
                else:
                    existing.append(copy.deepcopy(e))
        else:
            dst[k] = copy.deepcopy(v)
    return dst


_ID_KEYS = ("agent_id", "thread_id", "id", "username", "key", "name")


def _same_record(a, b):
    for k in _ID_KEYS:
        if k in a and k in b:
            return a[k] == b[k]
    return False


class World:
    def __init__(self, scenario="demo"):
        self.scenario = scenario
        self.load()

    # ----- loading -----------------------------------------------------------
    def load(self):
        with open(scenario_path(self.scenario), encoding="utf-8") as f:
            data = json.load(f)
        self.data = data
        self.now = int(time.time())
        self.users = copy.deepcopy(data.get("users", []))
        self.tokens = {}  # token -> username
        self.agents = copy.deepcopy(data.get("agents", []))
        self.models = copy.deepcopy(data.get("models", []))
        self.preferences = {}  # username -> object
        for u in self.users:
            self.preferences[u["username"]] = copy.deepcopy(u.get("preferences", data.get("preferences", {})))
        self.threads = {}  # agent_id -> list of thread records (with "messages")
        for agent_id, threads in data.get("threads", {}).items():
            self.threads[agent_id] = [self._seed_thread(agent_id, t) for t in threads]
        self.files = copy.deepcopy(data.get("files", {}))  # agent_id -> {path: text}
        self.uploads = {}  # access path -> (bytes, media type)
        self.assistant = copy.deepcopy(data.get("assistant", {}))
        self.phone_challenges = {}
        self.seq = 0
        self.collections = {}  # stateful.Collection name -> scope -> list of objects

    def _seed_thread(self, agent_id, t):
        t = copy.deepcopy(t)
        days = t.pop("days_ago", 0)
        base = self.now - int(days * DAY)
        t.setdefault("thread_id", new_id("th_"))
        t.setdefault("title", "")
        t.setdefault("session_key", "sk-" + t["thread_id"])
        t.setdefault("model_ref", None)
        t.setdefault("pinned", False)
        t.setdefault("conversation_mode", "craft")
        t.setdefault("reasoning_mode", "")
        t.setdefault("reasoning_effort", "")
        t.setdefault("turn_active", False)
        t.setdefault("awaiting_user", False)
        msgs = t.get("messages", [])
        for i, m in enumerate(msgs):
            m.setdefault("id", "%s-m%d" % (t["thread_id"], i + 1))
            if "minutes_ago" in m:
                m["created_at"] = base - int(m.pop("minutes_ago") * 60)
            else:
                m.setdefault("created_at", base - (len(msgs) - i) * 60)
        t["messages"] = msgs
        t.setdefault("created_at", (msgs[0]["created_at"] - 60) if msgs else base - 3600)
        t.setdefault("last_active", msgs[-1]["created_at"] if msgs else base)
        t["agent_id"] = agent_id
        return t

    def merge(self, patch):
        """Merge a JSON object into the world (control route)."""
        for key in ("users", "agents", "models"):
            if key in patch:
                tmp = {key: getattr(self, key)}
                deep_merge(tmp, {key: patch[key]})
                setattr(self, key, tmp[key])
        for agent_id, threads in patch.get("threads", {}).items():
            lst = self.threads.setdefault(agent_id, [])
            for t in threads:
                old = self.thread(agent_id, t.get("thread_id", ""))
                if old is not None:
                    deep_merge(old, t)
                else:
                    lst.append(self._seed_thread(agent_id, t))
        if "files" in patch:
            deep_merge(self.files, patch["files"])
        if "assistant" in patch:
            deep_merge(self.assistant, patch["assistant"])
        if "preferences" in patch:
            for u, prefs in patch["preferences"].items():
                self.preferences.setdefault(u, {}).update(prefs)
        for k, v in patch.items():
            if k not in ("users", "agents", "models", "threads", "files", "assistant", "preferences"):
                self.collections.pop(k, None)  # a stateful collection starts again from the new seed
                if isinstance(v, dict) and isinstance(self.data.get(k), dict):
                    deep_merge(self.data[k], v)
                else:
                    self.data[k] = copy.deepcopy(v)

    # ----- users and tokens ---------------------------------------------------
    def user(self, username):
        for u in self.users:
            if u.get("username") == username:
                return u
        return None

    def user_by_id(self, uid):
        for u in self.users:
            if u.get("id") == uid:
                return u
        return None

    def check_password(self, username, password):
        u = self.user(username)
        if u is None or u.get("disabled") or u.get("password") != password:
            return None
        return u

    def issue_token(self, username, token=None):
        token = token or "tok_" + secrets.token_urlsafe(24)
        self.tokens[token] = username
        return token

    def user_for_token(self, token):
        name = self.tokens.get(token or "")
        return self.user(name) if name else None

    def revoke(self, token):
        self.tokens.pop(token, None)

    @staticmethod
    def public_user(u):
        out = {k: copy.deepcopy(v) for k, v in u.items() if k not in _PRIVATE_USER_KEYS and k != "preferences"}
        out.setdefault("display_name", u.get("username", ""))
        out.setdefault("role", "user")
        out.setdefault("permissions", [])
        out.setdefault("workspace_owner", False)
        out.setdefault("locale", "zh")
        out.setdefault("avatar_url", "")
        out.setdefault("avatar_icon", "")
        out.setdefault("sso_identities", [])
        out.setdefault("sso_linked", False)
        out.setdefault("has_password", "password" in u)
        return out

    def next_user_id(self):
        return max([u.get("id", 0) for u in self.users] + [0]) + 1

    # ----- agents and models ----------------------------------------------------
    def agent(self, agent_id):
        for a in self.agents:
            if a.get("agent_id") == agent_id:
                return a
        return None

    def agents_for(self, user):
        out = []
        for a in self.agents:
            owner = a.get("owner")
            mine = owner in (None, user.get("username"))
            if not mine and not a.get("is_shared"):
                continue
            out.append(self.agent_record(a, user))
        return out

    def agent_record(self, a, user, detail=False):
        rec = {k: copy.deepcopy(v) for k, v in a.items()
               if detail or k not in _AGENT_DETAIL_KEYS}
        rec.pop("owner", None)
        rec.setdefault("name", "助手")
        rec.setdefault("description", "")
        rec.setdefault("state", "running")
        rec.setdefault("default_model", None)
        rec.setdefault("icon_url", None)
        rec.setdefault("template_name", None)
        rec.setdefault("published_expert_id", None)
        rec.setdefault("is_shared", False)
        rec.setdefault("unread_count", 0)
        rec["is_owner"] = a.get("owner") in (None, user.get("username"))
        if detail:
            rec.setdefault("system_prompt", "")
            rec.setdefault("knowledge_base_ids", [])
        return rec

    def create_agent(self, user, fields):
        agent_id = new_id("ag_")
        a = {"agent_id": agent_id, "name": fields.get("name") or "助手",
             "description": fields.get("description", ""), "state": "running",
             "default_model": fields.get("default_model"), "is_shared": bool(fields.get("is_shared")),
             "system_prompt": fields.get("system_prompt", ""), "owner": user["username"],
             "unread_count": 0}
        for k in ("template_name", "published_expert_id", "config"):
            if k in fields:
                a[k] = fields[k]
        self.agents.append(a)
        self.threads.setdefault(agent_id, [])
        return a

    def model_records(self):
        return [copy.deepcopy(m) for m in self.models]

    # ----- threads and history ---------------------------------------------------
    def thread_list(self, agent_id):
        return self.threads.setdefault(agent_id, [])

    def thread(self, agent_id, thread_id):
        for t in self.threads.get(agent_id, []):
            if t["thread_id"] == thread_id:
                return t
        return None

    def find_thread(self, thread_id):
        for agent_id, threads in self.threads.items():
            for t in threads:
                if t["thread_id"] == thread_id:
                    return t
        return None

    @staticmethod
    def thread_record(t):
        return {k: copy.deepcopy(v) for k, v in t.items() if k not in _THREAD_PRIVATE_KEYS}

    def threads_sorted(self, agent_id, limit=100):
        lst = sorted(self.thread_list(agent_id),
                     key=lambda t: (not t.get("pinned"), -int(t.get("last_active") or 0)))
        return [self.thread_record(t) for t in lst[:limit]]

    def create_thread(self, agent_id, title="", **extra):
        now = int(time.time())
        t = {"thread_id": new_id("th_"), "title": title, "created_at": now, "last_active": now,
             "messages": []}
        t.update(extra)
        t = self._seed_thread(agent_id, t)
        t["created_at"], t["last_active"] = now, now
        self.thread_list(agent_id).insert(0, t)
        return t

    def history_page(self, t, limit=50, cursor=None):
        msgs = t["messages"]
        end = len(msgs)
        if cursor:
            try:
                end = max(0, min(end, int(cursor)))
            except ValueError:
                end = len(msgs)
        start = max(0, end - limit)
        page = {
            "messages": [self.message_record(m) for m in msgs[start:end]],
            "has_more": start > 0,
            "next_cursor": str(start) if start > 0 else None,
            "turn_active": bool(t.get("turn_active")),
            "history_loading": bool(t.get("history_loading", False)),
        }
        if t.get("hitl_pending"):
            page["hitl_pending"] = copy.deepcopy(t["hitl_pending"])
        else:
            page["hitl_pending"] = None
        return page

    @staticmethod
    def message_record(m):
        return copy.deepcopy(m)

    def add_message(self, t, role, content, **extra):
        self.seq += 1
        m = {"id": "%s-m%d-%d" % (t["thread_id"], len(t["messages"]) + 1, self.seq), "role": role,
             "content": content, "created_at": int(time.time())}
        m.update(extra)
        t["messages"].append(m)
        t["last_active"] = m["created_at"]
        return m

    def fork(self, agent_id, t, message_id=None, assistant_turns_from_end=None):
        """A new thread holding the history up to and including the chosen message.

        With assistant_turns_from_end = n the chosen message is the assistant
        reply n - 1 places before the last one (n = 1: the last reply);
        everything after it is left out.
        """
        msgs = t["messages"]
        cut = None
        if message_id is not None:
            for i, m in enumerate(msgs):
                if str(m.get("id")) == str(message_id):
                    cut = i + 1
                    break
            if cut is None:
                return None
        elif assistant_turns_from_end is not None:
            replies = [i for i, m in enumerate(msgs) if m.get("role") == "assistant"]
            n = int(assistant_turns_from_end)
            if n < 1 or n - 1 > len(replies):
                return None
            keep = len(replies) - (n - 1)
            cut = replies[keep - 1] + 1 if keep > 0 else 0
        else:
            cut = len(msgs)
        title = (t.get("title") or "会话") + "（分叉）"
        nt = self.create_thread(agent_id, title=title, model_ref=t.get("model_ref"),
                                conversation_mode=t.get("conversation_mode", "craft"),
                                forked_from=t["thread_id"])
        for m in msgs[:cut]:
            c = copy.deepcopy(m)
            c["id"] = "%s-%s" % (nt["thread_id"], m.get("id"))
            nt["messages"].append(c)
        return nt
