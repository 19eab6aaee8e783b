// A media element keeps its player (the engine's decoding pipeline, with
// its threads and buffers) until the element itself is collected, long
// after it left the page: a dashboard that opens one recording's page after
// another keeps one player for each. A player's element is released when it
// leaves the page: paused, its source taken away and loaded empty.

import { useCallback, type RefCallback, type RefObject } from "react";

/** Lets the element's player go: paused, with no source. A stream (srcObject) is its owner's to stop. */
export function releaseMedia(media: HTMLMediaElement): void {
  try {
    media.pause();
  } catch {
    // Not playing.
  }
  if (!media.hasAttribute("src") && !media.currentSrc) return;
  media.removeAttribute("src");
  try {
    media.load();
  } catch {
    // Nothing was loaded.
  }
}

/**
 * A ref for an <audio> or <video> that releases its player once the element has left the page,
 * filling `ref` too. Checked after the commit: React detaches refs before it removes the nodes,
 * and a development run detaches and attaches them again on a node that stays.
 */
export function useReleasedMediaRef<T extends HTMLMediaElement>(ref?: RefObject<T | null>): RefCallback<T> {
  return useCallback(
    (element: T | null) => {
      if (ref) ref.current = element;
      if (!element) return;
      return () => {
        if (ref && ref.current === element) ref.current = null;
        queueMicrotask(() => {
          if (!element.isConnected) releaseMedia(element);
        });
      };
    },
    [ref],
  );
}
