"""The page's side of the bridge, played by the test through the stand-in runtime: what bridge.js
sends over WebView2's web messages ("<call> <message>") and what the host posts back
({"reply": <call>, "answer": ...} and {"event": ..., "payload": ...})."""

import json

APP_ORIGIN = "https://morvex.localhost"
APP_DOCUMENT = APP_ORIGIN + "/index.html"


class PageBridge:
    def __init__(self, channel):
        self.channel = channel
        self._next_call = 1

    def send(self, command, args=None, source=APP_DOCUMENT):
        """Posts a call as the page at `source` would; returns its call number."""
        call = self._next_call
        self._next_call += 1
        message = json.dumps({"cmd": command, "args": {} if args is None else args})
        self.channel.command("message", source=source, text=f"{call} {message}")
        return call

    def answer(self, call, after=0, timeout=120):
        """The answer envelope {"ok": ..., "value"/"error": ...} the host posted for the call."""
        _, posted = self.channel.wait_for(
            lambda r: r["type"] == "posted" and json.loads(r["json"]).get("reply") == call,
            after=after, timeout=timeout, what=f"the host's answer to call {call}")
        return json.loads(posted["json"])["answer"]

    def call(self, command, args=None, timeout=120):
        start = self.channel.mark()
        return self.answer(self.send(command, args), after=start, timeout=timeout)

    def replies(self, call, after=0):
        return [json.loads(r["json"]) for r in self.channel.of_type("posted", after)
                if json.loads(r["json"]).get("reply") == call]

    def listen(self, event):
        answer = self.call("shell|event.listen", {"event": event})
        assert answer["ok"], answer
        return answer["value"]

    def events(self, event, after=0):
        """The payloads of the event the host posted, in order."""
        posted = (json.loads(r["json"]) for r in self.channel.of_type("posted", after))
        return [message["payload"] for message in posted if message.get("event") == event]
