import { afterEach, describe, expect, it } from "vitest";
import { createNativeTransport } from "./bridge";

// The desktop host's script message handler, as the page sees it: it
// records each message and answers when the test says so.
function fakeHost() {
  const messages: Record<string, unknown>[] = [];
  const answers: (() => void)[] = [];
  const g = globalThis as Record<string, unknown>;
  g.__QL_HOST__ = { label: "dashboard" };
  g.webkit = {
    messageHandlers: {
      ql: {
        postMessage(text: string) {
          messages.push(JSON.parse(text) as Record<string, unknown>);
          return new Promise<string>((resolve) => answers.push(() => resolve('{"ok":true,"value":null}')));
        },
      },
    },
  };
  return { messages, answerAll: () => answers.splice(0).forEach((a) => a()) };
}

afterEach(() => {
  const g = globalThis as Record<string, unknown>;
  delete g.__QL_HOST__;
  delete g.webkit;
  delete g.__QL_BRIDGE__;
});

describe("the desktop host's transport", () => {
  it("tells the host the first listener and the last release of each event, and is listening once the host answered", async () => {
    const host = fakeHost();
    const transport = createNativeTransport()!;
    let listening = false;
    const first = transport.listen("audio-levels", () => {}).then((release) => ((listening = true), release));
    const second = transport.listen("audio-levels", () => {});
    await Promise.resolve();
    expect(listening).toBe(false);
    host.answerAll();
    const [releaseFirst, releaseSecond] = await Promise.all([first, second]);
    expect(listening).toBe(true);
    expect(host.messages).toEqual([{ kind: "listen", event: "audio-levels" }]);

    const seen: unknown[] = [];
    const other = transport.listen("recording-started", ({ payload }) => seen.push(payload));
    host.answerAll();
    const releaseOther = await other;
    (globalThis as { __QL_BRIDGE__?: { event(n: string, p: unknown): void } }).__QL_BRIDGE__!.event("recording-started", "rec-1");
    expect(seen).toEqual(["rec-1"]);

    await releaseFirst();
    expect(host.messages.filter((m) => m.kind === "unlisten")).toEqual([]);
    await releaseSecond();
    await releaseSecond();
    expect(host.messages.filter((m) => m.kind === "unlisten")).toEqual([{ kind: "unlisten", event: "audio-levels" }]);
    // Listening again after the last release tells the host again.
    void transport.listen("audio-levels", () => {});
    expect(host.messages.at(-1)).toEqual({ kind: "listen", event: "audio-levels" });
    await releaseOther();
  });
});
