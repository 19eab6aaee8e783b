import { render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { flush, memoryHost } from "../test/host";
import { releaseListener, useListen } from "./listeners";

function Listener({ onEvent }: { onEvent(payload: unknown): void }) {
  useListen("ping", ({ payload }) => onEvent(payload), "Listener");
  return null;
}

afterEach(() => vi.restoreAllMocks());

describe("listener lifetime", () => {
  it("releases a registration that completes after unmount and never calls its handler", async () => {
    const host = memoryHost("dashboard");
    const open = host.holdRegistrations();
    const handler = vi.fn();
    const view = render(<Listener onEvent={handler} />);
    view.unmount();
    open();
    await flush();
    host.deliver("ping", 1);
    expect(handler).not.toHaveBeenCalled();
    expect(host.listenerCount("ping")).toBe(0);
  });

  it("delivers while mounted and stops after unmount", async () => {
    const host = memoryHost("dashboard");
    const handler = vi.fn();
    const view = render(<Listener onEvent={handler} />);
    await flush();
    host.deliver("ping", "a");
    view.unmount();
    host.deliver("ping", "b");
    expect(handler.mock.calls).toEqual([["a"]]);
  });

  it("releasing twice, or after the shell dropped the listener, logs nothing", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const once = vi.fn();
    await releaseListener(once, "T");
    await releaseListener(once, "T");
    await releaseListener(() => {
      throw new Error("undefined is not an object (evaluating 'listeners[eventId].handlerId')");
    }, "T");
    await releaseListener(null, "T");
    expect(error).not.toHaveBeenCalled();
  });

  it("logs any other release failure under the component's tag and does not throw", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    await expect(
      releaseListener(() => Promise.reject(new Error("boom")), "MenuBar"),
    ).resolves.toBeUndefined();
    expect(error).toHaveBeenCalledWith("[MenuBar] Failed to release listener:", expect.any(Error));
  });
});
