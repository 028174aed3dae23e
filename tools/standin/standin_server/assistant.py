"""The scenario's assistant: what one turn streams.

Everything it says comes from the scenario's "assistant" object; the
defaults below are the demo's. A turn is written as a coroutine over a Turn
object (routes_chat) that offers emit(), pause() and the history helpers.
"""
import json
import random
import re
import secrets

DEFAULT_REPLY = """## 结果概览

我查阅了工作区里的资料，下面是整理后的要点：

- 数据已按日期汇总
- 异常值已标注
- 建议下一步补充对照组

```python
def summarize(rows):
    return {r["day"]: sum(r["values"]) for r in rows}
```

| 指标 | 数值 |
|---|---|
| 样本数 | 128 |
| 均值 | 42.5 |

需要的话我可以继续细化。"""

DEFAULT_APPROVED_REPLY = """## 已完成

文件已写入 `notes/plan.md`，内容包括：

1. 目标与范围
2. 时间安排

```markdown
# 计划
- 第一周：调研
```

| 步骤 | 状态 |
|---|---|
| 写入文件 | 完成 |"""

DEFAULT_REJECTED_REPLY = "好的，我没有写入文件。需要调整方案的话请告诉我。"


def _cfg(world):
    return world.assistant or {}


def delay_ms(world):
    d = _cfg(world).get("delay_ms", [20, 40])
    if isinstance(d, (int, float)):
        return float(d)
    return random.uniform(float(d[0]), float(d[1]))


def chunks(text, size=None):
    """Split a text into small streaming pieces (a few characters each)."""
    out = []
    for piece in re.findall(r"\s+|[A-Za-z0-9_]+|.", text, re.S):
        if out and len(out[-1]) < (size or 3) and not piece.isspace() and not out[-1].isspace():
            out[-1] += piece
        else:
            out.append(piece)
    return out


def wants_approval(world, text):
    word = _cfg(world).get("approval_word", "approve")
    return re.search(r"\b%s\b" % re.escape(word), text or "", re.I) is not None


def has_word(world, key, default, text):
    word = _cfg(world).get(key, default)
    return bool(word) and word.lower() in (text or "").lower()


