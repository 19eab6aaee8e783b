// What the browser's chat is about: recordings put in its scope by "Ask"
// or by a drop (until the last of them is removed, the chat closes or the
// view changes under them), else the Recent list as its filters leave it.

import { useCallback, useEffect, useState } from "react";
import type { ChatScope, RecentSource } from "./workspace-chat-route";
import type { SourceFilter } from "./workspace-recordings-model";
import type { RecordingEntry } from "./workspace-model";

const RECENT_SOURCE: Record<SourceFilter, RecentSource> = { all: "all", local: "device", cloud: "quillory", synced: "synced" };

/** The Recent list's scope: its source, search and chips, and the entries they keep (all entries until the list reports). */
export function recentChatScope(view: { source: SourceFilter; chips: boolean; entries: readonly RecordingEntry[] } | null, search: string, all: readonly RecordingEntry[]): ChatScope {
  if (!view) return { kind: "recent", source: "all", search, entries: all };
  return { kind: "recent", source: RECENT_SOURCE[view.source], search, chips: view.chips, entries: view.entries };
}

/** Adds entries to a scope without repeating one. */
export function withEntries(current: readonly RecordingEntry[], added: readonly RecordingEntry[]): RecordingEntry[] {
  const keys = new Set(current.map((e) => e.key));
  return [...current, ...added.filter((e) => !keys.has(e.key) && (keys.add(e.key), true))];
}

export interface ChatDrops {
  entries: RecordingEntry[];
  /** Changes with each "Ask" or drop, so that the conversation starts again and the chat opens. */
  openSignal: number;
  scopeKey: string;
  ask(entries: RecordingEntry[]): void;
  remove(key: string): void;
  end(): void;
}

/** The dropped-entries scope; `viewKey` names the view the entries came from, and a new view ends it. */
export function useChatDrops(viewKey: string): ChatDrops {
  const [entries, setEntries] = useState<RecordingEntry[]>([]);
  const [openSignal, setOpenSignal] = useState(0);
  useEffect(() => setEntries([]), [viewKey]);
  const ask = useCallback((added: RecordingEntry[]) => {
    if (added.length === 0) return;
    // "Ask" names a new set: it replaces what an earlier "Ask" or drop put there.
    setEntries(withEntries([], added));
    setOpenSignal((n) => n + 1);
  }, []);
  const remove = useCallback((key: string) => setEntries((list) => list.filter((e) => e.key !== key)), []);
  const end = useCallback(() => setEntries([]), []);
  return { entries, openSignal, scopeKey: entries.length ? `dropped:${openSignal}` : "", ask, remove, end };
}
