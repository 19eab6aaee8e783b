// Keeps the newest live line in view: while the page follows, each new line
// (or change of the words being heard) scrolls to the bottom; scrolling up
// on the live transcript stops following, and scrolling back to the bottom
// starts again. A page that leaves live mode follows what it shows next,
// unless opened from the screen recordings or showing a snippet.

import { useEffect, useRef, type RefObject } from "react";
import type { Tab } from "./detail-text";
import type { LiveView } from "./live-intake";

export const FOLLOW_DELAY_MS = 50;
export const FOLLOW_BOTTOM_PX = 24;

export interface FollowOptions {
  live: boolean;
  snippet: boolean;
  openedFromScreenTab?: boolean;
  liveView: LiveView | null;
  /** The tab shown: only the live transcript's scrolling changes following. */
  activeTabRef: RefObject<Tab>;
}

export interface Follow {
  /** Whether the page follows; a request to show the transcript sets it. */
  follow: RefObject<boolean>;
  pageRef: RefObject<HTMLElement | null>;
  onScroll(): void;
}

export function useTranscriptFollow({ live, snippet, openedFromScreenTab, liveView, activeTabRef }: FollowOptions): Follow {
  const follow = useRef(!openedFromScreenTab && !live && !snippet);
  const pageRef = useRef<HTMLElement>(null);
  const lastScrollTop = useRef(0);
  const onScroll = () => {
    const el = pageRef.current;
    if (!el) return;
    if (live && activeTabRef.current === "transcript") {
      if (el.scrollTop < lastScrollTop.current - 1) follow.current = false;
      else if (el.scrollHeight - el.scrollTop - el.clientHeight <= FOLLOW_BOTTOM_PX) follow.current = true;
    }
    lastScrollTop.current = el.scrollTop;
  };
  const liveCount = liveView ? liveView.lines.length + (liveView.interim ? 1 : 0) : 0;
  const liveTail = liveView?.interim?.text ?? liveView?.lines.at(-1)?.text ?? "";
  useEffect(() => {
    if (!live || !follow.current || liveCount === 0) return;
    const t = setTimeout(() => {
      const el = pageRef.current;
      if (follow.current && el) el.scrollTop = el.scrollHeight;
    }, FOLLOW_DELAY_MS);
    return () => clearTimeout(t);
  }, [live, liveCount, liveTail]);
  useEffect(() => {
    // Leaving live mode turns follow on for what the page shows next.
    if (!live && !openedFromScreenTab && !snippet) follow.current = true;
  }, [live, openedFromScreenTab, snippet]);
  return { follow, pageRef, onScroll };
}