def usage_for(prompt, reply):
    inp = 180 + len(prompt) * 2
    out = max(1, len(reply) // 2)
    return {"input_tokens": inp, "output_tokens": out, "total_tokens": inp + out,
            "cached_input_tokens": 0, "reasoning_tokens": 24}


async def run_turn(turn, text):
    """A normal turn; with the approval word it pauses for a decision."""
    world = turn.world
    cfg = _cfg(world)
    await turn.emit({"type": "turn.started", "turn_id": turn.turn_id})
    await turn.echo_user()
    reasoning = cfg.get("reasoning", "先弄清问题，再查阅工作区中的相关资料，最后整理成要点。")
    for piece in chunks(reasoning, 6):
        await turn.pause()
        turn.reasoning += piece
        await turn.emit({"type": "reasoning", "content": piece})
    if wants_approval(world, text):
        await _tool_call(turn, cfg.get("approval_tool", {
            "id": "call_write_1", "name": "write_file", "display_name": "写入文件",
            "input": {"path": "notes/plan.md", "content": "# 计划\n- 第一周：调研\n"}}))
        tool = turn.tools[-1]
        pending_id = "hp_" + secrets.token_hex(6)
        request = {
            "pending_id": pending_id,
            "thread_id": turn.thread_id,
            "turn_id": turn.turn_id,
            "action_requests": [{
                "name": tool["name"], "args": tool["input"],
                "description": cfg.get("approval_description", "写入文件 notes/plan.md"),
                "tool_call_id": tool["id"]}],
            "review_configs": [{"action_name": tool["name"],
                                "allowed_decisions": cfg.get("allowed_decisions", ["approve", "reject", "edit"])}],
        }
        await turn.pause()
        await turn.emit({"type": "hitl_required", "turn_id": turn.turn_id, "request": request})
        turn.pause_for_approval(request)
        return
    tool = cfg.get("tool", {"id": "call_search_1", "name": "search_workspace", "display_name": "检索工作区",
                            "input": {"query": text[:40] or "资料", "limit": 5},
                            "output": "找到 3 个相关文件：data/2024-05.csv、data/2024-06.csv、notes/method.md"})
    await _tool_call(turn, tool)
    await turn.pause()
    await turn.emit({"type": "tool_result", "id": tool["id"], "name": tool["name"],
                     "display_name": tool.get("display_name", ""), "output": tool["output"]})
    turn.tools[-1]["output"] = tool["output"]
    if has_word(world, "attachment_word", "image", text) or "图片" in text:
        await turn.pause()
        att = {"filename": "chart.png", "media_type": "image/png", "kind": "image",
               "access_url": "/api/media/sample/chart.png", "url": "/api/media/sample/chart.png",
               "preview_url": "/api/media/sample/chart.png", "workspace_path": "/outputs/chart.png"}
        turn.attachments.append(att)
        await turn.emit(dict({"type": "attachment"}, **att))
    if has_word(world, "error_word", "boom", text):
        await stream_text(turn, "正在生成……")
        await turn.pause()
        turn.fail()
        await turn.emit({"type": "error", "message": cfg.get("error_message", "模型服务暂时不可用，请稍后重试。"),
                         "error_code": "model_unavailable"})
        return
    await stream_text(turn, cfg.get("reply", DEFAULT_REPLY))
    await finish(turn, text)


async def run_resume(turn, decisions, prompt):
    """The rest of a paused turn after the user's decisions."""
    cfg = _cfg(turn.world)
    await turn.emit({"type": "turn.resumed", "turn_id": turn.turn_id})
    first = decisions[0] if decisions and isinstance(decisions[0], dict) else {}
    kind = str(first.get("type", "approve"))
    tool = turn.tools[-1] if turn.tools else {"id": "call_write_1", "name": "write_file", "display_name": ""}
    frame = {"type": "tool_result", "id": tool["id"], "name": tool["name"],
             "display_name": tool.get("display_name", "")}
    if kind == "reject":
        frame.update({"output": "用户拒绝了此操作。" + (" " + str(first["message"]) if first.get("message") else ""),
                      "error_code": "rejected_by_user"})
        reply = cfg.get("rejected_reply", DEFAULT_REJECTED_REPLY)
    elif kind == "respond":
        frame["output"] = "用户回复：" + str(first.get("message", ""))
        reply = "收到你的回复：" + str(first.get("message", "")) + "\n\n我会按这个方向继续。"
    else:
        if kind == "edit" and isinstance(first.get("edited_action"), dict):
            tool["input"] = first["edited_action"].get("args", tool.get("input"))
        frame["output"] = "已写入 notes/plan.md"
        reply = cfg.get("approved_reply", DEFAULT_APPROVED_REPLY)
    await turn.pause()
    await turn.emit(frame)
    tool["output"] = frame["output"]
    await stream_text(turn, reply)
    await finish(turn, prompt)


async def _tool_call(turn, tool):
    arguments = json.dumps(tool.get("input", {}), ensure_ascii=False)
    turn.tools.append({"id": tool["id"], "name": tool["name"],
                       "display_name": tool.get("display_name", ""), "input": tool.get("input", {})})
    # Each chunk carries the arguments so far; the client keeps the latest.
    steps = max(1, min(4, len(arguments) // 8))
    for i in range(1, steps + 1):
        await turn.pause()
        part = arguments[: len(arguments) * i // steps]
        await turn.emit({"type": "tool_call_chunk", "id": tool["id"], "name": tool["name"],
                         "display_name": tool.get("display_name", ""), "input": part})


async def stream_text(turn, text):
    for piece in chunks(text):
        await turn.pause()
        turn.text += piece
        await turn.emit({"type": "token", "content": piece})


async def finish(turn, prompt):
    await turn.drain_steers()
    usage = usage_for(prompt, turn.text)
    turn.usage = usage
    await turn.pause()
    await turn.emit({"type": "usage", "usage": usage})
    turn.complete()
    await turn.emit({"type": "turn.ended", "turn_id": turn.turn_id, "status": "completed"})
