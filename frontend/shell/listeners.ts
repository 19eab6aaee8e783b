// Listener lifetime rules shared by every component: register on mount, keep
// the release function, release on unmount, and release at once when the
// registration finishes after the component has gone.

import { useEffect, useRef } from "react";
import { listen, type AppEventName, type EventHandler, type UnlistenFn } from "./bridge";

// The shell's known race: releasing a listener that it already dropped
// reports the handler id or an undefined listener slot. Nothing is wrong then.
const KNOWN_RELEASE_RACE = /handlerId|listeners\[.*\]|undefined is not an object|Cannot read properties of undefined/i;

/** Releases a listener; never throws. Unknown failures are logged under `tag`. */
export async function releaseListener(release: UnlistenFn | null | undefined, tag: string): Promise<void> {
  if (!release) return;
  try {
    await release();
  } catch (error) {
    const text = error instanceof Error ? error.message : String(error);
    if (KNOWN_RELEASE_RACE.test(text)) return;
    console.error(`[${tag}] Failed to release listener:`, error);
  }
}

/**
 * Registers `handler` for `event` while the component is mounted. The latest
 * handler is always called, so callers need not memoise it. A failed
 * registration is logged under `tag` and the component works without it.
 */
export function useListen<T = unknown>(
  event: AppEventName,
  handler: EventHandler<T>,
  tag: string,
  options: { enabled?: boolean; failureMessage?: string } = {},
): void {
  const { enabled = true, failureMessage } = options;
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    if (!enabled) return;
    let mounted = true;
    let release: UnlistenFn | null = null;
    listen<T>(event, (record) => {
      if (mounted) latest.current(record);
    })
      .then((unlisten) => {
        if (mounted) release = unlisten;
        else void releaseListener(unlisten, tag);
      })
      .catch((error) => console.error(failureMessage ?? `[${tag}] Failed to listen for ${event}:`, error));
    return () => {
      mounted = false;
      const r = release;
      release = null;
      void releaseListener(r, tag);
    };
  }, [event, tag, enabled, failureMessage]);
}
