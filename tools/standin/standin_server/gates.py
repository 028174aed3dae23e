"""Gates: a scripted answer with "hold": NAME waits until the test opens the
gate NAME (POST /_standin/gate {"open": NAME}), so a test orders the server's
answers by what it has seen happen instead of by time. An opened gate stays
open until the reset; an answer held at a gate that is already open goes on
at once.
"""
import asyncio


class Gates:
    def __init__(self):
        self._events = {}

    def _event(self, name):
        return self._events.setdefault(str(name), asyncio.Event())

    def open(self, name):
        self._event(name).set()

    def waiting(self):
        """The names of the gates that are still shut."""
        return sorted(n for n, e in self._events.items() if not e.is_set())

    async def wait(self, name):
        await self._event(name).wait()

    def clear(self):
        # A request held at a gate when the world is reset goes on.
        for event in self._events.values():
            event.set()
        self._events = {}
