// "Load more" of the workspace's recordings: the refresh brings the first
// server page; paging past it fetches the next one and merges it by id.
// A refresh or a reset starts over from the first page again.

import { useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { errorText, invoke } from "../shell/bridge";
import { workspaceContext } from "../shell/workspace-context";
import { RECORDINGS_PAGE_SIZE } from "./cloud-refresh";
import type { WorkspaceData } from "./use-workspace-data";
import { asCloudRecordings, type CloudRecording } from "./workspace-model";


/** Merges a later page into the list: known ids are replaced in place, new ones appended. */
export function mergeById(list: readonly CloudRecording[], page: readonly CloudRecording[]): CloudRecording[] {
  const byId = new Map(page.map((r) => [r.id, r]));
  const out = list.map((r) => byId.get(r.id) ?? r);
  const known = new Set(list.map((r) => r.id));
  for (const r of page) if (!known.has(r.id)) out.push(r);
  return out;
}

export interface LoadMore {
  hasMore: boolean;
  loadMore(): Promise<void>;
}

export function useLoadMore(data: Pick<WorkspaceData, "cloudHasMore" | "generation" | "snapshotAt" | "setCloud" | "signOut" | "stamp" | "isCurrent">): LoadMore {
  const [state, setState] = useState<{ pages: number; more: boolean } | null>(null);
  const busy = useRef(false);
  // A refresh brought page 1 anew, or the view was reset.
  useEffect(() => setState(null), [data.generation, data.snapshotAt]);
  const pages = state?.pages ?? 1;
  const hasMore = state ? state.more : data.cloudHasMore;
  const loadMore = async () => {
    if (busy.current || !hasMore) return;
    busy.current = true;
    const at = data.stamp();
    try {
      const reply = await invoke("list_quillory_recordings", { request: { context: workspaceContext(), page: pages + 1, pageSize: RECORDINGS_PAGE_SIZE, filter: { search: null } } });
      if (!data.isCurrent(at)) return;
      if (reply?.authenticated !== true) {
        // Paging while signed out: nothing of the workspace may stay on screen.
        data.signOut();
        throw new Error("Sign in to load more recordings");
      }
      const found = asCloudRecordings(reply.recordings);
      data.setCloud((list) => mergeById(list, found));
      setState({ pages: pages + 1, more: reply.hasMore === true });
    } catch (e) {
      toast.error("Could not load more recordings", { description: errorText(e) });
      throw e;
    } finally {
      busy.current = false;
    }
  };
  return { hasMore, loadMore };
}
